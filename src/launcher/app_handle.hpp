#pragma once
// What the core sees of the application shell. The real window implements it
// over GTK/WebKit; the headless runner and the tests implement it in memory.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/notifier.hpp"
#include "i18n/i18n.hpp"

namespace kv_launcher_lib::launcher {

struct AppState;

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends a native-to-page event; callable from any thread. Key order is kept.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;

  virtual i18n::TranslationFacility& translations() = 0;

  // Shows the folder picker and blocks the calling task until the user answers.
  // None: canceled. Otherwise the chosen folder as an absolute path, or as a URI
  // when the choice is no local file-system folder.
  virtual std::optional<std::string> pick_folder() = 0;

  // Hands an address to the system's default handler; only http, https, mailto
  // and tel are allowed. False when refused or when it could not be opened.
  virtual bool open_url(const std::string& url) = 0;

  // Ends the process and starts `executable` in its place with the same
  // arguments (after a self-update, the newly installed launcher).
  [[noreturn]] virtual void restart(const std::filesystem::path& executable) = 0;

  // Managed application state, registered once by the bootstrap.
  virtual void manage(std::shared_ptr<AppState> app_state) = 0;
  virtual std::shared_ptr<AppState> app_state() = 0;

  // Notifications go out as events of this handle, which must outlive the notifier.
  base::Notifier notifier() {
    return base::Notifier([this](std::string_view event, const nlohmann::ordered_json& payload) {
      emit(event, payload);
    });
  }

  // Sets the locale and emits the change to the page.
  void set_locale(const std::string& locale) {
    translations().set_locale(
        locale, [this](const std::string& event, const std::string& code) { emit(event, code); });
  }
};

}  // namespace kv_launcher_lib::launcher
