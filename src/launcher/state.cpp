/*
 * Turns a notification into a JSON object with its level as a lower-case word.
 */
#include "launcher/state.hpp"

namespace kv_launcher_lib::launcher::state {

std::string_view level_text(NotificationLevel level) {
  switch (level) {
    case NotificationLevel::Success: return "success";
    case NotificationLevel::Warning: return "warning";
    case NotificationLevel::Error: return "error";
    case NotificationLevel::Info: return "info";
  }
  // Reached only by a value outside the enumerators above, which then reads as info.
  return "info";
}

nlohmann::ordered_json to_json(const AppNotification& n) {
  nlohmann::ordered_json j;
  j["level"] = level_text(n.level);
  j["message"] = n.message;
  return j;
}

}  // namespace kv_launcher_lib::launcher::state
