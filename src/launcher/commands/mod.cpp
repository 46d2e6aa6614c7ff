/*
 * Maps command names to the functions that carry them out and decides where each one runs. A call
 * enters at invoke_handler, which finds the table entry by name and either runs it on the spot or
 * hands it to a task. There, run() wraps the JSON arguments in Args, calls the body and passes its
 * one result to the responder. Bodies read their arguments first, so a bad argument ends the call
 * with an error text before the body touches games, content, auth or preferences. The table is
 * built once and never changes, which lets tasks keep a pointer into it.
 */
#include "launcher/commands/mod.hpp"

#include <fmt/format.h>

#include <exception>

#include "base/json/read.hpp"
#include "base/runtime.hpp"
#include "base/try.hpp"
#include "build_config.hpp"
#include "launcher/commands/auth.hpp"
#include "launcher/commands/content.hpp"
#include "launcher/commands/games.hpp"
#include "launcher/commands/preferences.hpp"
#include "launcher/state.hpp"

namespace kv_launcher_lib::launcher::commands {
namespace {

using nlohmann::ordered_json;

// Typed access to a call's JSON arguments; errors are the bridge's
// invalid-argument text naming the key and the command.
class Args {
 public:
  Args(const nlohmann::json& j, const std::string& command) : j_(j), command_(command) {}

  // A JSON null counts as present here, so it gives the wrong-type error and not the missing-key
  // one. An empty string passes; a body that can't use one has to check for it.
  std::expected<std::string, std::string> text(const char* key) const {
    const nlohmann::json* v = TRY(find(key));
    if (v == nullptr) return std::unexpected(missing(key));
    if (!v->is_string()) return std::unexpected(invalid(key, *v, "a string"));
    return v->get<std::string>();
  }
  std::expected<bool, std::string> boolean(const char* key) const {
    const nlohmann::json* v = TRY(find(key));
    if (v == nullptr) return std::unexpected(missing(key));
    if (!v->is_boolean()) return std::unexpected(invalid(key, *v, "a boolean"));
    return v->get<bool>();
  }
  // An absent key and an explicit null both give an empty optional, so the body can tell "not
  // said" from false. Other types still fail: the string "true" is an error and isn't taken as
  // absent.
  std::expected<std::optional<bool>, std::string> optional_boolean(const char* key) const {
    const nlohmann::json* v = TRY(find(key));
    if (v == nullptr || v->is_null()) return std::optional<bool>{};
    if (!v->is_boolean()) return std::unexpected(invalid(key, *v, "a boolean"));
    return std::optional<bool>(v->get<bool>());
  }

 private:
  // Keeps two cases apart: arguments that aren't an object are an error, while a missing key is a
  // null pointer that each caller judges for itself. The pointer leads into j_ and is valid only
  // as long as that JSON is.
  std::expected<const nlohmann::json*, std::string> find(const char* key) const {
    if (!j_.is_object()) {
      return std::unexpected(fmt::format("invalid args `{}` for command `{}`: {}", key, command_,
                                         base::json::invalid_type(j_, "a map")));
    }
    auto it = j_.find(key);
    return it == j_.end() ? nullptr : &*it;
  }
  std::string missing(const char* key) const {
    // For key `id` of `start_game` this reads: invalid args `id` for command `start_game`: command
    // start_game missing required key id.
    return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}",
                       key, command_, command_, key);
  }
  std::string invalid(const char* key, const nlohmann::json& v, const char* expected) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command_,
                       base::json::invalid_type(v, expected));
  }

  // Both members are references, so the JSON and the name must outlive this object. run() ensures
  // that by holding both until the body has returned; a body must not keep its Call for later
  // work.
  const nlohmann::json& j_;
  const std::string& command_;
};

// What a body gets to work with. The shared pointer keeps the handle alive during the call, while
// app_state() dereferences what the handle returns, so the state has to be in place before a body
// asks for it.
struct Call {
  std::shared_ptr<AppHandle> app;
  Args args;
  AppState& app_state() const { return *app->app_state(); }
};

using Body = std::function<CommandResult(const Call&)>;

// Thread: bodies that wait on a remote service without a bound of ours, and the
// game update with its long download, get a thread of their own, so a slow
// website or a large archive never starves the task pool.
enum class Runs { Main, Task, Thread };

// One table row. `runs` is part of the command's contract with its caller: Main holds up the
// calling thread until the body is done, the other two return at once.
struct Command {
  const char* name;
  Runs runs;
  Body body;
};

