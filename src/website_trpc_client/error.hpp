#pragma once
// The website client's one error type: eight kinds, each with a display text
// (logs, debug) and a short user text (what the sign-in commands show).
#include <cstdint>
#include <optional>
#include <string>

namespace kv_launcher_lib::website_trpc_client {

struct WebsiteClientError {
  enum class Kind {
    Request,
    Unauthorized,
    Forbidden,
    Http,
    Trpc,
    Json,
    UnexpectedResponse,
    InvalidBaseUrl
  };
  Kind kind = Kind::Request;
  std::string detail;               // Request: the HTTP client's text; Json: the reader's text
  std::uint16_t status = 0;         // Http
  std::string message;              // Http, Trpc
  std::optional<std::string> code;  // Trpc

  static WebsiteClientError request(std::string detail) {
    return with(Kind::Request, std::move(detail));
  }
  static WebsiteClientError json(std::string detail) { return with(Kind::Json, std::move(detail)); }
  static WebsiteClientError http(std::uint16_t status, std::string message) {
    auto e = with(Kind::Http);
    e.status = status;
    e.message = std::move(message);
    return e;
  }
  static WebsiteClientError trpc(std::string message, std::optional<std::string> code) {
    auto e = with(Kind::Trpc);
    e.message = std::move(message);
    e.code = std::move(code);
    return e;
  }
  static WebsiteClientError of(Kind kind) { return with(kind); }

  std::string display_text() const;
  // Names the kind and its fields, e.g. Http { status: 502, message: "..." }.
  std::string debug_form() const;

 private:
  static WebsiteClientError with(Kind kind, std::string detail = {}) {
    WebsiteClientError e;
    e.kind = kind;
    e.detail = std::move(detail);
    return e;
  }
};

// The short text for the user; consumes the error.
std::string website_error_text(WebsiteClientError&& error);

}  // namespace kv_launcher_lib::website_trpc_client
