#pragma once
// The update service's client: the launcher manifest (and, later, the news).
#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "launcher_api_client/records.hpp"
#include "launcher_api_client/manifest.hpp"

namespace kv_launcher_lib::launcher_api_client {

struct LauncherApiError {
  enum class Kind { Request, Parse, Http, Api, InvalidBaseUrl };
  Kind kind;
  std::string detail;  // client error text, status text or service message
  std::string text() const;
};

struct LauncherApiClient {
  std::string base_url;  // scheme://host[:port], no trailing "/"
  // Bound for the start-up manifest fetch, so a dead service means offline mode
  // in seconds instead of a frozen window. Zero means no bound.
  std::chrono::milliseconds manifest_timeout{0};

  [[nodiscard]] std::expected<std::vector<GameEntry>, LauncherApiError> fetch_launcher_manifest() const;
};

// Reads a manifest reply body (the envelope around a list of GameEntry).
[[nodiscard]] std::expected<std::vector<GameEntry>, LauncherApiError> read_manifest_reply(const std::string& body);

}  // namespace kv_launcher_lib::launcher_api_client
