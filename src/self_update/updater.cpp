/*
 * Asks the configured feeds for a newer launcher and installs the one the caller chooses.
 * updater() checks the settings and fills in the endpoint templates, check() turns a feed's answer
 * into a Release, and download_and_install() streams that release into a temporary file beside the
 * executable, verifies it and renames it into place. Failures travel as display texts, while an
 * exception from a progress callback reaches the caller as it was thrown. Until the final rename
 * the old executable is untouched, and the temporary file is removed on each earlier exit.
 */
#include "self_update/updater.hpp"

#include <chrono>
#include <exception>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "base/http/client.hpp"
#include "base/json/read.hpp"
#include "base/semver.hpp"
#include "base/text/ascii.hpp"
#include "base/text/excerpt.hpp"
#include "base/text/os_error.hpp"
#include "base/try.hpp"
#include "build_config.hpp"
#include "platform/file.hpp"

namespace kv_launcher_lib::self_update {
namespace {

namespace fs = std::filesystem;
namespace platform = kv_launcher_lib::platform;
namespace http = kv_launcher_lib::base::http;
namespace build_config = kv_launcher_lib::build_config;
namespace semver = kv_launcher_lib::base::semver;
namespace text = kv_launcher_lib::base::text;

#ifdef _WIN32
constexpr std::string_view TARGET = "windows";
#else
constexpr std::string_view TARGET = "linux";
#endif
constexpr std::string_view ARCH = "x86_64";

std::string user_agent() {
  return fmt::format("{}/{} (self-update)", build_config::PACKAGE_NAME, build_config::APP_VERSION);
}

// The search goes on behind the inserted value, so a value that itself contains `from` is not
// replaced again and the loop ends. `from` must not be empty.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

// --- the feed's answer -------------------------------------------------------

std::optional<std::string> optional_text(const kv_launcher_lib::base::json::Node& object,
                                         const char* key) {
  auto value = object.member(key);
  // A missing member and a null one mean the same. A member of another type throws, which
  // read_release turns into its error text.
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) throw std::invalid_argument(fmt::format("\"{}\" is not a text", key));
  return value->text();
}

std::string required_text(const kv_launcher_lib::base::json::Node& object, const char* key) {
  auto value = optional_text(object, key);
  if (!value) throw std::invalid_argument(fmt::format("\"{}\" is missing", key));
  return *value;
}

bool http_address(std::string_view url) {
  return text::starts_with_ignoring_ascii_case(url, "http://") ||
         text::starts_with_ignoring_ascii_case(url, "https://");
}

// Either the .minisig text itself or its Base64.
std::expected<std::string, std::string> signature_text(const std::string& field) {
  // The plain form is recognised by its first words, so only other text goes through the Base64
  // decoder.
  if (field.starts_with("untrusted comment:")) return field;
  auto decoded = minisign::decode_base64(field);
  if (!decoded || !decoded->starts_with("untrusted comment:")) {
    return std::unexpected(std::string("the release signature is not a minisign signature"));
  }
  return *decoded;
}

// Gives a release only when it is newer than `current`. The version is compared before the address
// and the signature's form are looked at, so an old release with a bad address counts as no
// release and not as an error.
std::expected<std::optional<Release>, std::string> read_release(const std::string& body,
                                                                const std::string& current) {
  Release release;
  std::string signature;
  // Parse errors, missing members and wrong types all arrive here as exceptions and leave as one
  // kind of message.
  try {
    auto document = kv_launcher_lib::base::json::check(body);
    if (!document) throw std::invalid_argument(document.error());
    const kv_launcher_lib::base::json::Node& json = *document;
    if (!json.is_object()) throw std::invalid_argument("the answer is not an object");
    release.version = required_text(json, "version");
    release.url = required_text(json, "url");
    signature = required_text(json, "signature");
    release.notes = optional_text(json, "notes");
    release.pub_date = optional_text(json, "pub_date");
  } catch (const std::exception& e) {
    return std::unexpected(
        fmt::format("The update feed's answer is not a valid release: {}", e.what()));
  }
  release.current_version = current;
  auto offered = semver::parse(release.version);
  auto running = semver::parse(current);
  if (!offered) {
    return std::unexpected(
        fmt::format("The update feed's release version is not a semantic version: {}",
                    kv_launcher_lib::base::text::excerpt(release.version)));
  }
  if (!running)
    return std::unexpected(
        fmt::format("The running version is not a semantic version: {}", current));
  // With 1.0.5 running, an offered 1.0.5, 1.0.4 or 1.0.5-rc.1 ends here as no release, while
  // 1.0.10 goes on because the parts compare as numbers.
  if (semver::compare(*offered, *running) <= 0) return std::nullopt;
  if (!http_address(release.url)) {
    return std::unexpected(fmt::format("The release address does not use http or https: {}",
                                       kv_launcher_lib::base::text::excerpt(release.url)));
  }
  // Stored as plain .minisig text whichever form the feed used, since minisign::verify takes only
  // that form.
  release.signature = TRY(signature_text(signature));
  return release;
}

// --- installing --------------------------------------------------------------

std::expected<fs::path, std::string> resolve_install_target(const fs::path& configured_target) {
  std::error_code ec;
  fs::path target;
  if (configured_target.empty()) {
#ifdef _WIN32
    return std::unexpected(std::string("Installing a release is not supported on this platform"));
#else
    // On Linux this link leads to the file the process was started from, whatever name or search
    // path was used to start it.
    target = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
      return std::unexpected(
          fmt::format("Could not find the running executable: {}", ec.message()));
    // The running file was replaced or removed since start: there is nothing sound to replace.
    if (target.native().ends_with(" (deleted)")) {
      return std::unexpected(std::string("Could not find the running executable: it was removed"));
    }
#endif
  } else {
    // Resolves symbolic links, so the later rename replaces the real file and not a link to it. It
    // fails when the path does not exist.
    target = fs::canonical(configured_target, ec);
    if (ec) {
      return std::unexpected(fmt::format("Could not find the executable to replace ({}): {}",
                                         configured_target.string(), ec.message()));
    }
  }
  // An error while looking also gives false and ends in the same message.
  if (!fs::is_regular_file(target, ec)) {
    return std::unexpected(
        fmt::format("The executable to replace is not a file: {}", target.string()));
  }
  return target;
}

// Returns the bare std::unexpected, so functions with different result types can pass it on.
std::unexpected<std::string> install_failure(std::string_view what, const std::error_code& err) {
  return std::unexpected(fmt::format("Could not install the release: {}: {}", what,
                                     kv_launcher_lib::base::text::os_error_text(err)));
}

// The downloaded release, kept in an owner-only file beside the executable so
// that it never sits in memory and the final rename stays on one file system.
class ReleaseFile {
 public:
  static std::expected<ReleaseFile, std::string> create_beside(const fs::path& target) {
    auto created = platform::create_unique_beside(target);
    if (!created) return install_failure("creating the new file", created.error());
    // From here on the object owns both the descriptor and the name, and its destructor cleans up.
    return ReleaseFile(std::move(created->first), std::move(created->second));
  }
  // The source's path is emptied explicitly, because its destructor would otherwise delete the
  // file that the new object now owns.
  ReleaseFile(ReleaseFile&& o) noexcept
      : fd_(std::move(o.fd_)), path_(std::exchange(o.path_, {})), size_(o.size_) {}
  ReleaseFile& operator=(ReleaseFile&&) = delete;
  ~ReleaseFile() {
    fd_.reset();
    // A path that is still set means the file was not installed, so a failed download, check or
    // install leaves nothing behind.
    if (!path_.empty()) platform::remove_file(path_);
  }

