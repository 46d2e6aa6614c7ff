/*
 * Converts between the bridge's JSON text and C++ values. parse_call reads an incoming call, the
 * envelope functions write its answer, and event_delivery_script wraps a native event as
 * JavaScript.
 */
#include "shell/core/bridge_protocol.hpp"

#include <fmt/format.h>

#include "base/json/read.hpp"
#include "base/json/write.hpp"

namespace kv_launcher_lib::shell::core {

std::expected<BridgeCall, std::string> parse_call(std::string_view message) {
  // The page is free to send anything: deeper messages are refused before they
  // are parsed, with a text of their own.
  if (base::json::nesting_depth(message, base::json::MAX_DEPTH) > base::json::MAX_DEPTH) {
    return std::unexpected(fmt::format("invalid command message: nested deeper than {} levels",
                                       base::json::MAX_DEPTH));
  }
  auto document = base::json::parse(message);
  if (!document || !document->value.is_object())
    return std::unexpected(std::string("invalid command message"));
  nlohmann::json& parsed = document->value;
  auto cmd = parsed.find("cmd");
  // The order matters: get_ref throws on a value that is not a string, so is_string has to come
  // first.
  if (cmd == parsed.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return std::unexpected(std::string("invalid command message"));
  }
  BridgeCall call{cmd->get<std::string>(), nlohmann::json::object()};
  // args is taken over whatever its JSON type, so code that looks up keys must test is_object
  // itself.
  if (auto args = parsed.find("args"); args != parsed.end()) call.args = std::move(*args);
  return call;
}

std::string ok_envelope(nlohmann::ordered_json value) {
  nlohmann::ordered_json env;
  env["ok"] = true;
  env["value"] = std::move(value);
  std::string text = base::json::write(env);
  base::json::dismantle(env);
  return text;
}

std::string error_envelope(std::string_view text) {
  nlohmann::ordered_json env;
  env["ok"] = false;
  env["error"] = text;
  return base::json::write(env);
}

// The && makes the script do nothing where the bridge is not installed. Writing the name as JSON
// quotes it: event "ready" with payload 1 ends in _deliver("ready",1);
std::string event_delivery_script(std::string_view event, const nlohmann::ordered_json& payload) {
  return fmt::format("window.__KV__&&window.__KV__._deliver({},{});",
                     base::json::write(nlohmann::ordered_json(std::string(event))),
                     base::json::write(payload));
}

}  // namespace kv_launcher_lib::shell::core
