/*
 * Turns language tags into one of six locale codes and looks up texts in the current locale. The
 * compiled-in bundles are parsed into hash maps once per process and shared by all facilities; a
 * facility's own state is just its locale, guarded by a mutex. A lookup copies the locale, finds
 * the bundle and then the key; a miss at either step gives none, which translate_or replaces with
 * the caller's English.
 */
#include "i18n/i18n.hpp"

#include <algorithm>
#include <unordered_map>

#include "base/json/read.hpp"
#include "base/text/ascii.hpp"
#include "i18n/bundles.hpp"
#include "platform/languages.hpp"

namespace kv_launcher_lib::i18n {
namespace {

using Texts = std::unordered_map<std::string, std::string>;

struct Bundle {
  std::string locale;
  Texts texts;
};

// Parsed once, on first use. Members that are not texts (the bundle's
// "_version") are no translations. A bundle that does not parse yields no
// texts, so callers fall back to their English; the page's bundle checks
// keep that from shipping.
const std::vector<Bundle>& bundles() {
  // Initialising a function's static is thread-safe and the vector is const afterwards, so lookups
  // read it without a lock.
  static const std::vector<Bundle> parsed = [] {
    std::vector<Bundle> out;
    for (const auto& embedded : embedded_bundles()) {
      Bundle bundle{std::string(embedded.locale), {}};
      auto json = base::json::parse(embedded.json);
      if (json && json->value.is_object()) {
        for (const auto& [key, value] : json->value.items()) {
          if (value.is_string()) bundle.texts.emplace(key, value.get<std::string>());
        }
      }
      out.push_back(std::move(bundle));
    }
    return out;
  }();
  return parsed;
}

}  // namespace

std::string normalize_locale(std::string_view text) {
  std::string s = base::text::to_lower_ascii(text);
  // Both separators work: "de_AT" and "de-AT" give "de", while "pt-BR" gives "en". Without a
  // separator, find returns npos and the whole text is the head.
  std::replace(s.begin(), s.end(), '_', '-');
  std::string head = s.substr(0, s.find('-'));
  for (std::string_view code : {"de", "es", "fr", "it", "ru"}) {
    if (head == code) return head;
  }
  return "en";
}

std::string locale_from_preferred(const std::vector<std::string>& preferred) {
  for (const auto& lang : preferred) {
    // The first non-empty entry decides alone: "pt-BR" before "de" gives "en".
    if (!lang.empty()) return normalize_locale(lang);
  }
  return "en";
}

std::string detect_system_locale() {
  return locale_from_preferred(platform::preferred_ui_languages());
}

TranslationFacility::TranslationFacility(std::string initial_locale)
    : locale_(std::move(initial_locale)) {}

std::string TranslationFacility::current_locale() const {
  std::lock_guard lock(mutex_);
  return locale_;
}

void TranslationFacility::set_locale(const std::string& locale, const Emit& emit) {
  {
    // The lock ends before emit runs: the mutex is not recursive, so a listener calling
    // current_locale or translate would deadlock.
    std::lock_guard lock(mutex_);
    locale_ = locale;
  }
  if (emit) emit(LOCALE_CHANGED_EVENT, locale);
}

std::optional<std::string> TranslationFacility::translate(std::string_view key) const {
  std::string locale = current_locale();
  for (const auto& bundle : bundles()) {
    if (bundle.locale != locale) continue;
    auto found = bundle.texts.find(std::string(key));
    if (found != bundle.texts.end()) return found->second;
    break;
  }
  return std::nullopt;
}

std::vector<std::string> TranslationFacility::available_locales() const {
  std::vector<std::string> codes;
  for (const auto& bundle : bundles()) codes.push_back(bundle.locale);
  return codes;
}

std::string translate_or(const TranslationFacility& facility, std::string_view key,
                         std::string_view english) {
  if (auto t = facility.translate(key)) return *t;
  return std::string(english);
}

}  // namespace kv_launcher_lib::i18n
