// What reading one service reply costs (scripts/bench_json.sh): writes a reply
// of a given shape for a given reader, or runs a reader once over a reply and
// prints its CPU time and the process's peak resident memory.
//   kv-bench-json make READER SHAPE > reply.json
//   kv-bench-json read READER reply.json
// Readers: manifest, news, players, sessions, website, feed. Shapes: flat,
// wide, deep, chains, names, repeated (the reader's value in its reply), and
// two whole replies the reader takes: records (as many small records as fit:
// sessions in array form, news entries, title counts, manifest entries) and
// text (one record whose text fills the reply: a news title, a session's
// extra data, a manifest key, a login address, a release's notes). The
// hostile whole replies: long_number (one number that fills the reply where
// the reader wants a count, an id or a version), fraction (a number whose fraction fills it),
// zeros_exp (a number of zeros brought back to 1 by its exponent), long_keys
// (manifest entries under 21 keys of no known title, each a twenty-first of
// the reply) and long_message (an error whose message fills the reply).
// News has three whole replies more: huge_body (one item whose body fills it),
// languages (one item in as many languages as fit) and escaped_title (one
// title of escaped characters only).
#include <sys/resource.h>

#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/http/client.hpp"
#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "kv_api_client/records.hpp"
#include "launcher_api_client/launcher_api_client.hpp"
#include "website_trpc_client/client.hpp"

namespace {

namespace lib = kv_launcher_lib;

// The reply around the shaped value, so that each reader reads into it.
std::pair<std::string, std::string> envelope(std::string_view reader) {
  if (reader == "manifest" || reader == "news")
    return {R"({"error":false,"msg":null,"data":)", "}"};
  if (reader == "players") return {"", ""};
  if (reader == "sessions") {
    return {
        R"({"amount":1,"data":[{"id":1,"game_type":1,"max_players":8,"players":1,"extra_data":)",
        "}]}"};
  }
  if (reader == "website") return {R"({"result":{"data":{"json":)", "}}}"};
  if (reader == "feed") return {"", ""};
  return {};
}

// Repeats `item` (joined by commas) inside `open`/`close` until `budget` bytes are used.
std::string repeated(std::string_view open, std::string_view close, std::size_t budget,
                     const auto& item) {
  std::string out(open);
  for (std::size_t i = 0;; ++i) {
    std::string next = item(i);
    if (out.size() + next.size() + 1 + close.size() > budget) break;
    if (i > 0) out.push_back(',');
    out += next;
  }
  out += close;
  return out;
}

std::string shape(std::string_view name, std::size_t budget) {
  if (name == "flat")
    return repeated("[", "]", budget, [](std::size_t) { return std::string("0"); });
  if (name == "wide") {
    return repeated("[", "]", budget, [](std::size_t) { return std::string(R"({"a":0})"); });
  }
  // The envelope takes up to three levels of the allowed depth.
  const std::size_t depth = lib::base::json::MAX_DEPTH - 4;
  if (name == "deep") {
    // As deep as allowed, with the numbers at the bottom.
    const std::string open(depth, '['), close(depth, ']');
    return repeated(open, close, budget, [](std::size_t) { return std::string("0"); });
  }
  if (name == "chains") {
    // Chains as deep as allowed, side by side.
    const std::string chain = std::string(depth, '[') + std::string(depth, ']');
    return repeated("[", "]", budget, [&](std::size_t) { return chain; });
  }
  if (name == "names") {
    return repeated("{", "}", budget, [](std::size_t i) { return fmt::format(R"("{}":0)", i); });
  }
  if (name == "repeated") {
    // Every name twice: the second half of the object repeats the first.
    std::vector<std::string> members;
    std::size_t used = 2;
    for (std::size_t i = 0;; ++i) {
      std::string member = fmt::format(R"("{}":0)", i);
      if (used + 2 * (member.size() + 1) > budget) break;
      used += 2 * (member.size() + 1);
      members.push_back(std::move(member));
    }
    std::string out = "{";
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& member : members) {
        if (out.size() > 1) out.push_back(',');
        out += member;
      }
    }
    return out + "}";
  }
  return {};
}

