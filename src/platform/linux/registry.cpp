#include "platform/registry.hpp"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <span>
#include <sstream>
#include <utility>
#include <vector>

#include "base/text/ascii.hpp"
#include "base/text/case_fold.hpp"
#include "base/text/charset.hpp"
#include "base/text/hex.hpp"
#include "base/text/utf8.hpp"
#include "platform/file.hpp"
#include "platform/known_folders.hpp"
#include "platform/linux/wine.hpp"
#include "platform/process.hpp"

namespace kv_launcher_lib::platform {
namespace {

constexpr unsigned REG_SZ = 1;
constexpr unsigned REG_EXPAND_SZ = 2;
constexpr unsigned REG_BINARY = 3;
constexpr unsigned REG_DWORD = 4;
constexpr unsigned REG_MULTI_SZ = 7;

// Turns UTF-16 code units into UTF-8, pairing surrogates; a lone one becomes U+FFFD.
class Utf16Sink {
 public:
  explicit Utf16Sink(std::string& out) : out_(out) {}
  void unit(char16_t u) {
    if (pending_high_) {
      char16_t high = *pending_high_;
      pending_high_.reset();
      if (u >= 0xDC00 && u <= 0xDFFF) {
        base::text::append_utf8(
            out_, 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (u - 0xDC00));
        return;
      }
      base::text::append_utf8(out_, 0xFFFD);
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      pending_high_ = u;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      base::text::append_utf8(out_, 0xFFFD);
    } else {
      base::text::append_utf8(out_, u);
    }
  }
  void raw(char c) {
    flush();
    out_.push_back(c);
  }
  void flush() {
    if (pending_high_) {
      pending_high_.reset();
      base::text::append_utf8(out_, 0xFFFD);
    }
  }

 private:
  std::string& out_;
  std::optional<char16_t> pending_high_;
};

// Reads the escaped text that starts at `pos` up to the unescaped `close`
// character. The hive writer escapes the backslash, the delimiters, control
// characters (C escapes or octal) and everything above ASCII (\x and up to four
// hexadecimal UTF-16 digits). On success `pos` is just past `close`.
std::optional<std::string> read_escaped(std::string_view line, std::size_t& pos, char close) {
  std::string out;
  Utf16Sink sink(out);
  while (pos < line.size()) {
    char c = line[pos++];
    if (c == close) {
      sink.flush();
      return out;
    }
    if (c != '\\') {
      sink.raw(c);
      continue;
    }
    if (pos >= line.size()) break;
    char e = line[pos++];
    switch (e) {
      case 'a': sink.unit(0x07); break;
      case 'b': sink.unit(0x08); break;
      case 't': sink.unit(0x09); break;
      case 'n': sink.unit(0x0A); break;
      case 'v': sink.unit(0x0B); break;
      case 'f': sink.unit(0x0C); break;
      case 'r': sink.unit(0x0D); break;
      case 'e': sink.unit(0x1B); break;
      case 'x': {
        unsigned v = 0;
        int digits = 0;
        while (digits < 4 && pos < line.size() && base::text::hex_digit_value(line[pos]) >= 0) {
          v = v * 16 + static_cast<unsigned>(base::text::hex_digit_value(line[pos++]));
          ++digits;
        }
        if (digits == 0)
          sink.raw('x');
        else
          sink.unit(static_cast<char16_t>(v));
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          unsigned v = static_cast<unsigned>(e - '0');
          for (int i = 0; i < 2 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7'; ++i) {
            v = v * 8 + static_cast<unsigned>(line[pos++] - '0');
          }
          sink.unit(static_cast<char16_t>(v));
        } else {
          sink.raw(e);
        }
    }
  }
  return std::nullopt;  // unterminated
}

std::string utf16le_to_utf8(const std::string& bytes) {
  std::string out;
  Utf16Sink sink(out);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    sink.unit(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                    static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  sink.flush();
  return out;
}

std::optional<std::string> parse_hex_bytes(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == ',' || c == ' ' || c == '\t' || c == '\\' || c == '\r') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size() || base::text::hex_digit_value(c) < 0 ||
        base::text::hex_digit_value(text[i + 1]) < 0)
      return std::nullopt;
    out.push_back(static_cast<char>(base::text::hex_digit_value(c) * 16 +
                                    base::text::hex_digit_value(text[i + 1])));
    i += 2;
  }
  return out;
}

