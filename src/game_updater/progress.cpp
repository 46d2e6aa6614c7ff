/*
 * Turns the steps of one update into JSON events and hands them to the callback the sink was built
 * with. Both public senders fill an UpdateProgress and pass it to one private method, where
 * exceptions stop. A step event has a null error, a failure event a null progress.
 */
#include "game_updater/progress.hpp"

namespace kv_launcher_lib::game_updater {

std::string_view step_name(UpdateStep step) {
  switch (step) {
    case UpdateStep::CheckingVersion: return "CheckingVersion";
    case UpdateStep::Downloading: return "Downloading";
    case UpdateStep::VerifyingChecksum: return "VerifyingChecksum";
    case UpdateStep::VerifyingSignature: return "VerifyingSignature";
    case UpdateStep::Unpacking: return "Unpacking";
    case UpdateStep::Installing: return "Installing";
    case UpdateStep::Finalizing: return "Finalizing";
    case UpdateStep::Done: return "Done";
  }
  // Reached only by a value outside the enumerators; without a default case, compilers can warn
  // when a new step has no name.
  return "Finalizing";
}

nlohmann::ordered_json to_json(const UpdateProgress& p) {
  nlohmann::ordered_json j;
  j["game_id"] = p.game_id;
  j["step"] = step_name(p.step);
  j["progress"] =
      p.progress ? nlohmann::ordered_json(*p.progress) : nlohmann::ordered_json(nullptr);
  j["error"] = p.error ? nlohmann::ordered_json(*p.error) : nlohmann::ordered_json(nullptr);
  return j;
}

void UpdateProgressSink::send(const UpdateProgress& p) const {
  // Building the JSON is inside the try too, so an allocation failure there cannot end the update
  // either.
  try {
    emit_(UPDATE_PROGRESS_EVENT, to_json(p));
  } catch (...) {
  }
}

void UpdateProgressSink::step(UpdateStep step, std::optional<std::uint8_t> progress) const {
  send(UpdateProgress{game_id_, step, progress, std::nullopt});
}

void UpdateProgressSink::failed(UpdateStep step, const UpdateError& error) const {
  send(UpdateProgress{game_id_, step, std::nullopt, error.display()});
}

}  // namespace kv_launcher_lib::game_updater
