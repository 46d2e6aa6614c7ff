/*
 * Turns a notification into a level word and a message and hands them to the stored callback.
 */
#include "base/notifier.hpp"

namespace kv_launcher_lib::base {

std::string_view level_text(NotificationLevel level) {
  switch (level) {
    case NotificationLevel::Success: return "success";
    case NotificationLevel::Warning: return "warning";
    case NotificationLevel::Error: return "error";
    case NotificationLevel::Info: return "info";
  }
  return "info";
}

nlohmann::ordered_json to_json(const AppNotification& n) {
  nlohmann::ordered_json j;
  j["level"] = level_text(n.level);
  j["message"] = n.message;
  return j;
}

void Notifier::notify(NotificationLevel level, const std::string& message) const {
  try {
    // An empty callback makes this a no-op; the payload is built inside the try, so a failure
    // there is swallowed too.
    if (emit_) emit_(APP_NOTIFICATION_EVENT, to_json(AppNotification{level, message}));
  } catch (...) {
  }
}

}  // namespace kv_launcher_lib::base
