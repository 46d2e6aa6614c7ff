#pragma once
// The `update_progress` events of a game update and the sink they go through.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "game_updater/update_error.hpp"

namespace kv_launcher_lib::game_updater {

inline constexpr const char* UPDATE_PROGRESS_EVENT = "update_progress";

enum class UpdateStep {
  CheckingVersion,
  Downloading,
  VerifyingChecksum,
  VerifyingSignature,
  Unpacking,
  Installing,
  Finalizing,
  Done,
};

std::string_view step_name(UpdateStep step);

struct UpdateProgress {
  std::string game_id;
  UpdateStep step;
  std::optional<std::uint8_t> progress;
  std::optional<std::string> error;
};

// Keys in the order game_id, step, progress, error; absent values as null.
nlohmann::ordered_json to_json(const UpdateProgress& p);

// Sends one update's events, each with the game id as the page sent it. An
// event the page does not get changes nothing about the update, so delivery
// failures end here.
class UpdateProgressSink {
 public:
  using Emit = std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;

  UpdateProgressSink(std::string game_id, Emit emit)
      : game_id_(std::move(game_id)), emit_(std::move(emit)) {}

  const std::string& game_id() const { return game_id_; }
  void step(UpdateStep step, std::optional<std::uint8_t> progress = std::nullopt) const;
  void failed(UpdateStep step, const UpdateError& error) const;

 private:
  void send(const UpdateProgress& p) const;
  std::string game_id_;
  Emit emit_;
};

}  // namespace kv_launcher_lib::game_updater