  std::expected<void, std::string> append(const char* data, std::size_t size) {
    if (auto w = platform::write_all(fd_, std::string_view(data, size)); !w) {
      return std::unexpected(fmt::format("writing the release file: {}",
                                         kv_launcher_lib::base::text::os_error_text(w.error())));
    }
    // Counted only after a complete write, as with_contents maps exactly this many bytes.
    size_ += size;
    return {};
  }

  // Hands the file's bytes to `use` from a read-only mapping.
  std::expected<void, std::string> with_contents(
      const std::function<std::expected<void, std::string>(std::span<const std::uint8_t>)>& use)
      const {
    auto mapped = platform::MappedFile::map(fd_, static_cast<std::size_t>(size_));
    if (!mapped) {
      return std::unexpected(
          fmt::format("reading the release file: {}",
                      kv_launcher_lib::base::text::os_error_text(mapped.error())));
    }
    // The span is valid only during this call, since the mapping ends with the function.
    return use(mapped->bytes());
  }

  std::expected<void, std::string> install_over(const fs::path& target) {
    auto old = platform::path_info(target, true);
    if (!old) return install_failure("reading the executable's mode", old.error());
    // Everyone who may read the old executable may run the new one.
    unsigned mode = (old->permissions & 0777) | 0100;
    if (old->permissions & 0040) mode |= 0010;
    if (old->permissions & 0004) mode |= 0001;
    if (auto r = platform::set_permissions(fd_, mode); !r) {
      return install_failure("making the new file executable", r.error());
    }
    // The contents must reach the disk before the rename does, or a crash could leave the
    // executable's name on an incomplete file.
    if (auto r = platform::sync(fd_); !r)
      return install_failure("flushing the new file", r.error());
    // Closing can still report a write error, and Linux can refuse to start a file that is open
    // for writing, so this comes before the rename and the restart.
    if (auto err = fd_.close_checked()) return install_failure("closing the new file", err);
    // The rename swaps the name in one step: whoever opens the target gets the old file or the new
    // one, never a mixture. If it fails, path_ stays set and the destructor removes the new file.
    if (auto r = platform::rename_replace(path_, target); !r) {
      return install_failure("replacing the executable", r.error());
    }
    // The temporary name no longer exists, so the destructor has nothing left to remove.
    path_.clear();
    // The rename itself must survive a crash too.
    (void)platform::sync_dir(target.parent_path());
    return {};
  }

