#pragma once
// The core's view of the window (AppHandle) over GTK and WebKit.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/app_handle.hpp"

namespace kv_shell {

class MainWindow;

class GtkAppHandle : public kv_launcher_lib::launcher::AppHandle {
 public:
  // `argv` is kept for restart().
  GtkAppHandle(std::string initial_locale, std::vector<std::string> argv);

  // The window that receives events and parents the dialogs; set once, before
  // the set-up hook runs.
  void attach_window(MainWindow* window) { window_ = window; }

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  kv_launcher_lib::i18n::TranslationFacility& translations() override { return translations_; }
  std::optional<std::string> pick_folder() override;
  bool open_url(const std::string& url) override;
  [[noreturn]] void restart(const std::filesystem::path& executable) override;
  void manage(std::shared_ptr<kv_launcher_lib::launcher::state::AppState> app_state) override;
  std::shared_ptr<kv_launcher_lib::launcher::state::AppState> app_state() override;

 private:
  MainWindow* window_ = nullptr;
  kv_launcher_lib::i18n::TranslationFacility translations_;
  std::vector<std::string> argv_;
  std::mutex state_mutex_;
  std::shared_ptr<kv_launcher_lib::launcher::state::AppState> state_;
};

}  // namespace kv_shell
