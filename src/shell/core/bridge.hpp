#pragma once
// The native end of the bridge: one message from the page in, exactly one
// answer out. Shell commands ("area:command") are checked against the page's
// permission table and served by the shell's own facilities; every other name
// goes to the launcher's dispatcher.
#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "launcher/app_handle.hpp"
#include "launcher/commands/mod.hpp"
#include "shell/core/permission_check.hpp"

namespace kv_launcher_lib::shell::core {

// One call of the page, answered exactly once: later answers are dropped, and a
// call whose reply is destroyed unanswered is rejected rather than left
// pending forever. `send` receives the answer's envelope and may be called from
// any thread.
class Reply {
 public:
  using Sender = std::function<void(std::string envelope)>;

  Reply(std::string command, Sender send) : command_(std::move(command)), send_(std::move(send)) {}
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void answer(launcher::commands::CommandResult result);
  void resolve(const nlohmann::ordered_json& value);
  void reject(const std::string& text);

 private:
  void send(std::string envelope);

  std::string command_;
  Sender send_;
  std::atomic<bool> answered_{false};
};

// What the application-information facility reports.
struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
};

class Bridge {
 public:
  Bridge(std::shared_ptr<launcher::AppHandle> app, PermissionTable permissions, AppInfo info);

  // Handles one message the page of window `window_label` posted while showing
  // `page_uri`.
  void handle(std::string_view message, std::string_view window_label, std::string_view page_uri,
              Reply::Sender send);

 private:
  void run_shell_command(const std::string& command, const nlohmann::json& args,
                         const std::shared_ptr<Reply>& reply);

  std::shared_ptr<launcher::AppHandle> app_;
  PermissionTable permissions_;
  AppInfo info_;
  std::atomic<unsigned> next_listener_id_{1};
};

}  // namespace kv_launcher_lib::shell::core
