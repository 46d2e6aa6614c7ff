#include "base/json/read.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

namespace kv_launcher_lib::base::json {
namespace {

using Pointer = nlohmann::json::json_pointer;

// One open object or array while parsing.
struct Frame {
  Pointer at;
  bool array = false;
  std::size_t next_index = 0;
  std::string key;
  std::set<std::string> seen;
  std::vector<std::string> repeated;
};

template <typename Json>
std::expected<BasicDocument<Json>, std::string> parse_noting_duplicates(std::string_view text) {
  BasicDocument<Json> document;
  std::vector<Frame> open;
  // Where the value that starts now sits in the document.
  auto next_pointer = [&]() -> Pointer {
    if (open.empty()) return Pointer{};
    Frame& parent = open.back();
    return parent.array ? parent.at / parent.next_index++ : parent.at / parent.key;
  };
  auto callback = [&](int /*depth*/, nlohmann::json::parse_event_t event, Json& parsed) {
    using E = nlohmann::json::parse_event_t;
    switch (event) {
      case E::object_start:
      case E::array_start: {
        Frame frame;
        frame.at = next_pointer();
        frame.array = event == E::array_start;
        open.push_back(std::move(frame));
        break;
      }
      case E::key: {
        Frame& frame = open.back();
        frame.key = parsed.template get<std::string>();
        if (!frame.seen.insert(frame.key).second &&
            std::find(frame.repeated.begin(), frame.repeated.end(), frame.key) == frame.repeated.end()) {
          frame.repeated.push_back(frame.key);
        }
        break;
      }
      case E::value:
        if (!open.empty() && open.back().array) ++open.back().next_index;
        break;
      case E::object_end:
        if (!open.back().repeated.empty()) {
          document.duplicates.emplace(open.back().at.to_string(), std::move(open.back().repeated));
        }
        open.pop_back();
        break;
      case E::array_end:
        open.pop_back();
        break;
    }
    return true;
  };
  try {
    document.value = Json::parse(text.begin(), text.end(), callback);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return document;
}

}  // namespace

std::expected<Document, std::string> parse(std::string_view text) {
  return parse_noting_duplicates<nlohmann::json>(text);
}

std::expected<OrderedDocument, std::string> parse_ordered(std::string_view text) {
  return parse_noting_duplicates<nlohmann::ordered_json>(text);
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

std::string invalid_type(const nlohmann::json& found, std::string_view expected) {
  std::string kind;
  switch (found.type()) {
    case nlohmann::json::value_t::null: kind = "null"; break;
    case nlohmann::json::value_t::boolean: kind = fmt::format("boolean `{}`", found.get<bool>()); break;
    case nlohmann::json::value_t::string: kind = fmt::format("string \"{}\"", found.get<std::string>()); break;
    case nlohmann::json::value_t::number_integer: kind = fmt::format("integer `{}`", found.get<long long>()); break;
    case nlohmann::json::value_t::number_unsigned: kind = fmt::format("integer `{}`", found.get<unsigned long long>()); break;
    case nlohmann::json::value_t::number_float: kind = fmt::format("floating point `{}`", found.get<double>()); break;
    case nlohmann::json::value_t::array: kind = "a sequence"; break;
    case nlohmann::json::value_t::object: kind = "a map"; break;
    default: kind = "a value"; break;
  }
  return fmt::format("invalid type: {}, expected {}", kind, expected);
}

std::string invalid_length(std::size_t got, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", got, expected);
}

std::expected<std::string, std::string> required_text(const nlohmann::json* v, std::string_view key) {
  if (v == nullptr) return std::unexpected(missing_field(key));
  if (!v->is_string()) return std::unexpected(invalid_type(*v, "a string"));
  return v->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> optional_text(const nlohmann::json* v) {
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(invalid_type(*v, "a string"));
  return std::optional<std::string>(v->get<std::string>());
}

}  // namespace kv_launcher_lib::base::json
