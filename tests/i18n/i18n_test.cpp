/*
 * Checks how a locale tag is reduced to one of six languages and how texts are looked up for it.
 * The tests pin a two-step fallback: translate answers only from the current locale's own bundle
 * and otherwise returns nullopt, and translate_or then supplies the English text passed by the
 * caller. Changing the locale affects later lookups on the same object and reports the change
 * through a callback.
 */
#include <gtest/gtest.h>

#include "i18n/i18n.hpp"

using namespace kv_launcher_lib;

TEST(LanguageCodes, NormalizeLocale) {
  // The part before the first '-' or '_' is lowercased and must equal a supported code as a whole.
  // So "FR_ca" gives "fr", while "deu" is not cut down to "de" and ends as "en", like the empty
  // tag and "-de", whose language part is empty.
  const std::pair<const char*, const char*> cases[] = {
      {"de-DE", "de"}, {"FR_ca", "fr"}, {"ES-419", "es"}, {"ru", "ru"},         {"it-", "it"},
      {"de_", "de"},   {"en-US", "en"}, {"pt-BR", "en"},  {"zh-Hant-TW", "en"}, {"deu", "en"},
      {"-de", "en"},   {"", "en"},      {"FR", "fr"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(i18n::normalize_locale(in), out) << in;
}

TEST(LanguageCodes, OnlyTheFirstPreferredLanguageCounts) {
  EXPECT_EQ(i18n::locale_from_preferred({"pt-BR", "de-DE"}), "en");
  // An empty entry is skipped rather than counted as the first preference, so "de-DE" decides
  // here. In the line above, "pt-BR" does count, and being unsupported it gives "en" although
  // German follows.
  EXPECT_EQ(i18n::locale_from_preferred({"", "de-DE"}), "de");
  EXPECT_EQ(i18n::locale_from_preferred({}), "en");
}

TEST(TranslationFacility, ReadsThePageBundlesOfEachLocale) {
  struct Case {
    const char* locale;
    const char* key;
    const char* text;
  };
  const Case cases[] = {
      {"en", "notification.offline_mode",
       "No connection to updater services. Installed games can still be launched."},
      {"de", "notification.offline_mode",
       "Die Updates-API konnte nicht erreicht werden. Start im Offline-Modus."},
      {"es", "verify_foc_warning_maps", "Faltan algunos mapas multijugador"},
      {"fr", "verify_foc_failed", "Échec de la vérification des fichiers"},
      {"it", "verify_foc_success", "Tutti i file transgame sono stati verificati correttamente"},
      {"ru", "verify_foc_warning_maps", "Не хватает некоторых карт для сетевой игры"},
      // Any key of the bundles, not only the ones native code asks for today.
      {"en", "sessions.mode_number", "Mode {{number}}"},
  };
  for (const auto& c : cases) {
    i18n::TranslationFacility f(c.locale);
    EXPECT_EQ(f.translate(c.key), std::optional<std::string>(c.text)) << c.locale << " " << c.key;
  }
}

TEST(TranslationFacility, FallsBackToTheCallersEnglishOutsideTheCurrentLocale) {
  // The key exists in the English bundle only: other locales do not borrow it.
  i18n::TranslationFacility de("de");
  EXPECT_EQ(de.translate("game.find_disabled_updater_offline"), std::nullopt);
  EXPECT_EQ(i18n::translate_or(de, "game.find_disabled_updater_offline", "English"), "English");
  i18n::TranslationFacility en("en");
  EXPECT_EQ(en.translate("game.find_disabled_updater_offline"), "no connection to updater service");
  // The bundle text wins over the caller's English where the key exists, which is why the two
  // wordings differ on purpose.
  EXPECT_EQ(i18n::translate_or(en, "verify_foc_success", "All game files verified successfully"),
            "All transgame files verified successfully");

  EXPECT_EQ(i18n::translate_or(de, "no.such.key", "English"), "English");
  EXPECT_EQ(en.translate("_version"), std::nullopt);  // bundle metadata, not a text
  i18n::TranslationFacility pt("pt");
  EXPECT_EQ(pt.translate("notification.offline_mode"), std::nullopt);
}

TEST(TranslationFacility, OffersTheSixBundlesAndEmitsLocaleChanges) {
  i18n::TranslationFacility f("de");
  EXPECT_EQ(f.available_locales(), (std::vector<std::string>{"en", "de", "es", "fr", "it", "ru"}));
  std::vector<std::pair<std::string, std::string>> emitted;
  f.set_locale("ru",
               [&](const std::string& e, const std::string& l) { emitted.emplace_back(e, l); });
  EXPECT_EQ(f.current_locale(), "ru");
  EXPECT_EQ(f.translate("verify_foc_failed"), "Не удалось проверить файлы");
  // One change must call the callback exactly once, with the event name first and the new locale
  // second.
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0], std::make_pair(std::string("i18n:locale_changed"), std::string("ru")));
}