// A whole reply of many small valid records, or "" for a reader without one.
std::string records(std::string_view reader, std::size_t budget) {
  const std::string_view envelope_open = R"({"error":false,"msg":null,"data":[)";
  const std::string close = "]}";
  if (reader == "sessions") {
    return repeated(R"({"amount":1,"data":[)", close, budget,
                    [](std::size_t i) { return fmt::format("[{},1,8,1,null]", i); });
  }
  if (reader == "news") {
    return repeated(envelope_open, close, budget, [](std::size_t i) {
      return fmt::format(R"({{"id":{},"data":{{"en":{{"title":"t","body":"b"}}}}}})", i);
    });
  }
  if (reader == "manifest") {
    return repeated(envelope_open, close, budget,
                    [](std::size_t i) { return fmt::format(R"({{"key":"k{}"}})", i); });
  }
  if (reader == "players") {
    return repeated("[", "]", budget, [](std::size_t i) { return fmt::format("[{},1]", i); });
  }
  return {};
}

// A whole reply of one valid record whose one text fills it.
std::string text(std::string_view reader, std::size_t budget) {
  const auto filled = [&](std::string_view open, std::string_view close) {
    return std::string(open) + std::string(budget - open.size() - close.size(), 'x') +
           std::string(close);
  };
  if (reader == "news") {
    return filled(R"({"error":false,"msg":null,"data":[{"id":1,"data":{"en":{"title":")",
                  R"(","body":"b"}}}]})");
  }
  if (reader == "sessions") return filled(R"({"amount":1,"data":[[1,1,8,1,")", R"("]]})");
  if (reader == "manifest")
    return filled(R"({"error":false,"msg":null,"data":[{"key":")", R"("}]})");
  if (reader == "website") {
    return filled(
        R"({"result":{"data":{"json":{"requestId":"r","expiresAt":"e","loginUrl":"http://127.0.0.1/)",
        R"("}}}})");
  }
  if (reader == "feed") {
    return filled(R"({"version":"0.0.1","url":"http://127.0.0.1/r","signature":"s","notes":")",
                  R"("})");
  }
  return {};
}

// A number of `digits` digits in the form `form` names, or "" for none.
std::string number(std::string_view form, std::size_t digits) {
  if (form == "long_number") return std::string(digits, '1');
  if (form == "fraction") return "1." + std::string(digits, '1');
  if (form == "zeros_exp") {
    const std::string exponent = fmt::format("e-{}", digits);
    return "1" + std::string(digits - exponent.size(), '0') + exponent;
  }
  return {};
}

// A hostile whole reply, or "" for a reader or shape without one.
std::string hostile(std::string_view reader, std::string_view name, std::size_t budget) {
  const auto filling = [&](std::string_view open, std::string_view close) {
    return number(name, budget - open.size() - close.size() - 32);
  };
  if (reader == "players" && !number(name, 8).empty()) {
    constexpr std::string_view open = "[[1,", close = "]]";
    return std::string(open) + filling(open, close) + std::string(close);
  }
  if (reader == "sessions" && !number(name, 8).empty()) {
    constexpr std::string_view open = R"({"amount":1,"data":[[1,1,8,)", close = ",null]]}";
    return std::string(open) + filling(open, close) + std::string(close);
  }
  if (reader == "news" && !number(name, 8).empty()) {
    constexpr std::string_view open = R"({"error":false,"msg":null,"data":[{"id":)",
                               close = R"(,"data":{}}]})";
    return std::string(open) + filling(open, close) + std::string(close);
  }
  if (reader == "feed" && !number(name, 8).empty()) {
    constexpr std::string_view open = R"({"version":)", close = "}";
    return std::string(open) + filling(open, close) + std::string(close);
  }
  if (reader == "manifest" && name == "long_keys") {
    constexpr std::size_t KEYS = 21;
    const std::size_t each = budget / KEYS - 16;
    std::string out = R"({"error":false,"msg":null,"data":[)";
    for (std::size_t i = 0; i < KEYS; ++i) {
      if (i > 0) out.push_back(',');
      out += fmt::format(R"({{"key":"{}{}"}})", i, std::string(each, 'k'));
    }
    return out + "]}";
  }
  if (reader == "website" && name == "long_message") {
    constexpr std::string_view open = R"({"error":{"message":")", close = R"(","code":"X"}})";
    return std::string(open) + std::string(budget - open.size() - close.size(), 'm') +
           std::string(close);
  }
  return {};
}

