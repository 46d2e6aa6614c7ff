#pragma once
// Language codes and the translation facility that native code and the page share.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv_launcher_lib::i18n {

inline constexpr const char* LOCALE_CHANGED_EVENT = "i18n:locale_changed";

// Maps any language tag to one of "en", "de", "es", "fr", "it", "ru".
std::string normalize_locale(std::string_view text);

// First preferred UI language of the system, normalised; "en" when none.
std::string detect_system_locale();
// The rule behind detect_system_locale, on an explicit list.
std::string locale_from_preferred(const std::vector<std::string>& preferred);

class TranslationFacility {
 public:
  using Emit = std::function<void(const std::string& event, const std::string& locale)>;

  explicit TranslationFacility(std::string initial_locale);

  std::string current_locale() const;
  // Makes `locale` current and tells the page through `emit`.
  void set_locale(const std::string& locale, const Emit& emit);
  // Text of `key` in the current locale only; none when that locale has no entry.
  std::optional<std::string> translate(std::string_view key) const;
  std::vector<std::string> available_locales() const;

 private:
  mutable std::mutex mutex_;
  std::string locale_;
};

// Lookup with the caller's English text when the facility has none.
std::string translate_or(const TranslationFacility& facility, std::string_view key,
                         std::string_view english);

}  // namespace kv_launcher_lib::i18n
