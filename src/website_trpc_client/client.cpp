/*
 * Calls a website's procedures over HTTP and sorts each reply into a value or one kind of
 * WebsiteClientError. create and from_setting settle the base address once, and the calls
 * afterwards only read the client. Queries and mutations both pass through send, which hands back
 * status and text without judging the status. decode_trpc_value then judges them in a fixed order:
 * status, JSON syntax, an "error" member, and last the result.
 */
#include "website_trpc_client/client.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "base/http/body_text.hpp"
#include "base/http/client.hpp"
#include "base/http/url.hpp"
#include "base/json/read.hpp"
#include "base/text/excerpt.hpp"
#include "base/text/utf8.hpp"

namespace kv_launcher_lib::website_trpc_client {
namespace {

using Kind = WebsiteClientError::Kind;

// Object members only: a step into anything else finds nothing.
std::optional<base::json::Node> at_path(const base::json::Node& v,
                                        std::initializer_list<std::string_view> keys) {
  // Starts at the root, so an empty key list would give v itself. The first missing key ends the
  // walk with nothing, not with the part reached so far.
  std::optional<base::json::Node> cur = v;
  for (auto key : keys) {
    cur = cur->member(key);
    if (!cur) return std::nullopt;
  }
  return cur;
}

}  // namespace

std::expected<WebsiteTrpcClient, WebsiteClientError> WebsiteTrpcClient::from_setting(
    const std::optional<std::string>& env_value, std::string_view builtin_origin,
    base::http::Limits limits) {
  // White space only decides whether the variable counts as set; the chosen value itself is not
  // trimmed before parse_url sees it.
  std::string chosen = (env_value && !base::text::trim_unicode_whitespace(*env_value).empty())
                           ? *env_value
                           : std::string(builtin_origin);
  while (!chosen.empty() && chosen.back() == '/') chosen.pop_back();
  // Trailing slashes had to go because call_address adds its own. A setting made of slashes alone
  // is empty by now and is refused; the built-in address does not step in for it.
  if (chosen.empty() || !base::http::parse_url(chosen))
    return std::unexpected(WebsiteClientError::of(Kind::InvalidBaseUrl));
  return WebsiteTrpcClient(std::move(chosen), limits);
}

std::expected<WebsiteTrpcClient, WebsiteClientError> WebsiteTrpcClient::create(
    std::string_view builtin_origin, base::http::Limits limits) {
  std::optional<std::string> env_value;
  // A value that is not UTF-8 is treated as unset, so the built-in address applies. The text is
  // copied at once, since a later change of the environment may invalidate the pointer.
  if (const char* raw = std::getenv("WEBSITE_BASE_URL");
      raw != nullptr && base::text::is_valid_utf8(raw)) {
    env_value = raw;
  }
  return from_setting(env_value, builtin_origin, limits);
}

// The procedure name goes in as it stands, without escaping.
std::string WebsiteTrpcClient::call_address(std::string_view procedure) const {
  return fmt::format("{}/api/trpc/{}", base_url_, procedure);
}

std::expected<std::string, WebsiteClientError> WebsiteTrpcClient::trpc_url(
    std::string_view procedure) const {
  std::string address = call_address(procedure);
  // from_setting checked the base alone; this checks it again with the procedure name added.
  if (!base::http::parse_url(address))
    return std::unexpected(WebsiteClientError::of(Kind::InvalidBaseUrl));
  return address;
}

// For example, {"b":1,"a":2} becomes {"json":{"a":2,"b":1}}. Strings in the input must be UTF-8,
// because dump() throws on anything else.
std::string WebsiteTrpcClient::envelope_body(const nlohmann::json& input) {
  // nlohmann::json (not ordered_json) stores object keys sorted at every level.
  nlohmann::json envelope = nlohmann::json::object();
  envelope["json"] = input;
  return envelope.dump();
}

// Fails only when no complete reply was read; a 404 or 500 comes back as a normal Reply.
std::expected<WebsiteTrpcClient::Reply, WebsiteClientError> WebsiteTrpcClient::send(
    const char* method, const std::string& url, const std::optional<std::string>& body,
    const std::optional<std::string>& token) const {
  base::http::RequestOptions options = limits_.options();
  options.method = method;
  // Codes, verifiers and tokens travel in bodies and replies too.
  options.secure_redirects_only = true;
  // An empty token counts as none, so no bare "Bearer " header is sent.
  if (token && !token->empty()) options.headers.emplace_back("Authorization", "Bearer " + *token);
  if (body) {
    options.headers.emplace_back("Content-Type", "application/json");
    options.body = *body;
  }
  // Every status's body is read: the error kinds are judged on it afterwards.
  auto reply = base::http::fetch(url, options, base::http::Bodies::Any);
  if (!reply) return std::unexpected(WebsiteClientError::request(reply.error()));
  // A body that broke off makes the whole call a failed request, even if the status was already
  // known: a 403 with a broken body is reported as Request, not Forbidden.
  if (reply->body_error) return std::unexpected(WebsiteClientError::request(*reply->body_error));
  return Reply{static_cast<std::uint16_t>(reply->status),
               base::http::body_text(reply->body, reply->content_type)};
}

std::expected<base::json::Node, WebsiteClientError> decode_trpc_value(std::uint16_t status,
                                                                      std::string_view text) {
  // These two are settled by status alone, before the general range check would turn them into
  // Http errors.
  if (status == 403) return std::unexpected(WebsiteClientError::of(Kind::Forbidden));
  if (status == 401) return std::unexpected(WebsiteClientError::of(Kind::Unauthorized));
  if (status < 200 || status > 299)
    return std::unexpected(WebsiteClientError::http(status, http_error_message(text)));
  auto checked = base::json::check(text);
  if (!checked) return std::unexpected(WebsiteClientError::json(checked.error()));
  const base::json::Node value = checked->allowing_repeats();
  if (value.is_object()) {
    // Looked at before the result, so a reply with a 2xx status and an "error" member is still a
    // failure. A readable payload without a message gets the generic text but keeps its code.
    if (auto error = value.member("error")) {
      auto payload = read_trpc_error_payload(*error);
      if (!payload)
        return std::unexpected(WebsiteClientError::trpc("unknown tRPC error", std::nullopt));
      // The page shows the message and the log may name both: each is cut to an excerpt.
      std::optional<std::string> code;
      if (payload->code) code = base::text::excerpt(*payload->code);
      return std::unexpected(WebsiteClientError::trpc(
          payload->message ? base::text::excerpt(*payload->message) : "unknown tRPC error",
          std::move(code)));
    }
  }
  // The deeper path must be tried first: for {"result":{"data":{"json":5}}} it gives 5, while the
  // shorter one would give the wrapper {"json":5}. The shorter path serves replies without that
  // wrapper.
  if (auto data = at_path(value, {"result", "data", "json"})) return *data;
  if (auto data = at_path(value, {"result", "data"})) return *data;
  return std::unexpected(WebsiteClientError::of(Kind::UnexpectedResponse));
}

std::string http_error_message(std::string_view text) {
  std::string_view trimmed = base::text::trim_unicode_whitespace(text);
  if (trimmed.empty()) return "empty response";
  if (auto value = base::json::check(trimmed)) {
    // The first path that exists wins, even if its value is no string:
    // {"error":{"message":5},"message":"x"} does not fall back to "x" but to the raw text below.
    auto candidate = at_path(value->allowing_repeats(), {"error", "message"});
    if (!candidate) candidate = at_path(value->allowing_repeats(), {"message"});
    if (!candidate) candidate = at_path(value->allowing_repeats(), {"error"});
    if (candidate && candidate->is_string()) return base::text::excerpt(candidate->text());
  }
  return std::string(base::text::first_chars(trimmed, 200));
}

}  // namespace kv_launcher_lib::website_trpc_client