// Reads one value line ("name"=data or @=data); `more` supplies continuation
// lines of hexadecimal data.
template <typename More>
std::optional<std::pair<std::string, RegistryKey::Value>> parse_value(std::string_view line,
                                                                      More&& more) {
  std::size_t pos = 0;
  std::string name;
  if (line.starts_with("@=")) {
    pos = 1;
  } else if (line.starts_with('"')) {
    pos = 1;
    auto n = read_escaped(line, pos, '"');
    if (!n) return std::nullopt;
    name = std::move(*n);
  } else {
    return std::nullopt;
  }
  if (pos >= line.size() || line[pos] != '=') return std::nullopt;
  ++pos;
  std::string_view data = line.substr(pos);

  RegistryKey::Value value;
  if (data.starts_with('"')) {
    value.type = REG_SZ;
    std::size_t p = 1;
    auto s = read_escaped(data, p, '"');
    if (!s) return std::nullopt;
    value.text = std::move(*s);
  } else if (data.starts_with("str(")) {
    std::size_t close = data.find("):\"");
    if (close == std::string_view::npos) return std::nullopt;
    value.type = static_cast<unsigned>(
        std::strtoul(std::string(data.substr(4, close - 4)).c_str(), nullptr, 16));
    std::size_t p = close + 3;
    auto s = read_escaped(data, p, '"');
    if (!s) return std::nullopt;
    value.text = std::move(*s);
  } else if (data.starts_with("dword:")) {
    value.type = REG_DWORD;
    value.text = std::string(data.substr(6));
  } else if (data.starts_with("hex")) {
    std::size_t colon = data.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    value.type = REG_BINARY;
    if (data.size() > 4 && data[3] == '(') {
      value.type = static_cast<unsigned>(
          std::strtoul(std::string(data.substr(4, colon - 5)).c_str(), nullptr, 16));
    }
    std::string hex(data.substr(colon + 1));
    while (!hex.empty() && (hex.back() == '\\' || hex.back() == '\r')) {
      bool continued = hex.back() == '\\';
      hex.pop_back();
      if (!continued) continue;
      auto next = more();
      if (!next) break;
      hex += *next;
    }
    auto bytes = parse_hex_bytes(hex);
    if (!bytes) return std::nullopt;
    if (value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ) {
      value.text = utf16le_to_utf8(*bytes);
    } else {
      value.text = std::move(*bytes);
    }
  } else {
    return std::nullopt;
  }
  return std::make_pair(base::text::to_lower_ascii(name), std::move(value));
}

