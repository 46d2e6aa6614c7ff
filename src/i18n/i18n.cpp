#include "i18n/i18n.hpp"

#include <algorithm>
#include <array>

#include "base/text/ascii.hpp"
#include "platform/languages.hpp"

namespace kv_launcher_lib::i18n {
namespace {

struct Entry {
  std::string_view locale;
  std::string_view key;
  std::string_view text;
};

// The texts native code looks up, per locale.
constexpr std::array<Entry, 24> TRANSLATIONS = {{
    {"en", "notification.offline_mode", "No connection to updater services. Installed games can still be launched."},
    {"de", "notification.offline_mode", "Die Updates-API konnte nicht erreicht werden. Start im Offline-Modus."},
    {"es", "notification.offline_mode", "No se pudo conectar con la API de actualizaciones. Inicio en modo sin conexión."},
    {"fr", "notification.offline_mode", "Impossible de joindre l'API des mises à jour. Démarrage en mode hors ligne."},
    {"it", "notification.offline_mode", "Impossibile raggiungere l'API degli aggiornamenti. Avvio in modalità offline."},
    {"ru", "notification.offline_mode", "Не удалось подключиться к API обновлений. Запуск в автономном режиме."},
    {"en", "verify_foc_success", "All transgame files verified successfully"},
    {"de", "verify_foc_success", "Alle TransGame-Dateien wurden erfolgreich überprüft"},
    {"es", "verify_foc_success", "Todos los archivos de TransGame se verificaron correctamente"},
    {"fr", "verify_foc_success", "Tous les fichiers TransGame ont été vérifiés avec succès"},
    {"it", "verify_foc_success", "Tutti i file TransGame sono stati verificati correttamente"},
    {"ru", "verify_foc_success", "Все файлы TransGame успешно проверены"},
    {"en", "verify_foc_warning_maps", "Some multiplayer maps are missing"},
    {"de", "verify_foc_warning_maps", "Einige Mehrspielerkarten fehlen"},
    {"es", "verify_foc_warning_maps", "Faltan algunos mapas multijugador"},
    {"fr", "verify_foc_warning_maps", "Certaines cartes multijoueur sont manquantes"},
    {"it", "verify_foc_warning_maps", "Mancano alcune mappe multigiocatore"},
    {"ru", "verify_foc_warning_maps", "Некоторые многопользовательские карты отсутствуют"},
    {"en", "verify_foc_failed", "File verification failed"},
    {"de", "verify_foc_failed", "Die Dateiprüfung ist fehlgeschlagen"},
    {"es", "verify_foc_failed", "La verificación de archivos falló"},
    {"fr", "verify_foc_failed", "La vérification des fichiers a échoué"},
    {"it", "verify_foc_failed", "Verifica dei file non riuscita"},
    {"ru", "verify_foc_failed", "Проверка файлов не удалась"},
}};

constexpr std::array<std::string_view, 6> LOCALES = {"en", "de", "es", "fr", "it", "ru"};

}  // namespace

std::string normalize_locale(std::string_view text) {
  std::string s = base::text::to_lower_ascii(text);
  std::replace(s.begin(), s.end(), '_', '-');
  std::string head = s.substr(0, s.find('-'));
  for (std::string_view code : {"de", "es", "fr", "it", "ru"}) {
    if (head == code) return head;
  }
  return "en";
}

std::string locale_from_preferred(const std::vector<std::string>& preferred) {
  for (const auto& lang : preferred) {
    if (!lang.empty()) return normalize_locale(lang);
  }
  return "en";
}

std::string detect_system_locale() { return locale_from_preferred(platform::preferred_ui_languages()); }

TranslationFacility::TranslationFacility(std::string initial_locale) : locale_(std::move(initial_locale)) {}

std::string TranslationFacility::current_locale() const {
  std::lock_guard lock(mutex_);
  return locale_;
}

void TranslationFacility::set_locale(const std::string& locale, const Emit& emit) {
  {
    std::lock_guard lock(mutex_);
    locale_ = locale;
  }
  if (emit) emit(LOCALE_CHANGED_EVENT, locale);
}

std::optional<std::string> TranslationFacility::translate(std::string_view key) const {
  std::string locale = current_locale();
  for (const auto& e : TRANSLATIONS) {
    if (e.locale == locale && e.key == key) return std::string(e.text);
  }
  return std::nullopt;
}

std::vector<std::string> TranslationFacility::available_locales() const {
  return {LOCALES.begin(), LOCALES.end()};
}

std::string translate_or(const TranslationFacility& facility, std::string_view key,
                         std::string_view english) {
  if (auto t = facility.translate(key)) return *t;
  return std::string(english);
}

}  // namespace kv_launcher_lib::i18n
