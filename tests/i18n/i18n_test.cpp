#include <gtest/gtest.h>

#include "i18n/i18n.hpp"

using namespace kv_launcher_lib;

TEST(LanguageCodes, NormalizeLocale) {
  const std::pair<const char*, const char*> cases[] = {
      {"de-DE", "de"}, {"FR_ca", "fr"}, {"ES-419", "es"}, {"ru", "ru"}, {"it-", "it"},
      {"de_", "de"},   {"en-US", "en"}, {"pt-BR", "en"},  {"zh-Hant-TW", "en"},
      {"deu", "en"},   {"-de", "en"},   {"", "en"},       {"FR", "fr"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(i18n::normalize_locale(in), out) << in;
}

TEST(LanguageCodes, OnlyTheFirstPreferredLanguageCounts) {
  EXPECT_EQ(i18n::locale_from_preferred({"pt-BR", "de-DE"}), "en");
  EXPECT_EQ(i18n::locale_from_preferred({"", "de-DE"}), "de");
  EXPECT_EQ(i18n::locale_from_preferred({}), "en");
}

TEST(TranslationFacility, LooksUpTheCurrentLocaleOnlyAndEmitsChanges) {
  i18n::TranslationFacility f("de");
  EXPECT_EQ(i18n::translate_or(f, "notification.offline_mode", "x"),
            "Die Updates-API konnte nicht erreicht werden. Start im Offline-Modus.");
  EXPECT_EQ(i18n::translate_or(f, "no.such.key", "English"), "English");
  std::vector<std::pair<std::string, std::string>> emitted;
  f.set_locale("ru", [&](const std::string& e, const std::string& l) { emitted.emplace_back(e, l); });
  EXPECT_EQ(f.current_locale(), "ru");
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0], std::make_pair(std::string("i18n:locale_changed"), std::string("ru")));
}
