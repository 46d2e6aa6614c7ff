#include "kv_api_client/kv_api_client.hpp"

#include <fmt/format.h>

#include <functional>

#include "base/http/body_text.hpp"
#include "base/json/read.hpp"
#include "base/logging.hpp"
#include "base/runtime.hpp"
#include "base/text/excerpt.hpp"

namespace kv_launcher_lib::kv_api_client {
namespace {

constexpr std::string_view PLAYER_COUNT_TARGET = "kv_launcher_lib::kv_api_client::player_count";
constexpr std::string_view SESSIONS_TARGET = "kv_launcher_lib::kv_api_client::sessions";
constexpr const char* DECODE_ERROR = "error decoding response body";

bool is_success(long status) {
  return status >= 200 && status <= 299;
}

// The tail both requests share: a request that failed, a status that is no
// success (what it means is `refused`'s), a body cut short, and a body that is
// no JSON or not the record `read` expects.
template <typename Value>
std::expected<Value, KvApiError> read_reply(
    const std::expected<base::http::Reply, std::string>& reply,
    const std::function<KvApiError(const base::http::Reply&)>& refused,
    const std::function<std::expected<Value, std::string>(const base::json::Node&)>& read) {
  using Kind = KvApiError::Kind;
  if (!reply) return std::unexpected(KvApiError{Kind::Request, reply.error()});
  if (!is_success(reply->status)) return std::unexpected(refused(*reply));
  if (reply->body_error) return std::unexpected(KvApiError{Kind::Request, *reply->body_error});
  auto parsed = base::json::check(reply->body);
  if (!parsed) return std::unexpected(KvApiError{Kind::Request, DECODE_ERROR});
  auto value = read(*parsed);
  if (!value) return std::unexpected(KvApiError{Kind::Request, DECODE_ERROR});
  return std::move(*value);
}

}  // namespace

std::string KvApiError::text() const {
  switch (kind) {
    case Kind::Request: return fmt::format("Request failed: {}", detail);
    case Kind::Http: return fmt::format("HTTP error: status {}", detail);
    case Kind::Api: return fmt::format("Unexpected API error: {}", detail);
  }
  return detail;
}

KvApiClient::KvApiClient(EventSink emit, std::string base_url, Options options)
    : emit_(std::move(emit)), base_url_(std::move(base_url)), options_(options) {}

std::shared_ptr<KvApiClient> KvApiClient::create(EventSink emit, std::string base_url,
                                                 Options options) {
  std::shared_ptr<KvApiClient> client(
      new KvApiClient(std::move(emit), std::move(base_url), options));
  client->start_poller();
  return client;
}

base::http::RequestOptions KvApiClient::request_options() const {
  return options_.limits.options();
}

std::uint32_t KvApiClient::player_count(catalogue::KnownTitle title) const {
  std::shared_lock hold(counts_mutex_);
  auto it = player_counts_.find(online_title_id(title));
  return it == player_counts_.end() ? 0 : it->second;
}

std::expected<PlayerCounts, KvApiError> KvApiClient::fetch_player_counts() const {
  auto options = request_options();
  options.cancelled = &cancelled_;
  auto reply =
      base::http::fetch(base_url_ + "/data/players_count", options, base::http::Bodies::Any);
  // The body goes into the log line of the failed pass: an excerpt of it.
  auto refused = [](const base::http::Reply& r) {
    return KvApiError{KvApiError::Kind::Api,
                      r.body_error
                          ? "Unknown error"
                          : base::text::excerpt(base::http::body_text(r.body, r.content_type))};
  };
  return read_reply<PlayerCounts>(reply, refused, read_player_counts);
}

std::expected<SessionList, KvApiError> KvApiClient::fetch_sessions(std::string_view key,
                                                                   std::size_t keep) const {
  std::string url = base_url_ + "/titles/" + std::string(key) + "/sessions";
  auto refused = [&url](const base::http::Reply& r) {
    auto status = base::http::status_text(r.status);
    base::debug(SESSIONS_TARGET, "sessions request failed {} -> {}", url, status);
    return KvApiError{KvApiError::Kind::Http, status};
  };
  return read_reply<SessionList>(
      base::http::fetch(url, request_options()), refused,
      [keep](const base::json::Node& reply) { return read_sessions_reply(reply, keep); });
}

// The passes run on the blocking pool, and the pause between them is a timer
// wait, which holds no thread: the task pool never waits for the game services.
void KvApiClient::start_poller() {
  base::spawn_blocking([self = shared_from_this()] { self->run_pass(); });
}

void KvApiClient::run_pass() {
  {
    std::lock_guard lock(poll_mutex_);
    if (stopping_) return;
    pass_running_ = true;
  }
  auto counts = fetch_player_counts();
  bool stopping = cancelled_.load();
  if (!stopping) {
    if (counts) {
      // Built outside the lock, so readers wait only for the swap.
      std::unique_lock hold(counts_mutex_);
      player_counts_.swap(*counts);
    } else {
      base::debug(PLAYER_COUNT_TARGET, "Background update failed: {}", counts.error().text());
    }
    try {
      emit_(PLAYERS_UPDATED, nlohmann::ordered_json::object());
    } catch (...) {
      // The page reads the counts again when it next shows a game.
    }
  }
  std::lock_guard lock(poll_mutex_);
  pass_running_ = false;
  if (stopping_) {
    pass_ended_.notify_all();
    return;
  }
  pause_.after(options_.pause, [self = shared_from_this()] { self->run_pass(); });
}

void KvApiClient::stop() {
  std::unique_lock lock(poll_mutex_);
  stopping_ = true;
  cancelled_ = true;
  pause_.cancel();
  pass_ended_.wait(lock, [this] { return !pass_running_; });
}

}  // namespace kv_launcher_lib::kv_api_client