 private:
  ReleaseFile(platform::UniqueFd fd, fs::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  platform::UniqueFd fd_;
  fs::path path_;
  std::uint64_t size_ = 0;
};

}  // namespace

Settings build_settings(std::string_view origin) {
  Settings s;
  std::string base(origin);
  while (base.ends_with('/')) base.pop_back();
  // The template starts with its own slash, which is why those at the end of the origin were taken
  // off.
  s.endpoints.push_back(base + std::string(ENDPOINT_PATH_TEMPLATE));
  s.pubkey = build_config::RELEASE_FEED_PUBKEY;
  return s;
}

Settings build_settings() {
  return build_settings(build_config::UPDATE_SERVICE_ORIGIN);
}

std::string fill_endpoint(std::string endpoint, std::string_view target, std::string_view arch,
                          std::string_view version) {
  for (auto [name, value] : {std::pair{std::string_view("target"), target},
                             {"arch", arch},
                             {"current_version", version}}) {
    // In a format string a doubled brace prints one brace, so this yields "{{target}}" for the
    // name "target".
    replace_all(endpoint, fmt::format("{{{{{}}}}}", name), value);
    // The same placeholder with percent-encoded braces, in upper-case hex here and lower-case
    // below; a mix of both is not matched. The values go in as they are, without any encoding.
    replace_all(endpoint, fmt::format("%7B%7B{}%7D%7D", name), value);
    replace_all(endpoint, fmt::format("%7b%7b{}%7d%7d", name), value);
  }
  return endpoint;
}

std::expected<Updater, std::string> updater(const Settings& settings) {
  if (settings.endpoints.empty())
    return std::unexpected(std::string("No update endpoint is configured"));
  // The key is parsed up front, so a bad setting shows before a request is sent.
  auto key = minisign::parse_public_key_setting(settings.pubkey);
  if (!key)
    return std::unexpected(fmt::format("The update public key is not valid: {}", key.error()));
  Updater u;
  u.current_version_ = build_config::APP_VERSION;
  for (auto& e : settings.endpoints)
    u.endpoints_.push_back(fill_endpoint(e, TARGET, ARCH, u.current_version_));
  u.key_ = *key;
  u.install_target_ = settings.install_target;
  u.max_release_bytes_ = settings.max_release_bytes;
  return u;
}

// Asks the endpoints in order until one answers with 204 or another 2xx status. That answer is
// final even if its body turns out invalid; only a failed request or another status leads to the
// next endpoint.
std::expected<std::optional<Release>, std::string> Updater::check() const {
  // Holds the latest failure only. It is set whenever the loop runs out, because updater() refuses
  // an empty endpoint list.
  std::string failure;
  for (const auto& url : endpoints_) {
    http::RequestOptions options;
    options.headers = {{"Accept", "application/json"}, {"User-Agent", user_agent()}};
    options.connect_timeout = std::chrono::seconds(10);
    options.timeout = http::SERVICE_CALL_DEADLINE;
    auto response = http::request(url, options);
    if (!response) {
      failure = fmt::format("The update feed could not be reached: {}", response.error());
      continue;
    }
    if (response->status == 204) return std::nullopt;
    if (response->status < 200 || response->status > 299) {
      failure = fmt::format("The update feed answered with status: {}",
                            http::status_text(response->status));
      continue;
    }
    return read_release(response->body, current_version_);
  }
  return std::unexpected(failure);
}

std::expected<fs::path, std::string> Updater::download_and_install(
    const Release& release, const ChunkCallback& on_chunk, const FinishCallback& on_finish) const {
  // Tested again because the Release comes from the caller and need not be one that check()
  // returned.
  if (!http_address(release.url)) {
    return std::unexpected(fmt::format("The release address does not use http or https: {}",
                                       kv_launcher_lib::base::text::excerpt(release.url)));
  }
  // Resolved before anything is replaced: afterwards the running image names the old file.
  const fs::path target = TRY(resolve_install_target(install_target_));
  // Created before the request, so a folder that cannot be written to is reported without
  // downloading anything.
  auto file = TRY(ReleaseFile::create_beside(target));

  http::RequestOptions options;
  options.headers = {{"Accept", "application/octet-stream"}, {"User-Agent", user_agent()}};
  options.connect_timeout = std::chrono::seconds(10);
  // Unlike check(), this sets no deadline for the whole call, as a large release may take long on
  // a slow line; the limit is on slow transfer instead.
  options.low_speed_timeout = std::chrono::seconds(30);

  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  std::optional<std::string> refusal;
  std::exception_ptr callback_failure;
  http::StreamHandlers handlers;
  // Keeps the stated length for the size check and the progress callback, and accepts only 2xx, so
  // an error page is not taken for the release.
  handlers.on_response = [&](long status, std::optional<std::uint64_t> length) {
    total = length;
    return status >= 200 && status <= 299;
  };
  // Exceptions must not unwind through the HTTP library's C frames.
  handlers.on_data = [&](const char* data, std::size_t size) {
    try {
      // The chunk is counted before it is written, so the file cannot grow past the limit. With
      // the default of 268435456 bytes, exactly that many pass and one more is refused. A stated
      // length above the limit is refused at the first chunk.
      received += size;
      if (received > max_release_bytes_ || (total && *total > max_release_bytes_)) {
        refusal = fmt::format("The release is larger than {} bytes", max_release_bytes_);
        return false;
      }
      if (auto written = file.append(data, size); !written) {
        refusal = written.error();
        return false;
      }
      if (on_chunk) on_chunk(size, total);
      return true;
    } catch (...) {
      // Kept here and thrown again once the HTTP call has returned.
      callback_failure = std::current_exception();
      return false;
    }
  };
  auto status = http::stream(release.url, options, handlers);
  // The order of these tests matters: stopping the transfer from on_data can also show up as a
  // failed request, so the real cause has to be looked at first.
  if (callback_failure) std::rethrow_exception(callback_failure);
  if (refusal) return std::unexpected(fmt::format("Download request failed: {}", *refusal));
  if (!status) return std::unexpected(fmt::format("Download request failed: {}", status.error()));
  if (*status < 200 || *status > 299) {
    return std::unexpected(
        fmt::format("Download request failed with status: {}", http::status_text(*status)));
  }
  // Reports the end of the download only; verification and installation are still to come.
  if (on_finish) on_finish();

  // Maps the file through the descriptor it was written with instead of opening it again by name,
  // so the check covers the bytes just received.
  auto verified = file.with_contents([&](std::span<const std::uint8_t> data) {
    return minisign::verify(key_, release.signature, data);
  });
  if (!verified)
    return std::unexpected(
        fmt::format("The release signature could not be verified: {}", verified.error()));
  // Must stay behind the signature check, as this is the first step that changes the installed
  // executable.
  TRY(file.install_over(target));
  return target;
}

}  // namespace kv_launcher_lib::self_update