// Bodies whose only argument is one text under `key`.
template <typename F>
Body with_text(const char* key, F body) {
  // The key is captured as a bare pointer, which works because the table passes string literals. A
  // missing or non-text value returns its error from here and the wrapped body isn't called.
  return [key, body](const Call& c) -> CommandResult {
    auto value = TRY(c.args.text(key));
    return body(c, value);
  };
}

// Built on first use; C++ makes that initialization thread-safe. Row order is also the order of
// command_names(). Some rows do less than the rest: get_game_help and get_game_faq check that
// `gameId` is text and then answer an empty array, refresh_schema answers null, and
// launcher_auth_me shares its function with launcher_auth_state.
const std::vector<Command>& table() {
  static const std::vector<Command> commands = {
      {"list_games", Runs::Task, [](const Call& c) -> CommandResult { return games::list_games(c.app_state()); }},
      {"start_game", Runs::Main,
       with_text("id", [](const Call& c, const std::string& id) { return games::start_game(c.app_state(), id); })},
      {"update_game", Runs::Thread,
       with_text("gameId",
                 [](const Call& c, const std::string& game_id) {
                   return games::update_game(c.app, c.app_state(), game_id);
                 })},
      {"auto_detect_game", Runs::Task,
       with_text("id", [](const Call& c, const std::string& id) { return games::auto_detect_game(c.app, id); })},
      {"set_game_install_dir", Runs::Task,
       [](const Call& c) -> CommandResult {
         // Arguments are checked in this order and the first failure wins: a call lacking both
         // `id` and `path` reports only `id`.
         auto id = TRY(c.args.text("id"));
         auto path = TRY(c.args.text("path"));
         auto allow = TRY(c.args.optional_boolean("allowUnsupportedVersion"));
         return games::set_game_install_dir(c.app, c.app_state(), id, path, allow);
       }},
      {"pick_game_install_dir", Runs::Task,
       with_text("id", [](const Call& c,
                          const std::string& id) { return games::pick_game_install_dir(c.app, c.app_state(), id); })},
      {"set_game_favorite", Runs::Task,
       [](const Call& c) -> CommandResult {
         auto id = TRY(c.args.text("id"));
         auto favorite = TRY(c.args.boolean("favorite"));
         return games::set_game_favorite(c.app_state(), id, favorite);
       }},
      {"toggle_game_favorite", Runs::Task,
       [](const Call& c) -> CommandResult {
         // `favorite` is required here just as for set_game_favorite, so a call with `id` alone
         // fails instead of flipping a stored value.
         auto id = TRY(c.args.text("id"));
         auto favorite = TRY(c.args.boolean("favorite"));
         return games::toggle_game_favorite(c.app_state(), id, favorite);
       }},
      {"clear_game_entry", Runs::Task,
       with_text("id", [](const Call& c,
                          const std::string& id) { return games::clear_game_entry(c.app, c.app_state(), id); })},
      {"clear_customchar", Runs::Task,
       with_text("id", [](const Call& c,
                          const std::string& id) { return games::clear_customchar(c.app, c.app_state(), id); })},
      {"clear_transprofile", Runs::Task,
       with_text("id", [](const Call& c,
                          const std::string& id) { return games::clear_transprofile(c.app, c.app_state(), id); })},
      {"verify_foc_files", Runs::Task,
       with_text(
           "targetPath",
           [](const Call& c, const std::string& target_path) { return games::verify_foc_files(c.app, target_path); })},
      {"get_game_news", Runs::Task,
       with_text("gameId",
                 [](const Call& c, const std::string& id) { return content::get_game_news(c.app_state(), id); })},
      {"get_game_help", Runs::Task,
       with_text("gameId", [](const Call&, const std::string&) -> CommandResult { return ordered_json::array(); })},
      {"get_game_faq", Runs::Task,
       with_text("gameId", [](const Call&, const std::string&) -> CommandResult { return ordered_json::array(); })},
      {"get_game_sessions", Runs::Task,
       with_text("gameId",
                 [](const Call& c, const std::string& id) { return content::get_game_sessions(c.app_state(), id); })},
      {"get_game_online_count", Runs::Task,
       with_text("gameId", [](const Call& c,
                              const std::string& id) { return content::get_game_online_count(c.app_state(), id); })},
      {"launcher_auth_state", Runs::Thread,
       [](const Call& c) -> CommandResult { return auth::launcher_auth_state(c.app_state()); }},
      {"launcher_auth_me", Runs::Thread,
       [](const Call& c) -> CommandResult { return auth::launcher_auth_state(c.app_state()); }},
      {"launcher_auth_start_login", Runs::Thread,
       [](const Call& c) -> CommandResult { return auth::launcher_auth_start_login(c.app, c.app_state()); }},
      {"launcher_auth_exchange_code", Runs::Thread,
       [](const Call& c) -> CommandResult {
         auto code = TRY(c.args.text("code"));
         // This is the `state` text sent with the call, named apart from the AppState passed
         // beside it.
         auto request_state = TRY(c.args.text("state"));
         return auth::launcher_auth_exchange_code(c.app_state(), code, request_state);
       }},
      {"launcher_auth_logout", Runs::Thread,
       [](const Call& c) -> CommandResult { return auth::launcher_auth_logout(c.app_state()); }},
      {"refresh_schema", Runs::Task, [](const Call&) -> CommandResult { return ordered_json(nullptr); }},
      {"is_debug_build", Runs::Main,
       [](const Call&) -> CommandResult { return ordered_json(build_config::DEBUG_BUILD); }},
      {"get_locale_preference", Runs::Task,
       [](const Call& c) -> CommandResult { return preferences::get_locale_preference(c.app_state()); }},
      {"set_locale_preference", Runs::Task,
       with_text("locale",
                 [](const Call& c, const std::string& locale) {
                   return preferences::set_locale_preference(c.app, c.app_state(), locale);
                 })},
      {"take_startup_notification", Runs::Task,
       [](const Call& c) -> CommandResult {
         std::optional<AppNotification> taken;
         {
           // Reading and clearing happen under one lock, so of two calls at the same time only one
           // gets the notification and the other answers null. The inner block releases the lock
           // before the JSON is built.
           auto slot = c.app_state().startup_notification->lock();
           taken = std::exchange(*slot, std::nullopt);
         }
         if (!taken) return ordered_json(nullptr);
         return base::to_json(*taken);
       }},
      {"is_updater_service_available", Runs::Task,
       [](const Call& c) -> CommandResult { return ordered_json(c.app_state().updater_service_available); }},
      {"get_launcher_login_prompt_dismissed", Runs::Task,
       [](const Call& c) -> CommandResult { return preferences::get_launcher_login_prompt_dismissed(c.app_state()); }},
      {"set_launcher_login_prompt_dismissed", Runs::Task,
       [](const Call& c) -> CommandResult {
         auto dismissed = TRY(c.args.boolean("dismissed"));
         return preferences::set_launcher_login_prompt_dismissed(c.app_state(), dismissed);
       }},
  };
  return commands;
}

