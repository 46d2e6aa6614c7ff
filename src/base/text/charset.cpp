#include "base/text/charset.hpp"

#include <iconv.h>
#include <algorithm>
#include <cerrno>

#include "base/text/ascii.hpp"
#include "base/text/utf8.hpp"

namespace kv_launcher_lib::base::text {
namespace {

// Only the letters of a plain charset name reach iconv_open: a "/" would add
// iconv's own options (//TRANSLIT, //IGNORE) to a label that came from outside.
bool plain_label(std::string_view label) {
  if (label.empty() || label.size() > 64) return false;
  for (char c : label) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.' || c == ':' || c == '+';
    if (!ok) return false;
  }
  return true;
}

// How many bytes to step over after an invalid sequence: a whole code unit
// for the fixed-width encodings, so the rest is not read out of step.
std::size_t unit_size(std::string_view label) {
  std::string lower = to_lower_ascii(label);
  if (lower.starts_with("utf-32") || lower.starts_with("utf32") || lower.starts_with("ucs-4") ||
      lower.starts_with("ucs4"))
    return 4;
  if (lower.starts_with("utf-16") || lower.starts_with("utf16") || lower.starts_with("ucs-2") ||
      lower.starts_with("ucs2"))
    return 2;
  return 1;
}

class Converter {
 public:
  explicit Converter(const std::string& from) : cd_(iconv_open("UTF-8", from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

std::optional<std::string> decode_to_utf8(std::string_view bytes, std::string_view charset) {
  if (equals_ignoring_ascii_case(charset, "utf-8") || equals_ignoring_ascii_case(charset, "utf8"))
    return lossy_utf8(bytes);
  if (!plain_label(charset)) return std::nullopt;
  Converter converter{std::string(charset)};
  if (!converter.ok()) return std::nullopt;
  const std::size_t skip = unit_size(charset);

  std::string out;
  char buffer[4096];
  char* in = const_cast<char*>(bytes.data());  // iconv's signature; it does not write there
  std::size_t in_left = bytes.size();
  auto drain = [&](char* end) { out.append(buffer, static_cast<std::size_t>(end - buffer)); };
  while (in_left > 0) {
    char* o = buffer;
    std::size_t o_left = sizeof buffer;
    std::size_t rc = iconv(converter.get(), &in, &in_left, &o, &o_left);
    int err = errno;
    drain(o);
    if (rc != static_cast<std::size_t>(-1) || err == E2BIG) continue;
    out.append(REPLACEMENT_CHARACTER);
    if (err != EILSEQ) break;  // EINVAL: the input ends inside a sequence
    std::size_t step = std::min(skip, in_left);
    in += step;
    in_left -= step;
  }
  // Ends a shift state (stateful encodings), writing what that takes.
  char* o = buffer;
  std::size_t o_left = sizeof buffer;
  iconv(converter.get(), nullptr, nullptr, &o, &o_left);
  drain(o);
  return out;
}

}  // namespace kv_launcher_lib::base::text
