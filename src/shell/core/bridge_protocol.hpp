#pragma once
// The bridge's wire format. The page posts one JSON text per call,
// {"cmd": name, "args": {...}}, and gets back {"ok": true, "value": ...} or
// {"ok": false, "error": text}; native events reach it as a script that hands
// the event to the bridge's listeners.
#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kv_launcher_lib::shell::core {

struct BridgeCall {
  std::string command;
  nlohmann::json args;  // an empty object when the page sent none
};

std::expected<BridgeCall, std::string> parse_call(std::string_view message);

// Takes the value, which may be as large as a service's reply, so that it is
// moved into the envelope rather than copied.
std::string ok_envelope(nlohmann::ordered_json value);
std::string error_envelope(std::string_view text);

// The script that delivers one native event to the page's listeners.
std::string event_delivery_script(std::string_view event, const nlohmann::ordered_json& payload);

}  // namespace kv_launcher_lib::shell::core
