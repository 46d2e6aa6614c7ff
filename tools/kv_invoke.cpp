// kv-invoke: the launcher's core without a window. Starts exactly like the
// launcher (same bootstrap, dispatcher and paths from the environment) and runs
// the given commands one after another, printing one JSON line per answer,
// emitted event and opened address.
//
//   kv-invoke [--update-service URL] [--website URL] [--game-services URL] [--pick
//   PATH|--pick-cancel]
//             [--game-update-key HEX] [--browse] COMMAND JSON [COMMAND JSON ...]
//
// --browse: every address handed to the opener is also fetched like a browser
// would (GET, following redirects), printing {"browsed":URL,"status":N}.
// A step `@wait {"event":NAME,"seconds":N}` between commands waits until that
// event has been emitted in this run, or the time is up. A last step
// `@settle {}` stops the player-count polling and waits until every task the
// run started has ended (the news warm-up, background refreshes), so that
// what the run costs includes them.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/http/browse.hpp"
#include "base/http/url.hpp"
#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "base/logging.hpp"
#include "base/runtime.hpp"
#include "base/text/hex.hpp"
#include "build_config.hpp"
#include "i18n/i18n.hpp"
#include "launcher/app_handle.hpp"
#include "launcher/bootstrap.hpp"
#include "launcher/commands/mod.hpp"
#include "launcher/state.hpp"
#include "platform/known_folders.hpp"
#include "platform/log_file.hpp"

