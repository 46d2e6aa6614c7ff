#include "launcher/self_update.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "base/logging.hpp"
#include "game_updater/update_session.hpp"
#include "self_update/updater.hpp"

namespace kv_launcher_lib::launcher {
namespace {

constexpr std::string_view TARGET = "kv_launcher_lib::launcher::bootstrap";

std::string total_text(std::optional<std::uint64_t> total) {
  return total ? fmt::format("Some({})", *total) : std::string("None");
}

// Steps up to the install; the error text of the first failure, or none once installed.
std::optional<std::string> check_download_install(const self_update::Settings& settings,
                                                  std::optional<std::filesystem::path>& installed) {
  auto updater = self_update::updater(settings);
  if (!updater) return updater.error();
  auto release = updater->check();
  if (!release) return release.error();
  if (!*release) {
    base::debug(TARGET, "Launcher self-update check found no newer release");
    return std::nullopt;
  }
  std::uint64_t downloaded = 0;
  auto done = updater->download_and_install(
      **release,
      [&downloaded](std::size_t chunk, std::optional<std::uint64_t> total) {
        downloaded += chunk;
        base::debug(TARGET, "launcher self-update downloaded {} bytes out of {}", downloaded,
                    total_text(total));
      },
      [] { base::info(TARGET, "Launcher self-update download finished"); });
  if (!done) return done.error();
  installed = *done;
  return std::nullopt;
}

}  // namespace

void run_self_update(std::shared_ptr<AppHandle> app, const self_update::Settings& settings) {
  std::optional<std::filesystem::path> installed;
  std::optional<std::string> failure;
  try {
    failure = check_download_install(settings, installed);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  if (failure) {
    base::error(TARGET, "Launcher self-update failed: {}", *failure);
    return;
  }
  if (!installed) return;
  base::info(TARGET, "Launcher self-update installed, restarting app");
  // A game update cut off half way would leave its game between two versions:
  // the restart waits for it, and none starts after.
  auto hold = game_updater::UpdateSession::hold_for_restart();
  // The installed path: the running process's own image is the replaced file.
  app->restart(*installed);
}

}  // namespace kv_launcher_lib::launcher
