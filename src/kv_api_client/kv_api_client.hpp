#pragma once
// The game-services client: player counts kept fresh by a background poller,
// and the open sessions of a title.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/http/client.hpp"
#include "base/runtime.hpp"
#include "catalogue/known_title.hpp"
#include "kv_api_client/records.hpp"

namespace kv_launcher_lib::kv_api_client {

inline constexpr std::string_view PLAYERS_UPDATED = "players_updated";

struct KvApiError {
  enum class Kind { Request, Http, Api };
  Kind kind;
  std::string detail;  // client error text, status text or the service's text
  std::string text() const;
};

// Sends an application event to every listener; failures are the sink's own.
using EventSink =
    std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;

struct Options {
  std::chrono::milliseconds pause{std::chrono::seconds(30)};  // after each pass's event
  base::http::Limits limits;
};

class KvApiClient : public std::enable_shared_from_this<KvApiClient> {
 public:
  // Starts the poller at once: its first pass runs without a pause.
  static std::shared_ptr<KvApiClient> create(EventSink emit, std::string base_url,
                                             Options options = {});

  KvApiClient(const KvApiClient&) = delete;
  KvApiClient& operator=(const KvApiClient&) = delete;

  const std::string& base_url() const { return base_url_; }

  // 0 for a title the last good reply did not list, and before any good reply.
  std::uint32_t player_count(catalogue::KnownTitle title) const;

  std::expected<PlayerCounts, KvApiError> fetch_player_counts() const;
  // Keeps the first `keep` sessions of the reply (see read_sessions_reply).
  std::expected<SessionList, KvApiError> fetch_sessions(std::string_view key,
                                                        std::size_t keep = SIZE_MAX) const;

  // Ends the poller: a pending pause ends at once, a running request within
  // about a second; returns when no pass runs any more. Idempotent.
  void stop();

 private:
  KvApiClient(EventSink emit, std::string base_url, Options options);
  void start_poller();
  void run_pass();
  base::http::RequestOptions request_options() const;

  EventSink emit_;
  std::string base_url_;
  Options options_;

  mutable std::shared_mutex counts_mutex_;
  PlayerCounts player_counts_;

  std::mutex poll_mutex_;
  std::condition_variable pass_ended_;
  base::Timer pause_;
  bool pass_running_ = false;
  bool stopping_ = false;
  std::atomic<bool> cancelled_{false};
};

}  // namespace kv_launcher_lib::kv_api_client
