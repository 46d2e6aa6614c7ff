#pragma once
// The command table and its dispatcher: the page's only way into the core.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/app_handle.hpp"

namespace kv_launcher_lib::launcher::commands {

// A body's answer: the JSON result (null for "nothing"), or the error text.
using CommandResult = std::expected<nlohmann::ordered_json, std::string>;

// Answers one call exactly once; may be called from any thread.
using Responder = std::function<void(CommandResult)>;

// The 30 command names, in table order.
const std::vector<std::string>& command_names();

// Dispatches one call. False when `name` is no command: the responder is then
// dropped unanswered and the bridge reports its own not-found error. Commands
// that run on the main thread answer before this returns; the others answer
// later from a task.
bool invoke_handler(const std::shared_ptr<AppHandle>& app, const std::string& name,
                    const nlohmann::json& args, Responder respond);

}  // namespace kv_launcher_lib::launcher::commands
