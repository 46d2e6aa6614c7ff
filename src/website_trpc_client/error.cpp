/*
 * Renders a WebsiteClientError as one of three texts: a full sentence, a debug form that names the
 * kind and its fields, and a short text for the user. Each function switches on the kind and reads
 * only the fields that kind fills. The return after each switch covers a value outside the
 * enumerators.
 */
#include "website_trpc_client/error.hpp"

#include <fmt/format.h>

#include "base/text/debug.hpp"

namespace kv_launcher_lib::website_trpc_client {
std::string WebsiteClientError::display_text() const {
  // There is no default case, so compilers that check switches can warn here when a kind is added.
  switch (kind) {
    case Kind::Request: return fmt::format("Website request failed: {}", detail);
    case Kind::Unauthorized: return "Website returned unauthorized";
    case Kind::Forbidden: return "Website returned forbidden";
    case Kind::Http: return fmt::format("Website returned HTTP status {}: {}", status, message);
    case Kind::Trpc: return fmt::format("Website tRPC error: {}", message);
    case Kind::Json: return fmt::format("Failed to parse website response: {}", detail);
    case Kind::UnexpectedResponse: return "Unexpected website response";
    case Kind::InvalidBaseUrl: return "Invalid website base URL";
  }
  return "Unexpected website response";
}

std::string WebsiteClientError::debug_form() const {
  switch (kind) {
    case Kind::Request: return fmt::format("Request({})", base::text::debug_quoted(detail));
    case Kind::Unauthorized: return "Unauthorized";
    case Kind::Forbidden: return "Forbidden";
    // Doubled braces are fmt's escape for literal ones.
    case Kind::Http:
      return fmt::format("Http {{ status: {}, message: {} }}", status,
                         base::text::debug_quoted(message));
    // The only one of the three texts that shows the code.
    case Kind::Trpc:
      return fmt::format("Trpc {{ message: {}, code: {} }}", base::text::debug_quoted(message),
                         base::text::debug_option(code));
    case Kind::Json: return fmt::format("Json({})", base::text::debug_quoted(detail));
    case Kind::UnexpectedResponse: return "UnexpectedResponse";
    case Kind::InvalidBaseUrl: return "InvalidBaseUrl";
  }
  return "UnexpectedResponse";
}

// Takes the error over whole, so the caller's object is moved from for every kind, not just for
// Trpc, whose message is handed out without a copy.
std::string website_error_text(WebsiteClientError&& error) {
  WebsiteClientError e = std::move(error);
  switch (e.kind) {
    case WebsiteClientError::Kind::Request: return "Could not reach the website";
    case WebsiteClientError::Kind::Unauthorized: return "Not signed in";
    case WebsiteClientError::Kind::Forbidden: return "Access denied";
    // The user sees the status here: 502 with "down" reads "Website returned HTTP status 502:
    // down".
    case WebsiteClientError::Kind::Http: return e.display_text();
    case WebsiteClientError::Kind::Trpc: return std::move(e.message);
    // Both kinds look alike to the user; the reader's detail appears only in the other two texts.
    case WebsiteClientError::Kind::Json:
    case WebsiteClientError::Kind::UnexpectedResponse:
      return "Website returned an invalid response";
    case WebsiteClientError::Kind::InvalidBaseUrl: return "Website URL is invalid";
  }
  return "Website returned an invalid response";
}

}  // namespace kv_launcher_lib::website_trpc_client