namespace {

using namespace kv_launcher_lib;

std::mutex out_mutex;

void print_line(const nlohmann::ordered_json& j) {
  std::lock_guard lock(out_mutex);
  std::string line = base::json::write(j);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class HeadlessApp : public launcher::AppHandle {
 public:
  HeadlessApp(std::optional<std::optional<std::string>> pick)
      : translations_(i18n::detect_system_locale()), pick_(std::move(pick)) {}

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    nlohmann::ordered_json j;
    j["event"] = event;
    j["payload"] = payload;
    print_line(j);
    std::lock_guard lock(events_mutex_);
    emitted_.insert(std::string(event));
    events_changed_.notify_all();
  }

  bool wait_for_event(const std::string& name, std::chrono::duration<double> limit) {
    std::unique_lock lock(events_mutex_);
    return events_changed_.wait_for(lock, limit, [&] { return emitted_.contains(name); });
  }

  void set_browse(bool on) { browse_ = on; }
  // Lets every browser-like fetch end (and print its line) before the run ends.
  void finish_browsing() {
    std::vector<std::thread> fetches;
    {
      std::lock_guard lock(events_mutex_);
      fetches.swap(fetches_);
    }
    for (auto& t : fetches) t.join();
  }
  i18n::TranslationFacility& translations() override { return translations_; }
  std::optional<std::string> pick_folder() override {
    // Without --pick/--pick-cancel the picker behaves as if the user canceled.
    return pick_ ? *pick_ : std::nullopt;
  }
  bool open_url(const std::string& url) override {
    nlohmann::ordered_json j;
    j["open"] = url;
    print_line(j);
    if (browse_) {
      std::lock_guard lock(events_mutex_);
      fetches_.emplace_back([url] {
        auto status = base::http::browse(url);
        nlohmann::ordered_json line;
        line["browsed"] = url;
        line["status"] = status ? *status : 0;
        print_line(line);
      });
    }
    return true;
  }
  [[noreturn]] void restart(const std::filesystem::path& executable) override {
    nlohmann::ordered_json j;
    j["restart"] = executable.string();
    print_line(j);
    base::stop();
    std::_Exit(0);
  }
  void manage(std::shared_ptr<launcher::AppState> s) override {
    std::lock_guard lock(mutex_);
    state_ = std::move(s);
  }
  std::shared_ptr<launcher::AppState> app_state() override {
    std::lock_guard lock(mutex_);
    return state_;
  }

 private:
  std::mutex events_mutex_;
  std::condition_variable events_changed_;
  std::set<std::string> emitted_;
  std::vector<std::thread> fetches_;
  bool browse_ = false;
  std::mutex mutex_;
  i18n::TranslationFacility translations_;
  std::optional<std::optional<std::string>> pick_;
  std::shared_ptr<launcher::AppState> state_;
};

int usage() {
  std::fprintf(stderr,
               "usage: kv-invoke [--update-service URL] [--website URL] [--game-services URL] "
               "[--pick PATH|--pick-cancel] "
               "[--game-update-key HEX] [--browse] COMMAND JSON [COMMAND JSON ...]\n");
  return 2;
}

// A malformed service address or key ends the run before any command, as the same
// value set at build time stops the configure.
int refuse(const std::string& flag, const std::string& value, const std::string& why) {
  std::fprintf(stderr, "kv-invoke: %s %s: %s\n", flag.c_str(), value.c_str(), why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = launcher::bootstrap::default_options();
  std::optional<std::optional<std::string>> pick;
  bool browse = false;
  std::vector<std::pair<std::string, nlohmann::json>> calls;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool has_value = i + 1 < args.size();
    if ((a == "--update-service" || a == "--website" || a == "--game-services") && has_value) {
      const std::string& origin = args[++i];
      if (!base::http::is_http_origin(origin)) {
        return refuse(a, origin,
                      "not an origin (http:// or https://, a host and an optional :port, "
                      "without a path)");
      }
      if (a == "--update-service")
        options.update_service_origin = origin;
      else if (a == "--website")
        options.website_origin = origin;
      else
        options.game_services_origin = origin;
    } else if (a == "--pick" && has_value) {
      pick = std::optional<std::string>(args[++i]);
    } else if (a == "--game-update-key" && has_value) {
      const std::string& hex = args[++i];
      if (auto key = base::text::from_hex(hex); !key || key->size() != 32)
        return refuse(a, hex, "not an Ed25519 public key as 64 hexadecimal characters");
      options.game_update_key_hex = hex;
    } else if (a == "--browse") {
      browse = true;
    } else if (a == "--pick-cancel") {
      pick = std::optional<std::string>{};
    } else if (a.starts_with("--")) {
      return usage();
    } else {
      if (!has_value) return usage();
      auto parsed = base::json::parse(args[i + 1]);
      if (!parsed) {
        std::fprintf(stderr, "kv-invoke: arguments of %s are not JSON: %s\n", a.c_str(),
                     parsed.error().c_str());
        return 2;
      }
      calls.emplace_back(a, std::move(parsed->value));
      ++i;
    }
  }
  if (calls.empty()) return usage();

  if (auto local = platform::local_app_data_dir()) {
    base::start({*local / build_config::APP_IDENTIFIER / "logs", build_config::PACKAGE_NAME, false,
                 platform::open_log_file});
  }
  auto app = std::make_shared<HeadlessApp>(pick);
  app->set_browse(browse);
  launcher::bootstrap::setup_app(app, options);

  for (auto& [name, call_args] : calls) {
    if (name == "@wait") {
      std::string event = call_args.is_object() ? call_args.value("event", "") : "";
      double seconds =
          call_args.is_object() && call_args.contains("seconds") && call_args["seconds"].is_number()
              ? call_args["seconds"].get<double>()
              : 0.0;
      nlohmann::ordered_json line;
      line["command"] = "@wait";
      line["ok"] = app->wait_for_event(event, std::chrono::duration<double>(seconds));
      if (line["ok"])
        line["value"] = event;
      else
        line["error"] = "timed out waiting for " + event;
      print_line(line);
      continue;
    }
    if (name == "@settle") {
      launcher::bootstrap::shutdown_app(app);
      base::shutdown();
      nlohmann::ordered_json line;
      line["command"] = "@settle";
      line["ok"] = true;
      print_line(line);
      continue;
    }
    std::promise<launcher::commands::CommandResult> answered;
    auto future = answered.get_future();
    bool found = launcher::commands::invoke_handler(
        app, name, call_args,
        [&answered](launcher::commands::CommandResult r) { answered.set_value(std::move(r)); });
    nlohmann::ordered_json line;
    line["command"] = name;
    if (!found) {
      line["ok"] = false;
      line["error"] = "command " + name + " not found";
    } else {
      auto result = future.get();
      line["ok"] = result.has_value();
      if (result)
        line["value"] = std::move(*result);
      else
        line["error"] = result.error();
    }
    print_line(line);
  }
  app->finish_browsing();
  launcher::bootstrap::shutdown_app(app);
  base::stop();
  std::fflush(stdout);
  std::_Exit(0);
}
