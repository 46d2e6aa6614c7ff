#include "shell/core/bridge_protocol.hpp"

#include <fmt/format.h>

namespace kv_launcher_lib::shell::core {
namespace {

// Texts from the page or the network may hold invalid UTF-8; they travel on
// with replacement characters instead of failing the whole answer.
std::string dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::size_t nesting_depth(std::string_view json_text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : json_text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          if (deepest > limit) return deepest;
        }
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

std::expected<BridgeCall, std::string> parse_call(std::string_view message) {
  if (nesting_depth(message, MAX_MESSAGE_DEPTH) > MAX_MESSAGE_DEPTH) {
    return std::unexpected(
        fmt::format("invalid command message: nested deeper than {} levels", MAX_MESSAGE_DEPTH));
  }
  nlohmann::json parsed = nlohmann::json::parse(message, nullptr, false);
  if (!parsed.is_object()) return std::unexpected(std::string("invalid command message"));
  auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return std::unexpected(std::string("invalid command message"));
  }
  BridgeCall call{cmd->get<std::string>(), nlohmann::json::object()};
  if (auto args = parsed.find("args"); args != parsed.end()) call.args = std::move(*args);
  return call;
}

std::string ok_envelope(const nlohmann::ordered_json& value) {
  nlohmann::ordered_json env;
  env["ok"] = true;
  env["value"] = value;
  return dump(env);
}

std::string error_envelope(std::string_view text) {
  nlohmann::ordered_json env;
  env["ok"] = false;
  env["error"] = text;
  return dump(env);
}

std::string event_delivery_script(std::string_view event, const nlohmann::ordered_json& payload) {
  return fmt::format("window.__KV__&&window.__KV__._deliver({},{});",
                     dump(nlohmann::ordered_json(std::string(event))), dump(payload));
}

}  // namespace kv_launcher_lib::shell::core
