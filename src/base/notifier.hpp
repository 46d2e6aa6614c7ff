#pragma once
// The toasts the page shows: "app_notification" events with a level and a text.
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kv_launcher_lib::base {

enum class NotificationLevel { Success, Warning, Error, Info };

struct AppNotification {
  NotificationLevel level;
  std::string message;
};

std::string_view level_text(NotificationLevel level);
nlohmann::ordered_json to_json(const AppNotification& n);

inline constexpr std::string_view APP_NOTIFICATION_EVENT = "app_notification";

// Sends notifications through whatever carries events to the page. A
// notification the page does not get changes nothing about the work that
// raised it, so delivery failures end here.
class Notifier {
 public:
  using Emit = std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;

  explicit Notifier(Emit emit) : emit_(std::move(emit)) {}

  void notify(NotificationLevel level, const std::string& message) const;

 private:
  Emit emit_;
};

}  // namespace kv_launcher_lib::base
