#include "self_update/updater.hpp"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/http/client.hpp"
#include "base/semver.hpp"
#include "base/text/ascii.hpp"
#include "base/try.hpp"
#include "build_config.hpp"
#include "launcher/app_handle.hpp"
#include "self_update/update_activity.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace kv_shell_updater {
namespace {

namespace fs = std::filesystem;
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

struct Configured {
  std::mutex mutex;
  std::optional<Settings> settings;
};

Configured& configured() {
  static Configured c;
  return c;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

// --- the feed's answer -------------------------------------------------------

std::optional<std::string> optional_text(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::invalid_argument(fmt::format("\"{}\" is not a text", key));
  return it->get<std::string>();
}

std::string required_text(const nlohmann::json& object, const char* key) {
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
  if (field.starts_with("untrusted comment:")) return field;
  auto decoded = minisign::decode_base64(field);
  if (!decoded || !decoded->starts_with("untrusted comment:")) {
    return std::unexpected(std::string("the release signature is not a minisign signature"));
  }
  return *decoded;
}

std::expected<std::optional<Release>, std::string> read_release(const std::string& body,
                                                                const std::string& current) {
  Release release;
  std::string signature;
  try {
    auto json = nlohmann::json::parse(body);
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
    return std::unexpected(fmt::format(
        "The update feed's release version is not a semantic version: {}", release.version));
  }
  if (!running)
    return std::unexpected(
        fmt::format("The running version is not a semantic version: {}", current));
  if (semver::compare(*offered, *running) <= 0) return std::nullopt;
  if (!http_address(release.url)) {
    return std::unexpected(
        fmt::format("The release address does not use http or https: {}", release.url));
  }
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
    target = fs::canonical(configured_target, ec);
    if (ec) {
      return std::unexpected(fmt::format("Could not find the executable to replace ({}): {}",
                                         configured_target.string(), ec.message()));
    }
  }
  if (!fs::is_regular_file(target, ec)) {
    return std::unexpected(
        fmt::format("The executable to replace is not a file: {}", target.string()));
  }
  return target;
}

#ifndef _WIN32
std::unexpected<std::string> install_failure(std::string_view what, int err) {
  return std::unexpected(
      fmt::format("Could not install the release: {}: {}", what, std::strerror(err)));
}

// The downloaded release, kept in an owner-only file beside the executable so
// that it never sits in memory and the final rename stays on one file system.
class ReleaseFile {
 public:
  static std::expected<ReleaseFile, std::string> create_beside(const fs::path& target) {
    ReleaseFile f;
    f.path_ =
        (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
    f.fd_ = ::mkostemp(f.path_.data(), O_CLOEXEC);  // mode 0600
    if (f.fd_ < 0) {
      f.path_.clear();
      return install_failure("creating the new file", errno);
    }
    return f;
  }
  ReleaseFile(ReleaseFile&& o) noexcept
      : path_(std::exchange(o.path_, {})), fd_(std::exchange(o.fd_, -1)), size_(o.size_) {}
  ReleaseFile& operator=(ReleaseFile&&) = delete;
  ~ReleaseFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  std::expected<void, std::string> append(const char* data, std::size_t size) {
    while (size > 0) {
      ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(fmt::format("writing the release file: {}", std::strerror(errno)));
      }
      data += n;
      size -= static_cast<std::size_t>(n);
      size_ += static_cast<std::uint64_t>(n);
    }
    return {};
  }

  // Hands the file's bytes to `use` from a read-only mapping.
  std::expected<void, std::string> with_contents(
      const std::function<std::expected<void, std::string>(std::span<const std::uint8_t>)>& use)
      const {
    if (size_ == 0) return use({});
    void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (map == MAP_FAILED)
      return std::unexpected(fmt::format("reading the release file: {}", std::strerror(errno)));
    auto result = use({static_cast<const std::uint8_t*>(map), static_cast<std::size_t>(size_)});
    ::munmap(map, size_);
    return result;
  }

  std::expected<void, std::string> install_over(const fs::path& target) {
    struct stat old_stat {};
    if (::stat(target.c_str(), &old_stat) != 0)
      return install_failure("reading the executable's mode", errno);
    // Everyone who may read the old executable may run the new one.
    mode_t mode = (old_stat.st_mode & 0777) | S_IXUSR;
    if (old_stat.st_mode & S_IRGRP) mode |= S_IXGRP;
    if (old_stat.st_mode & S_IROTH) mode |= S_IXOTH;
    if (::fchmod(fd_, mode) != 0) return install_failure("making the new file executable", errno);
    if (::fsync(fd_) != 0) return install_failure("flushing the new file", errno);
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return install_failure("closing the new file", errno);
    if (::rename(path_.c_str(), target.c_str()) != 0)
      return install_failure("replacing the executable", errno);
    path_.clear();
    // The rename itself must survive a crash too.
    int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return {};
  }