std::string_view trim_cr(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

std::string_view trim_left(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::string normalize_key_path(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out.push_back(base::text::to_lower_ascii(c));
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// How a file writes its key names: the hive escapes them and names them from
// the machine key down; an export writes them as they are, from the root key.
enum class KeyNames { Escaped, Exported };

// The name of the key that a "[...]" line opens, as written below
// HKEY_LOCAL_MACHINE; none for a line that opens no such key.
std::optional<std::string> key_line_name(std::string_view line, KeyNames names) {
  if (names == KeyNames::Escaped) {
    std::size_t pos = 1;
    return read_escaped(line, pos, ']');
  }
  std::size_t close = line.rfind(']');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view name = line.substr(1, close - 1);
  constexpr std::string_view ROOT = "hkey_local_machine\\";
  if (name.size() < ROOT.size() || base::text::to_lower_ascii(name.substr(0, ROOT.size())) != ROOT)
    return std::nullopt;
  return std::string(name.substr(ROOT.size()));
}

using Values = std::map<std::string, RegistryKey::Value>;

// Finds the key's values in a registry file's text. A key that the file names
// only through its subkeys exists too.
std::optional<Values> find_key(std::istream& in, const std::string& display_path, KeyNames names) {
  std::string target = normalize_key_path(display_path);
  if (target.empty()) return std::nullopt;
  std::string prefix = target + "\\";

  bool exists = false;
  bool in_target = false;
  Values values;
  std::string raw;
  std::string continuation;
  auto more = [&]() -> std::optional<std::string> {
    if (!std::getline(in, continuation)) return std::nullopt;
    return std::string(trim_left(trim_cr(continuation)));
  };
  while (std::getline(in, raw)) {
    std::string_view line = trim_cr(raw);
    if (line.starts_with('[')) {
      auto name = key_line_name(line, names);
      in_target = false;
      if (!name) continue;
      std::string key = normalize_key_path(*name);
      if (key == target) {
        exists = true;
        in_target = true;
      } else if (key.starts_with(prefix)) {
        exists = true;
      }
      continue;
    }
    if (!in_target) continue;
    if (auto v = parse_value(line, more))
      values.insert_or_assign(std::move(v->first), std::move(v->second));
  }
  if (!exists) return std::nullopt;
  return values;
}

std::optional<Values> load_key(const std::string& display_path) {
  auto file = wine_system_registry_file();
  if (!file) return std::nullopt;
  // Opened without waiting and read only when it is a regular file: a pipe
  // in its place would hold the reader for good.
  const auto fd = open_read(*file);
  if (!fd) return std::nullopt;
  std::string content;
  std::array<std::byte, 64 * 1024> buffer{};
  for (;;) {
    const auto n = read_some(*fd, buffer);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    content.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  std::istringstream in(std::move(content));
  return find_key(in, display_path, KeyNames::Escaped);
}

// A folder that only this user can enter, removed with what it holds when the
// object goes.
class PrivateTempDir {
 public:
  static std::optional<PrivateTempDir> make() {
    // Wine gets the path as a command-line argument: a $TMPDIR that the
    // console's code page or Windows path syntax could change is not used.
    std::string root = "/tmp";
    if (const char* t = std::getenv("TMPDIR"); t != nullptr && *t == '/') {
      std::string_view dir(t);
      if (std::all_of(dir.begin(), dir.end(),
                      [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; }))
        root = dir;
    }
    std::string name = root + "/kv-registry-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) return std::nullopt;
    return PrivateTempDir(name);
  }
  PrivateTempDir(PrivateTempDir&& o) noexcept : path_(std::exchange(o.path_, {})) {}
  PrivateTempDir& operator=(PrivateTempDir&&) = delete;
  PrivateTempDir(const PrivateTempDir&) = delete;
  ~PrivateTempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateTempDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

constexpr std::uint64_t MAX_EXPORT_BYTES = 16 << 20;

// How long the keys opened together wait for Wine's answers, in all.
constexpr std::chrono::seconds LIVE_READ_LIMIT{5};

}  // namespace

struct RegistryRead {
  std::chrono::steady_clock::time_point deadline =
      std::chrono::steady_clock::now() + LIVE_READ_LIMIT;
  // A server that let the time run out would only let it run out again.
  bool server_unanswered = false;
};

namespace {

// The key with its subkeys as the prefix's running wineserver holds it,
// through Wine's own `reg export`: it writes a UTF-16 file, so every letter
// arrives whatever the console's code page. None when no server runs, or Wine
// does not answer within what is left of `read`'s time, fails, or lacks the key.
std::optional<Values> load_key_live(const std::string& display_path, RegistryRead& read) {
  if (read.server_unanswered) return std::nullopt;
  auto prefix = wine_prefix_dir();
  if (!prefix || !wineserver_running(*prefix)) return std::nullopt;
  auto wine = find_on_path("wine");
  if (!wine) return std::nullopt;
  auto dir = PrivateTempDir::make();
  if (!dir) return std::nullopt;
  // Made here owner-only; Wine writes over it and keeps the mode.
  const std::filesystem::path file = dir->path() / "key.reg";
  if (!create_file(file, Create::New, 0600)) return std::nullopt;
  // Wine opens a "\\?\unix\..." name as that path of this file system, whatever
  // its drives map.
  std::string target = "\\\\?\\unix" + file.string();
  std::replace(target.begin(), target.end(), '/', '\\');
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      read.deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) {
    read.server_unanswered = true;
    return std::nullopt;
  }
  auto answer = run_for_output(
      *wine, {"wine", "reg", "export", "HKLM\\" + display_path, target, "/y"}, left, 4096);
  if (!answer) {
    if (answer.error() == std::errc::timed_out) read.server_unanswered = true;
    return std::nullopt;
  }
  if (answer->exit_status != 0) return std::nullopt;

  // Only this user or Wine itself can plant a link in the private folder; it is
  // not followed all the same.
  auto fd = open_read(file, Links::Refuse);
  if (!fd) return std::nullopt;
  auto info = file_info(*fd);
  if (!info || info->size > MAX_EXPORT_BYTES) return std::nullopt;
  std::string bytes(info->size, '\0');
  if (!read_exact_at(*fd, 0, std::as_writable_bytes(std::span(bytes)))) return std::nullopt;
  // Wine writes UTF-16 in little-endian order after a byte order mark.
  if (!bytes.starts_with("\xFF\xFE")) return std::nullopt;
  auto text = base::text::decode_to_utf8(std::string_view(bytes).substr(2), "UTF-16LE");
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  return find_key(in, display_path, KeyNames::Exported);
}

// The entry of `dir` called `name` in any letter case (also beyond ASCII, as
// Wine matches names); the exact name first.
std::optional<std::filesystem::path> child_any_case(const std::filesystem::path& dir,
                                                    const std::string& name) {
  std::error_code ec;
  if (std::filesystem::exists(dir / name, ec)) return dir / name;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::string candidate = it->path().filename().string();
    if (base::text::equals_ignoring_case(candidate, name)) return it->path();
  }
  return std::nullopt;
}

}  // namespace

const RegistryKey::Value* RegistryKey::find(std::string_view name) const {
  auto it = values_.find(base::text::to_lower_ascii(name));
  return it == values_.end() ? nullptr : &it->second;
}

std::optional<std::filesystem::path> wine_prefix_dir() {
  // Wine refuses a relative prefix and runs nothing; reading one relative to
  // the launcher's folder would find games that Wine cannot start.
  if (wineprefix_is_relative()) return std::nullopt;
  if (const char* p = std::getenv("WINEPREFIX"); p != nullptr && *p != '\0') return p;
  auto home = home_dir();
  if (!home || home->is_relative()) return std::nullopt;
  return *home / ".wine";
}

std::optional<std::filesystem::path> wine_system_registry_file() {
  auto prefix = wine_prefix_dir();
  if (!prefix) return std::nullopt;
  return *prefix / "system.reg";
}

namespace {

std::optional<RegistryKey> open_key(std::string display, std::shared_ptr<RegistryRead> read) {
  // While a server runs, programs' writes reach the file only up to half a
  // minute later: its answer is the current one.
  auto values = load_key_live(display, *read);
  if (!values) values = load_key(display);
  if (!values) return std::nullopt;
  return RegistryKey(std::move(display), std::move(*values), std::move(read));
}

}  // namespace

std::optional<RegistryKey> open_local_machine_key(std::string_view path) {
  return open_key(std::string(path), std::make_shared<RegistryRead>());
}

std::optional<RegistryKey> open_subkey(const RegistryKey& key, std::string_view name) {
  if (name.empty()) return std::nullopt;
  return open_key(key.path() + "\\" + std::string(name),
                  key.read_ ? key.read_ : std::make_shared<RegistryRead>());
}

std::optional<std::string> read_string_value(const RegistryKey& key, std::string_view name) {
  const RegistryKey::Value* v = key.find(name);
  if (v == nullptr) return std::nullopt;
  if (v->type != REG_SZ && v->type != REG_EXPAND_SZ && v->type != REG_MULTI_SZ) return std::nullopt;
  std::string text = v->text;
  while (!text.empty() && text.back() == '\0') text.pop_back();
  if (v->type == REG_MULTI_SZ) {
    for (auto& c : text) {
      if (c == '\0') c = '\n';
    }
  }
  return text;
}

std::filesystem::path path_from_registry(std::string_view windows_path) {
  std::string_view p = windows_path;
  if (p.starts_with("\\\\?\\")) p.remove_prefix(4);
  bool drive = p.size() >= 2 && p[1] == ':' &&
               ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) &&
               (p.size() == 2 || p[2] == '\\' || p[2] == '/');
  if (!drive) return std::filesystem::path(std::string(windows_path));

  auto prefix_dir = wine_prefix_dir();
  if (!prefix_dir) return std::filesystem::path(std::string(windows_path));
  const std::filesystem::path& prefix = *prefix_dir;
  char letter = base::text::to_lower_ascii(p[0]);
  std::filesystem::path root = prefix / "dosdevices" / (std::string(1, letter) + ":");
  std::error_code ec;
  if (!std::filesystem::exists(root, ec) && letter == 'c') root = prefix / "drive_c";
  // dosdevices entries are links (c: to ../drive_c, z: to /); store the real place.
  if (auto real = std::filesystem::canonical(root, ec); !ec) root = real;

  std::filesystem::path out = root;
  bool resolving = true;
  std::string rest(p.substr(2));
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find_first_of("\\/", start);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (out != root) out = out.parent_path();
      continue;
    }
    if (resolving) {
      if (auto found = child_any_case(out, part)) {
        out = *found;
        continue;
      }
      resolving = false;
    }
    out /= part;
  }
  return out;
}

}  // namespace kv_launcher_lib::platform