// Runs one command and answers exactly once, whatever the body does.
void run(const Command& command, const std::shared_ptr<AppHandle>& app, const nlohmann::json& args,
         const Responder& respond) {
  // Args refers to a std::string, so the literal is copied into a local that outlasts the body and
  // still serves the catch handlers.
  std::string name = command.name;
  CommandResult result;
  try {
    // A throw from the body, or from building its Call, ends up as an error result below, so the
    // responder still gets an answer.
    result = command.body(Call{app, Args(args, name)});
  } catch (const std::exception& e) {
    result = std::unexpected(fmt::format("command {} failed: {}", name, e.what()));
  } catch (...) {
    result = std::unexpected(fmt::format("command {} failed", name));
  }
  // Stands outside the try block on purpose: a responder that throws must not be caught above and
  // called a second time with an error.
  respond(std::move(result));
}

}  // namespace

// Derived from the table once, so a new row shows up here without a second list to maintain.
const std::vector<std::string>& command_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& c : table()) out.emplace_back(c.name);
    return out;
  }();
  return names;
}

bool invoke_handler(const std::shared_ptr<AppHandle>& app, const std::string& name,
                    const nlohmann::json& args, Responder respond) {
  const Command* found = nullptr;
  for (const auto& c : table()) {
    if (name == c.name) {
      found = &c;
      break;
    }
  }
  if (found == nullptr) return false;
  // Runs on whatever thread called invoke_handler, so that has to be the main thread for Main to
  // hold. The caller's references are still valid here and nothing needs copying.
  if (found->runs == Runs::Main) {
    run(*found, app, args, respond);
    return true;
  }
  // The caller's references may be gone when the task starts, so the handle and the arguments are
  // captured by value and the responder is moved in. `found` may stay a plain pointer because the
  // static table isn't altered after it is built.
  auto task = [found, app, args, respond = std::move(respond)] { run(*found, app, args, respond); };
  if (found->runs == Runs::Thread) {
    base::spawn_long(std::move(task));
  } else {
    base::spawn(std::move(task));
  }
  return true;
}

}  // namespace kv_launcher_lib::launcher::commands
