#pragma once
// A hostile stand-in for all three remote services at once (update service,
// website, game services under "/api/v2"): every reply is one of the shapes a
// broken or malicious service can send to exhaust a client. The manifest can
// stay well-formed so that the launcher goes on to ask for news.
#include <httplib.h>
#include <zlib.h>

#include <cstddef>
#include <memory>
#include <string>

#include "fake_manifest.hpp"

namespace kv_test {

enum class Hostility {
  Deep,      // arrays nested `depth` levels deep, as a complete document
  Endless,   // a body that never ends
  GzipBomb,  // a gzip stream that never ends and inflates about a thousandfold
};

struct HostileOptions {
  Hostility how = Hostility::Deep;
  std::size_t depth = 200000;
  bool hostile_manifest = true;
};

namespace hostile_detail {

// Wraps the hostile part the way each service's envelope expects, so that a
// reader gets as far into it as the reply's shape allows.
inline std::string deep_document(std::size_t depth, const std::string& before,
                                 const std::string& after) {
  std::string body = before;
  body.append(depth, '[');
  body.append(depth, ']');
  return body + after;
}

// "[0,0,0,..." in pieces of 64 KiB, for as long as the client reads.
inline void serve_endless(httplib::Response& res) {
  // A content type the server library does not compress on its own.
  res.set_chunked_content_provider("application/octet-stream",
                                   [](std::size_t offset, httplib::DataSink& sink) {
                                     std::string piece;
                                     if (offset == 0) piece = "[";
                                     while (piece.size() < 64 * 1024) piece += "0,";
                                     return sink.write(piece.data(), piece.size());
                                   });
}

inline void serve_gzip_bomb(httplib::Response& res) {
  auto stream = std::make_shared<z_stream>();
  *stream = {};
  deflateInit2(stream.get(), Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  res.set_header("Content-Encoding", "gzip");
  res.set_chunked_content_provider(
      "application/octet-stream",
      [stream](std::size_t offset, httplib::DataSink& sink) {
        std::string input = offset == 0 ? "[" : "";
        while (input.size() < 1024 * 1024) input += "0,";
        std::string output(64 * 1024, '\0');
        stream->next_in = reinterpret_cast<Bytef*>(input.data());
        stream->avail_in = static_cast<uInt>(input.size());
        while (stream->avail_in > 0) {
          stream->next_out = reinterpret_cast<Bytef*>(output.data());
          stream->avail_out = static_cast<uInt>(output.size());
          deflate(stream.get(), Z_NO_FLUSH);
          std::size_t produced = output.size() - stream->avail_out;
          if (produced > 0 && !sink.write(output.data(), produced)) return false;
        }
        return true;
      },
      [stream](bool) { deflateEnd(stream.get()); });
}

}  // namespace hostile_detail

inline void serve_hostile(httplib::Server& server, const HostileOptions& options) {
  auto hostile = [options](const std::string& before, const std::string& after) {
    return [options, before, after](const httplib::Request&, httplib::Response& res) {
      switch (options.how) {
        case Hostility::Deep:
          res.set_content(hostile_detail::deep_document(options.depth, before, after),
                          "application/octet-stream");
          break;
        case Hostility::Endless: hostile_detail::serve_endless(res); break;
        case Hostility::GzipBomb: hostile_detail::serve_gzip_bomb(res); break;
      }
    };
  };
  auto envelope = hostile(R"({"error":false,"msg":null,"data":)", "}");
  if (options.hostile_manifest) {
    server.Get("/manifest", envelope);
  } else {
    server.Get("/manifest", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(fake_manifest_reply(), "application/json");
    });
  }
  server.Get(R"(/titles/[^/]+/news)", envelope);
  server.Get(R"(/launcher/updates/.*)",
             [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  auto trpc = hostile(R"({"result":{"data":{"json":)", "}}}");
  server.Get(R"(/api/trpc/.*)", trpc);
  server.Post(R"(/api/trpc/.*)", trpc);
  server.Get(R"(/api/v2/data/players_count)", hostile("", ""));
  server.Get(R"(/api/v2/titles/[^/]+/sessions)", hostile(R"({"amount":1,"data":)", "}"));
}

}  // namespace kv_test
