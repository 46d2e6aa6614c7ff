#include "self_update/updater.hpp"

#include <cstdlib>
#include <chrono>
#include <exception>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "build_config.hpp"
#include "base/http/client.hpp"
#include "base/semver.hpp"
#include "base/text/ascii.hpp"
#include "launcher/app_handle.hpp"
#include "self_update/update_activity.hpp"

#ifndef _WIN32
#include <fcntl.h>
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
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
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
  return text::starts_with_ignoring_ascii_case(url, "http://") || text::starts_with_ignoring_ascii_case(url, "https://");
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
    return std::unexpected(fmt::format("The update feed's answer is not a valid release: {}", e.what()));
  }
  release.current_version = current;
  auto offered = semver::parse(release.version);
  auto running = semver::parse(current);
  if (!offered) {
    return std::unexpected(fmt::format("The update feed's release version is not a semantic version: {}",
                                       release.version));
  }
  if (!running) return std::unexpected(fmt::format("The running version is not a semantic version: {}", current));
  if (semver::compare(*offered, *running) <= 0) return std::nullopt;
  if (!http_address(release.url)) {
    return std::unexpected(fmt::format("The release address does not use http or https: {}", release.url));
  }
  auto text = signature_text(signature);
  if (!text) return std::unexpected(text.error());
  release.signature = std::move(*text);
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
    if (ec) return std::unexpected(fmt::format("Could not find the running executable: {}", ec.message()));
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
    return std::unexpected(fmt::format("The executable to replace is not a file: {}", target.string()));
  }
  return target;
}

}  // namespace

Settings build_settings(std::string_view origin) {
  Settings s;
  std::string base(origin);
  while (base.ends_with('/')) base.pop_back();
  s.endpoints.push_back(base + std::string(ENDPOINT_PATH_TEMPLATE));
  s.pubkey = build_config::RELEASE_FEED_PUBKEY;
  return s;
}

Settings build_settings() { return build_settings(build_config::UPDATE_SERVICE_ORIGIN); }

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
  for (auto [name, value] : {std::pair{std::string_view("target"), target}, {"arch", arch},
                             {"current_version", version}}) {
    replace_all(endpoint, fmt::format("{{{{{}}}}}", name), value);
    replace_all(endpoint, fmt::format("%7B%7B{}%7D%7D", name), value);
    replace_all(endpoint, fmt::format("%7b%7b{}%7d%7d", name), value);
  }
  return endpoint;
}

std::expected<Updater, std::string> updater(const kv_launcher_lib::launcher::AppHandle&) {
  auto settings = current_settings();
  if (settings.endpoints.empty()) return std::unexpected(std::string("No update endpoint is configured"));
  auto key = minisign::parse_public_key_setting(settings.pubkey);
  if (!key) return std::unexpected(fmt::format("The update public key is not valid: {}", key.error()));
  Updater u;
  u.current_version_ = build_config::APP_VERSION;
  for (auto& e : settings.endpoints) u.endpoints_.push_back(fill_endpoint(e, TARGET, ARCH, u.current_version_));
  u.key_ = *key;
  u.install_target_ = settings.install_target;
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
      failure = fmt::format("The update feed answered with status: {}", http::status_text(response->status));
      continue;
    }
    return read_release(response->body, current_version_);
  }
  return std::unexpected(failure);
}

std::expected<void, std::string> Updater::download_and_install(const Release& release,
                                                               const ChunkCallback& on_chunk,
                                                               const FinishCallback& on_finish) const {
  if (!http_address(release.url)) {
    return std::unexpected(fmt::format("The release address does not use http or https: {}", release.url));
  }
  http::RequestOptions options;
  options.headers = {{"Accept", "application/octet-stream"}, {"User-Agent", user_agent()}};
  options.connect_timeout = std::chrono::seconds(10);
  options.low_speed_timeout = std::chrono::seconds(30);

  std::string bytes;
  std::optional<std::uint64_t> total;
  std::exception_ptr callback_failure;
  http::StreamHandlers handlers;
  handlers.on_response = [&](long status, std::optional<std::uint64_t> length) {
    total = length;
    return status >= 200 && status <= 299;
  };
  // Exceptions must not unwind through the HTTP library's C frames.
  handlers.on_data = [&](const char* data, std::size_t size) {
    try {
      bytes.append(data, size);
      if (on_chunk) on_chunk(size, total);
      return true;
    } catch (...) {
      callback_failure = std::current_exception();
      return false;
    }
  };
  auto status = http::stream(release.url, options, handlers);
  if (callback_failure) std::rethrow_exception(callback_failure);
  if (!status) return std::unexpected(fmt::format("Download request failed: {}", status.error()));
  if (*status < 200 || *status > 299) {
    return std::unexpected(fmt::format("Download request failed with status: {}", http::status_text(*status)));
  }
  if (on_finish) on_finish();

  std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  if (auto verified = minisign::verify(key_, release.signature, data); !verified) {
    return std::unexpected(fmt::format("The release signature could not be verified: {}", verified.error()));
  }

  auto target = resolve_install_target(install_target_);
  if (!target) return std::unexpected(target.error());
  return replace_file_atomically(*target, data);
}

std::expected<void, std::string> replace_file_atomically(const fs::path& target,
                                                         std::span<const std::uint8_t> bytes) {
#ifdef _WIN32
  (void)target;
  (void)bytes;
  return std::unexpected(std::string("Installing a release is not supported on this platform"));
#else
  auto fail = [](std::string_view what, int err) {
    return std::unexpected(fmt::format("Could not install the release: {}: {}", what, std::strerror(err)));
  };
  struct stat old_stat {};
  if (::stat(target.c_str(), &old_stat) != 0) return fail("reading the executable's mode", errno);

  // Same folder, so the rename stays on one file system and is atomic.
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail("creating the new file", errno);
  auto abandon = [&](std::string_view what) {
    int err = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return fail(what, err);
  };

  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("writing the new file");
    }
    written += static_cast<std::size_t>(n);
  }
  // Everyone who may read the old executable may run the new one.
  mode_t mode = (old_stat.st_mode & 0777) | S_IXUSR;
  if (old_stat.st_mode & S_IRGRP) mode |= S_IXGRP;
  if (old_stat.st_mode & S_IROTH) mode |= S_IXOTH;
  if (::fchmod(fd, mode) != 0) return abandon("making the new file executable");
  if (::fsync(fd) != 0) return abandon("flushing the new file");
  if (::close(fd) != 0) {
    fd = -1;
    return abandon("closing the new file");
  }
  fd = -1;
  if (::rename(temp.c_str(), target.c_str()) != 0) return abandon("replacing the executable");

  // The rename itself must survive a crash too.
  int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
#endif
}

void restart(kv_launcher_lib::launcher::AppHandle& app) {
  auto hold = GameUpdateActivity::wait_until_idle();
  app.restart();
  std::abort();  // a shell whose restart came back has left nothing sound to continue with
}

}  // namespace kv_shell_updater
