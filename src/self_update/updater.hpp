#pragma once
// The shell's self-update facility: asks the release feed of the update service
// for a newer launcher, downloads it, checks its minisign signature against the
// configured key, replaces the launcher's executable and restarts it.
//
// Feed protocol. The updater sends GET <endpoint> with Accept "application/json",
// where the endpoint is the configured template with {{target}} ("linux" or
// "windows"), {{arch}} ("x86_64") and {{current_version}} (the running version)
// filled in, literally or with percent-encoded braces. The feed answers:
//   204 No Content  no release for this target, architecture and version;
//   200 OK          a JSON object describing the latest release:
//       {
//         "version":   "1.0.5",                 semantic version, an optional leading "v"
//         "url":       "https://.../kv-launcher", the release file (http or https)
//         "signature": "untrusted comment: ...\n...", the release file's .minisig text,
//                                              or the Base64 of that text
//         "notes":     "..." or null,           optional
//         "pub_date":  "2024-05-01T12:00:00Z" or null  optional, RFC 3339
//       }
//   anything else   the check fails.
// A release is offered only when its version is newer than the running one by
// semantic-version precedence; an equal or older one counts as no release.
// On Linux the release file is the new launcher executable itself.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "self_update/minisign.hpp"

namespace kv_launcher_lib::self_update {

inline constexpr std::string_view ENDPOINT_PATH_TEMPLATE =
    "/launcher/updates/{{target}}/{{arch}}/{{current_version}}";

inline constexpr std::uint64_t DEFAULT_MAX_RELEASE_BYTES = 256ull * 1024 * 1024;

// The "updater" settings of the application configuration.
struct Settings {
  std::vector<std::string> endpoints;  // address templates, asked in order
  std::string pubkey;                  // Base64 of a minisign public-key file
  std::string windows_install_mode = "passive";
  // The file an install replaces; empty means the running executable.
  std::filesystem::path install_target;
  // A release larger than this is refused while it downloads.
  std::uint64_t max_release_bytes = DEFAULT_MAX_RELEASE_BYTES;
};

// The build's settings, with the feed served by `origin` (scheme://host[:port]).
Settings build_settings(std::string_view origin);
Settings build_settings();  // the build's update-service origin

struct Release {
  std::string version;
  std::string current_version;
  std::string url;
  std::string signature;  // the .minisig text
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
};

// (length of the chunk, total length when the server stated one)
using ChunkCallback = std::function<void(std::size_t, std::optional<std::uint64_t>)>;
using FinishCallback = std::function<void()>;

class Updater {
 public:
  // A newer release, none, or the error's display text.
  std::expected<std::optional<Release>, std::string> check() const;

  // Downloads the release into an owner-only file beside the executable,
  // verifies its signature there and only then renames it over the executable.
  // Result: the path of the installed executable, the one to restart.
  std::expected<std::filesystem::path, std::string> download_and_install(
      const Release& release, const ChunkCallback& on_chunk, const FinishCallback& on_finish) const;

 private:
  friend std::expected<Updater, std::string> updater(const Settings& settings);
  std::vector<std::string> endpoints_;  // filled in
  minisign::PublicKey key_;
  std::string current_version_;
  std::filesystem::path install_target_;
  std::uint64_t max_release_bytes_ = DEFAULT_MAX_RELEASE_BYTES;
};

// The updater for the running application, built from `settings`.
std::expected<Updater, std::string> updater(const Settings& settings);

// The template with {{target}}, {{arch}} and {{current_version}} replaced.
std::string fill_endpoint(std::string endpoint, std::string_view target, std::string_view arch,
                          std::string_view version);

}  // namespace kv_launcher_lib::self_update