 private:
  ReleaseFile() = default;
  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};
#endif

}  // namespace

Settings build_settings(std::string_view origin) {
  Settings s;
  std::string base(origin);
  while (base.ends_with('/')) base.pop_back();
  s.endpoints.push_back(base + std::string(ENDPOINT_PATH_TEMPLATE));
  s.pubkey = build_config::RELEASE_FEED_PUBKEY;
  return s;
}

Settings build_settings() {
  return build_settings(build_config::UPDATE_SERVICE_ORIGIN);
}

void configure(Settings settings) {
  auto& c = configured();
  std::lock_guard lock(c.mutex);
  c.settings = std::move(settings);
}

Settings current_settings() {
  auto& c = configured();
  std::lock_guard lock(c.mutex);
  if (!c.settings) c.settings = build_settings();
  return *c.settings;
}

std::string fill_endpoint(std::string endpoint, std::string_view target, std::string_view arch,
                          std::string_view version) {
  for (auto [name, value] : {std::pair{std::string_view("target"), target},
                             {"arch", arch},
                             {"current_version", version}}) {
    replace_all(endpoint, fmt::format("{{{{{}}}}}", name), value);
    replace_all(endpoint, fmt::format("%7B%7B{}%7D%7D", name), value);
    replace_all(endpoint, fmt::format("%7b%7b{}%7d%7d", name), value);
  }
  return endpoint;
}

std::expected<Updater, std::string> updater(const kv_launcher_lib::launcher::AppHandle&) {
  auto settings = current_settings();
  if (settings.endpoints.empty())
    return std::unexpected(std::string("No update endpoint is configured"));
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

std::expected<std::optional<Release>, std::string> Updater::check() const {
  std::string failure;
  for (const auto& url : endpoints_) {
    http::RequestOptions options;
    options.headers = {{"Accept", "application/json"}, {"User-Agent", user_agent()}};
    options.connect_timeout = std::chrono::seconds(10);
    options.timeout = std::chrono::seconds(30);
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
  if (!http_address(release.url)) {
    return std::unexpected(
        fmt::format("The release address does not use http or https: {}", release.url));
  }
  // Resolved before anything is replaced: afterwards the running image names the old file.
  const fs::path target = TRY(resolve_install_target(install_target_));
  auto file = TRY(ReleaseFile::create_beside(target));

  http::RequestOptions options;
  options.headers = {{"Accept", "application/octet-stream"}, {"User-Agent", user_agent()}};
  options.connect_timeout = std::chrono::seconds(10);
  options.low_speed_timeout = std::chrono::seconds(30);

  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  std::optional<std::string> refusal;
  std::exception_ptr callback_failure;
  http::StreamHandlers handlers;
  handlers.on_response = [&](long status, std::optional<std::uint64_t> length) {
    total = length;
    return status >= 200 && status <= 299;
  };
  // Exceptions must not unwind through the HTTP library's C frames.
  handlers.on_data = [&](const char* data, std::size_t size) {
    try {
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
      callback_failure = std::current_exception();
      return false;
    }
  };
  auto status = http::stream(release.url, options, handlers);
  if (callback_failure) std::rethrow_exception(callback_failure);
  if (refusal) return std::unexpected(fmt::format("Download request failed: {}", *refusal));
  if (!status) return std::unexpected(fmt::format("Download request failed: {}", status.error()));
  if (*status < 200 || *status > 299) {
    return std::unexpected(
        fmt::format("Download request failed with status: {}", http::status_text(*status)));
  }
  if (on_finish) on_finish();

  auto verified = file.with_contents([&](std::span<const std::uint8_t> data) {
    return minisign::verify(key_, release.signature, data);
  });
  if (!verified)
    return std::unexpected(
        fmt::format("The release signature could not be verified: {}", verified.error()));
  TRY(file.install_over(target));
  return target;
}

void restart(kv_launcher_lib::launcher::AppHandle& app, const fs::path& executable) {
  auto hold = GameUpdateActivity::wait_until_idle();
  app.restart(executable);
  std::abort();  // a shell whose restart came back has left nothing sound to continue with
}

}  // namespace kv_shell_updater
