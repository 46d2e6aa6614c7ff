#pragma once
// An in-memory application handle for core tests: records emitted events and
// opened addresses, answers the folder picker from a script; and commands
// dispatched to it as the page calls them.
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "launcher/app_handle.hpp"
#include "launcher/commands/mod.hpp"
#include "launcher/state.hpp"

namespace kv_test {

class TestAppHandle : public kv_launcher_lib::launcher::AppHandle {
 public:
  explicit TestAppHandle(std::string locale = "en") : translations_(std::move(locale)) {}

  struct Event {
    std::string name;
    nlohmann::ordered_json payload;
  };

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
  }
  kv_launcher_lib::i18n::TranslationFacility& translations() override { return translations_; }

  // Queue answers for pick_folder: a path/URI, or nullopt for "canceled".
  void script_pick(std::optional<std::string> answer) {
    std::lock_guard lock(mutex_);
    picks_.push_back(std::move(answer));
  }
  std::optional<std::string> pick_folder() override {
    std::lock_guard lock(mutex_);
    if (picks_.empty()) return std::nullopt;
    auto a = picks_.front();
    picks_.pop_front();
    return a;
  }
  bool open_url(const std::string& url) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    return true;
  }
  [[noreturn]] void restart(const std::filesystem::path& executable) override {
    restarted_with = executable;
    throw std::runtime_error("restart requested");
  }
  std::optional<std::filesystem::path> restarted_with;

  void manage(std::shared_ptr<kv_launcher_lib::launcher::AppState> s) override {
    std::lock_guard lock(mutex_);
    state_ = std::move(s);
  }
  std::shared_ptr<kv_launcher_lib::launcher::AppState> app_state() override {
    std::lock_guard lock(mutex_);
    return state_;
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<Event> events_named(const std::string& name) const {
    std::vector<Event> out;
    for (auto& e : events())
      if (e.name == name) out.push_back(e);
    return out;
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  mutable std::mutex mutex_;
  kv_launcher_lib::i18n::TranslationFacility translations_;
  std::vector<Event> events_;
  std::deque<std::optional<std::string>> picks_;
  std::vector<std::string> opened_;
  std::shared_ptr<kv_launcher_lib::launcher::AppState> state_;
};

// Dispatches a command as the page calls it and waits for its answer; nullopt
// when `name` is no command.
inline std::optional<kv_launcher_lib::launcher::commands::CommandResult> dispatch(
    const std::shared_ptr<kv_launcher_lib::launcher::AppHandle>& app, const std::string& name,
    const nlohmann::json& args = nlohmann::json::object()) {
  using kv_launcher_lib::launcher::commands::CommandResult;
  // Shared with the responder, which an unknown name drops unanswered.
  auto answer = std::make_shared<std::promise<CommandResult>>();
  auto future = answer->get_future();
  if (!kv_launcher_lib::launcher::commands::invoke_handler(
          app, name, args, [answer](CommandResult r) { answer->set_value(std::move(r)); })) {
    return std::nullopt;
  }
  return future.get();
}

}  // namespace kv_test
