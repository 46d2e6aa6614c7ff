#pragma once
// The core's view of the window (AppHandle) over GTK and WebKit.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/app_handle.hpp"

namespace kv_launcher_lib::shell::gtk {

class MainWindow;

class GtkAppHandle : public launcher::AppHandle {
 public:
  // `argv` is kept for restart().
  GtkAppHandle(std::string initial_locale, std::vector<std::string> argv);

  // The window that receives events and parents the dialogs; set once, before
  // the set-up hook runs.
  void attach_window(MainWindow* window) { window_ = window; }

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  i18n::TranslationFacility& translations() override { return translations_; }
  std::optional<std::string> pick_folder() override;
  bool open_url(const std::string& url) override;
  [[noreturn]] void restart(const std::filesystem::path& executable) override;
  void manage(std::shared_ptr<launcher::AppState> app_state) override;
  std::shared_ptr<launcher::AppState> app_state() override;

 private:
  MainWindow* window_ = nullptr;
  i18n::TranslationFacility translations_;
  std::vector<std::string> argv_;
  std::mutex state_mutex_;
  std::shared_ptr<launcher::AppState> state_;
};

}  // namespace kv_launcher_lib::shell::gtk
