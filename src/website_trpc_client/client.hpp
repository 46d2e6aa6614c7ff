#pragma once
// The client of the website's tRPC endpoint: one HTTP request per procedure
// call, a {"json": input} envelope for mutations, an optional bearer token, and
// a reply decoded into the procedure's output record or a WebsiteClientError.
// Calls block the calling thread while the website answers; callers keep them
// off the task pool.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/http/client.hpp"
#include "base/json/read.hpp"
#include "base/try.hpp"
#include "website_trpc_client/error.hpp"
#include "website_trpc_client/records.hpp"

namespace kv_launcher_lib::website_trpc_client {

template <typename T>
using RecordReader = std::function<std::expected<T, std::string>(const base::json::Node&)>;

// Bounds that keep a dead, stalled or trickling website from holding a call
// (and the page's wait on it) for longer than a user would wait.
inline constexpr base::http::Limits WEBSITE_CALL_LIMITS{
    std::chrono::seconds(30), std::chrono::seconds(30), base::http::SERVICE_CALL_DEADLINE};

class WebsiteTrpcClient {
 public:
  // The base address is WEBSITE_BASE_URL when it holds more than white space,
  // else `builtin_origin`; trailing slashes go, and the rest must be a URL.
  static std::expected<WebsiteTrpcClient, WebsiteClientError> create(
      std::string_view builtin_origin, base::http::Limits limits = WEBSITE_CALL_LIMITS);
  // The same rule with the variable's value given (none: unset or not UTF-8).
  static std::expected<WebsiteTrpcClient, WebsiteClientError> from_setting(
      const std::optional<std::string>& env_value, std::string_view builtin_origin,
      base::http::Limits limits = WEBSITE_CALL_LIMITS);

  const std::string& base_url() const { return base_url_; }

  std::expected<std::string, WebsiteClientError> trpc_url(std::string_view procedure) const;

  template <typename T>
  std::expected<T, WebsiteClientError> query(std::string_view procedure,
                                             const std::optional<std::string>& token,
                                             const RecordReader<T>& read) const {
    const std::string url = TRY(trpc_url(procedure));
    return decode(send("GET", url, std::nullopt, token), read);
  }

  template <typename T>
  std::expected<T, WebsiteClientError> mutation(std::string_view procedure,
                                                const nlohmann::json& input,
                                                const std::optional<std::string>& token,
                                                const RecordReader<T>& read) const {
    return decode(send("POST", call_address(procedure), envelope_body(input), token), read);
  }

  // {"json": input} as compact JSON with every object's keys in ascending byte order.
  static std::string envelope_body(const nlohmann::json& input);

 private:
  WebsiteTrpcClient(std::string base_url, base::http::Limits limits)
      : base_url_(std::move(base_url)), limits_(limits) {}

  struct Reply {
    std::uint16_t status;
    std::string text;
  };
  std::string call_address(std::string_view procedure) const;
  std::expected<Reply, WebsiteClientError> send(const char* method, const std::string& url,
                                                const std::optional<std::string>& body,
                                                const std::optional<std::string>& token) const;

  template <typename T>
  static std::expected<T, WebsiteClientError> decode(std::expected<Reply, WebsiteClientError> reply,
                                                     const RecordReader<T>& read);

  std::string base_url_;
  base::http::Limits limits_;
};

// The value a reply carries for the caller's record (a place in `text`), or
// the error it means. A name the website gives twice counts once, with its last value.
std::expected<base::json::Node, WebsiteClientError> decode_trpc_value(std::uint16_t status,
                                                                      std::string_view text);

template <typename T>
std::expected<T, WebsiteClientError> decode_trpc_response(std::uint16_t status,
                                                          std::string_view text,
                                                          const RecordReader<T>& read) {
  auto record = read(TRY(decode_trpc_value(status, text)));
  if (!record) return std::unexpected(WebsiteClientError::json(record.error()));
  return std::move(*record);
}

template <typename T>
std::expected<T, WebsiteClientError> WebsiteTrpcClient::decode(
    std::expected<Reply, WebsiteClientError> reply, const RecordReader<T>& read) {
  const Reply got = TRY(std::move(reply));
  return decode_trpc_response(got.status, got.text, read);
}

// The message of a reply whose status is no success.
std::string http_error_message(std::string_view text);

}  // namespace kv_launcher_lib::website_trpc_client