// The news replies of one item that fill the reply in other ways, or "".
std::string news_item(std::string_view reader, std::string_view name, std::size_t budget) {
  if (reader != "news") return {};
  const std::string_view open = R"({"error":false,"msg":null,"data":[{"id":1,"data":)";
  const std::string_view close = "}]}";
  const auto filled = [&](std::string_view before, std::string_view piece, std::string_view after) {
    std::string out = std::string(open) + std::string(before);
    const std::size_t end = budget - close.size() - after.size();
    while (out.size() + piece.size() <= end) out += piece;
    return out + std::string(after) + std::string(close);
  };
  if (name == "huge_body") return filled(R"({"en":{"title":"t","body":")", "x", R"("}})");
  if (name == "escaped_title")
    return filled(R"({"en":{"title":")", R"(\u00e9\")", R"(","body":"b"}})");
  if (name == "languages") {
    return repeated(
        std::string(open) + "{", std::string("}") + std::string(close), budget,
        [](std::size_t i) { return fmt::format(R"("l{}":{{"title":"t","body":"b"}})", i); });
  }
  return {};
}

// "read", or "refused" with the length of the error text the reader gives.
std::string outcome(const auto& result) {
  if (result) return "read";
  const auto& error = result.error();
  std::size_t bytes = 0;
  if constexpr (requires { error.size(); }) {
    bytes = error.size();
  } else if constexpr (requires { error.text(); }) {
    bytes = error.text().size();
  } else {
    bytes = error.display_text().size();
  }
  return fmt::format("refused({}B)", bytes);
}

std::string read_with(std::string_view reader, const std::string& body) {
  if (reader == "manifest") return outcome(lib::launcher_api_client::read_manifest_reply(body));
  if (reader == "news") return outcome(lib::launcher_api_client::read_news_reply(body));
  if (reader == "players") {
    auto parsed = lib::base::json::check(body);
    if (!parsed) return outcome(parsed);
    return outcome(lib::kv_api_client::read_player_counts(*parsed));
  }
  if (reader == "sessions") {
    auto parsed = lib::base::json::check(body);
    if (!parsed) return outcome(parsed);
    // As the command does: every session is read, the first 500 go into the
    // page's form, which the answer writes out.
    auto sessions = lib::kv_api_client::read_sessions_reply(*parsed, 500);
    if (!sessions) return outcome(sessions);
    const std::string answer =
        lib::base::json::write(lib::kv_api_client::to_json(std::move(sessions->sessions)));
    return answer.empty() ? "refused" : "read";
  }
  if (reader == "website") {
    namespace trpc = lib::website_trpc_client;
    const trpc::RecordReader<trpc::StartLoginOutput> read = [](const lib::base::json::Node& value) {
      return trpc::read_start_login_output(value);
    };
    return outcome(trpc::decode_trpc_response(200, body, read));
  }
  return "unknown reader";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: kv-bench-json make READER SHAPE | read READER FILE\n";
    return 2;
  }
  const std::string_view mode = argv[1];
  const std::string_view reader = argv[2];
  if (mode == "make") {
    const std::string_view name = argv[3];
    const std::size_t cap = lib::base::http::DEFAULT_MAX_BODY_BYTES - 1024;
    std::string reply = name == "records" ? records(reader, cap)
                        : name == "text"  ? text(reader, cap)
                                          : news_item(reader, name, cap);
    if (reply.empty()) reply = hostile(reader, name, cap);
    if (!reply.empty()) {
      std::cout << reply;
      return 0;
    }
    if (name == "records" || name == "text") return 3;  // no such reply for this reader
    auto [open, close] = envelope(reader);
    const std::string value = shape(name, cap - open.size() - close.size());
    if (value.empty()) return 3;  // no such shape
    std::cout << open << value << close;
    return 0;
  }
  // Read straight into one string, as a reply body arrives.
  std::ifstream in(argv[3], std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  if (!in || size < 0) {
    std::cerr << "kv-bench-json: cannot read " << argv[3] << "\n";
    return 1;
  }
  std::string body(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  in.read(body.data(), static_cast<std::streamsize>(body.size()));
  const std::string result = read_with(reader, body);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::cout << fmt::format("{:.2f} s {:.0f} MB {}\n", cpu, usage.ru_maxrss / 1024.0, result);
  return 0;
}
