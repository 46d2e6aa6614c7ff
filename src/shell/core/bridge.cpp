/*
 * Takes one message from the page, picks who serves it and sees that an answer goes back.
 * Bridge::handle parses the message and refuses pages outside the application origin. Names with a
 * colon then pass the permission check on their way to run_shell_command, and other names go to
 * the launcher's dispatcher. These paths share one Reply, whose atomic flag lets the first answer
 * win.
 */
#include "shell/core/bridge.hpp"

#include <fmt/format.h>

#include <exception>
#include <utility>

#include "base/logging.hpp"
#include "shell/core/bridge_protocol.hpp"

namespace kv_launcher_lib::shell::core {
namespace {

namespace logging = kv_launcher_lib::base;

constexpr std::string_view LOG_TARGET = "kv_launcher_lib::shell::core::bridge";

}  // namespace

// Runs when the last shared owner lets go, which covers a command that drops its callback without
// calling it.
Reply::~Reply() {
  if (!answered_.exchange(true))
    send(error_envelope(fmt::format("command {} ended without an answer", command_)));
}

void Reply::answer(launcher::commands::CommandResult result) {
  // exchange sets the flag and returns its old value in one step, so of two threads answering at
  // once only one goes on to send.
  if (answered_.exchange(true)) return;
  send(result ? ok_envelope(std::move(*result)) : error_envelope(result.error()));
}

void Reply::resolve(const nlohmann::ordered_json& value) {
  if (answered_.exchange(true)) return;
  send(ok_envelope(value));
}

void Reply::reject(const std::string& text) {
  if (answered_.exchange(true)) return;
  send(error_envelope(text));
}

void Reply::send(std::string envelope) {
  // Emptying send_ before the call means that whatever the sender captured is released once this
  // call ends. An empty sender is skipped.
  if (send_) std::exchange(send_, nullptr)(std::move(envelope));
}

// The permission table consists of views, so the names behind it must outlive the bridge.
Bridge::Bridge(std::shared_ptr<launcher::AppHandle> app, PermissionTable permissions, AppInfo info)
    : app_(std::move(app)), permissions_(permissions), info_(std::move(info)) {}

void Bridge::handle(std::string_view message, std::string_view window_label,
                    std::string_view page_uri, Reply::Sender send) {
  auto call = parse_call(message);
  // Created before the parse result is tested, so that a malformed message can be rejected too;
  // its command name is then empty.
  auto reply = std::make_shared<Reply>(call ? call->command : std::string(), std::move(send));
  if (!call) {
    logging::error(LOG_TARGET, "{}", call.error());
    reply->reject(call.error());
    return;
  }
  const std::string& command = call->command;

  // Commands come only from the application's own page; the window's
  // navigation policy keeps every other document out of it.
  if (!is_app_origin(page_uri)) {
    logging::error(LOG_TARGET, "Refused command {} from a page outside the application: {}",
                   command, page_uri);
    reply->reject(
        fmt::format("command {} refused: the page is not the application's own", command));
    return;
  }

  // An exception becomes a rejection, which has no effect if the command had already answered.
  try {
    if (is_shell_command(command)) {
      if (auto allowed = check(permissions_, command, window_label, page_uri, call->args);
          !allowed) {
        logging::error(LOG_TARGET, "{}", allowed.error());
        reply->reject(allowed.error());
        return;
      }
      run_shell_command(command, call->args, reply);
      return;
    }
    // The callback owns a share of the reply, so the call can stay open after handle returns.
    bool known = launcher::commands::invoke_handler(
        app_, command, call->args,
        [reply](launcher::commands::CommandResult result) { reply->answer(std::move(result)); });
    if (!known) reply->reject(fmt::format("command {} not found", command));
  } catch (const std::exception& e) {
    reply->reject(fmt::format("command {} failed: {}", command, e.what()));
  }
}

void Bridge::run_shell_command(const std::string& command, const nlohmann::json& args,
                               const std::shared_ptr<Reply>& reply) {
  // The pointer returned points into args and is valid only as long as args is. On null the reply
  // has already been rejected, so callers just return.
  auto text_arg = [&](const char* key) -> const std::string* {
    if (!args.is_object() || !args.contains(key) || !args[key].is_string()) {
      reply->reject(
          fmt::format("invalid args `{}` for command `{}`: expected a string", key, command));
      return nullptr;
    }
    return args[key].get_ptr<const std::string*>();
  };
  auto& translations = app_->translations();

  if (command == "event:listen") {
    if (!text_arg("event")) return;
    // The page files its callback under this number. The event name is checked but not stored,
    // because the page does the filtering.
    reply->resolve(next_listener_id_.fetch_add(1));
  } else if (command == "event:unlisten") {
    reply->resolve(nullptr);
  } else if (command == "event:emit") {
    const std::string* event = text_arg("event");
    if (!event) return;
    // text_arg has proved that args is an object, which value() requires. A missing payload is
    // emitted as null.
    app_->emit(*event, nlohmann::ordered_json(args.value("payload", nlohmann::json())));
    reply->resolve(nullptr);
  } else if (command == "i18n:current_locale") {
    reply->resolve(translations.current_locale());
  } else if (command == "i18n:available_locales") {
    reply->resolve(translations.available_locales());
  } else if (command == "i18n:set_locale") {
    const std::string* locale = text_arg("locale");
    if (!locale) return;
    app_->set_locale(*locale);
    reply->resolve(nullptr);
  } else if (command == "i18n:translate") {
    const std::string* key = text_arg("key");
    if (!key) return;
    auto text = translations.translate(*key);
    // A key without a translation resolves to null instead of rejecting.
    reply->resolve(text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json());
  } else if (command == OPEN_URL_COMMAND) {
    const std::string* url = text_arg("url");
    if (!url) return;
    if (app_->open_url(*url)) {
      reply->resolve(nullptr);
    } else {
      reply->reject(fmt::format("failed to open {}", *url));
    }
  } else if (command == "app:name") {
    reply->resolve(info_.name);
  } else if (command == "app:version") {
    reply->resolve(info_.version);
  } else if (command == "app:identifier") {
    reply->resolve(info_.identifier);
  } else {
    // Reached by a name that the permission table grants but no branch above serves.
    reply->reject(fmt::format("{} is not available in this build", command));
  }
}

}  // namespace kv_launcher_lib::shell::core
