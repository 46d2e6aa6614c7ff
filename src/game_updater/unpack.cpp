/*
 * Reads a zip archive through its central directory and writes its file entries below an already
 * open folder. read_zip_directory finds the end record in the last bytes of the file, takes the
 * ZIP64 values when a locator precedes it, and turns the central headers into ZipEntry values.
 * extract then walks these in order: it cleans the name, checks the local header, opens the parent
 * folders step by step from the root descriptor and copies or inflates the data into a new file.
 * The path overload of extract_update_zip opens both descriptors and passes them to the other one.
 * The first failure ends the run, and files already written stay in place.
 */
#include "game_updater/unpack.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <zlib.h>

#include "base/logging.hpp"
#include "base/text/utf8.hpp"
#include "base/try.hpp"
#include "game_updater/backup.hpp"
#include "platform/file.hpp"

namespace kv_launcher_lib::game_updater {
namespace {

using platform::UniqueFd;

constexpr std::string_view TARGET = "kv_launcher_lib::game_updater";

constexpr std::uint32_t SIG_LOCAL = 0x04034b50;
constexpr std::uint32_t SIG_CENTRAL = 0x02014b50;
constexpr std::uint32_t SIG_EOCD = 0x06054b50;
constexpr std::uint32_t SIG_EOCD64 = 0x06064b50;
constexpr std::uint32_t SIG_EOCD64_LOCATOR = 0x07064b50;
// The fixed part only; an archive comment of up to 65535 bytes may follow it.
constexpr std::size_t EOCD_LEN = 22;
constexpr std::size_t EOCD64_LOCATOR_LEN = 20;
constexpr std::size_t EOCD64_LEN = 56;
constexpr std::uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr std::uint16_t FLAG_UTF8 = 0x0800;

// Large enough that copying is not bound by system calls; entries still stream.
constexpr std::size_t IO_BUFFER = 1 << 20;

// Assembled byte by byte, so neither the host's byte order nor the alignment of p matters: the
// bytes 50 4b give 0x4b50.
std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened to unsigned before its shift, since p[3] << 24 as a plain int could run
// into the sign bit.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// Marks failed reads of the archive's headers; format errors are returned without this prefix.
std::string upstream(const std::string& text) {
  return fmt::format("an upstream reader returned an error: {}", text);
}
std::string unexpected_header(std::uint32_t actual, std::uint32_t expected) {
  return fmt::format("Encountered an unexpected header (actual: {:#x}, expected: {:#x}).", actual,
                     expected);
}

// Sequential reads over the central directory through one buffer.
class BufferedReader {
 public:
  BufferedReader(const UniqueFd& fd, std::uint64_t offset)
      : fd_(fd), offset_(offset), buf_(64 * 1024) {}

  // Serves the request from the buffer and refills it whenever it runs dry, so one request may
  // span several refills. A length of 0 succeeds without touching the file, which covers entries
  // with no extra field or comment. Reaching the end of the file early is an error.
  std::expected<void, std::string> read_exact(std::uint8_t* out, std::size_t len) {
    while (len > 0) {
      if (pos_ == end_) {
        auto n = platform::read_some_at(fd_, offset_, std::as_writable_bytes(std::span(buf_)));
        if (!n) return std::unexpected(io_error_text(n.error()));
        if (*n == 0) return std::unexpected(io_error_text(platform::short_read_error()));
        // Moves on by what was really read, so a short read only means an earlier refill.
        offset_ += *n;
        pos_ = 0;
        end_ = *n;
      }
      const std::size_t take = std::min(len, end_ - pos_);
      std::memcpy(out, buf_.data() + pos_, take);
      pos_ += take;
      out += take;
      len -= take;
    }
    return {};
  }

  // The callers pass 16-bit lengths, so one string takes at most 65535 bytes.
  std::expected<std::string, std::string> read_string(std::size_t len) {
    std::string s(len, '\0');
    TRY(read_exact(reinterpret_cast<std::uint8_t*>(s.data()), len));
    return s;
  }

 private:
  // Borrowed: the descriptor must outlive the reader.
  const UniqueFd& fd_;
  std::uint64_t offset_;
  std::vector<std::uint8_t> buf_;
  // The unread bytes are buf_[pos_, end_). Both start at 0, so the first read fills the buffer.
  std::size_t pos_ = 0, end_ = 0;
};

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Holds only what concerns the name; parse_extra writes ZIP64 values straight into the entry.
struct ParsedExtra {
  std::optional<std::string> unicode_path;
  std::uint32_t unicode_path_crc = 0;
};

// Walks fields made of a 2-byte id, a 2-byte size and that many bytes of data. The three flags say
// which 32-bit values of the central header held the marker 0xFFFFFFFF; only those are replaced.
// Unknown ids are stepped over, and if a field occurs twice the later one wins.
std::expected<ParsedExtra, std::string> parse_extra(std::string_view extra, ZipEntry& entry,
                                                    bool zip64_size, bool zip64_csize,
                                                    bool zip64_offset) {
  ParsedExtra out;
  std::size_t cur = 0;
  const auto* data = reinterpret_cast<const std::uint8_t*>(extra.data());
  // A tail shorter than a field header is padding, not a field.
  while (cur + 4 <= extra.size()) {
    const std::uint16_t id = le16(data + cur);
    const std::size_t size = le16(data + cur + 2);
    // Cannot wrap around, because the loop condition guarantees the 4 header bytes.
    const std::size_t remaining = extra.size() - cur - 4;
    if (size > remaining) {
      return std::unexpected(fmt::format(
          "extra field size was indicated to be {} but only {} bytes remain", size, remaining));
    }
    const std::uint8_t* field = data + cur + 4;
    if (id == 0x0001) {
      // The field stores only the marked values, in this fixed order, so their positions shift.
      // With just the compressed size and the offset marked, need is 16, the size is read at 0 and
      // the offset at 8.
      std::size_t need = 8 * (static_cast<int>(zip64_size) + zip64_csize + zip64_offset);
      if (size < need)
        return std::unexpected(std::string("zip64 extended information field was incomplete"));
      std::size_t at = 0;
      if (zip64_size) {
        entry.uncompressed_size = le64(field + at);
        at += 8;
      }
      if (zip64_csize) {
        entry.compressed_size = le64(field + at);
        at += 8;
      }
      if (zip64_offset) entry.local_header_offset = le64(field + at);
    } else if (id == 0x7075) {
      if (size < 5)
        return std::unexpected(std::string("Info-ZIP Unicode Path Extra Field was incomplete"));
      // Byte 0 is the field's version; the checksum takes bytes 1 to 4 and the name the rest,
      // which may be empty when size is 5.
      out.unicode_path_crc = le32(field + 1);
      out.unicode_path = std::string(reinterpret_cast<const char*>(field + 5), size - 5);
    } else if (id == 0x6375) {
      // The comment is not kept, but a field too short for its version and checksum still fails
      // the archive.
      if (size < 5)
        return std::unexpected(std::string("Info-ZIP Unicode Comment Extra Field was incomplete"));
    }
    cur += 4 + size;
  }
  return out;
}

// Tries the UTF-8 flag, then the Unicode path field, then plain ASCII. A flagged name with invalid
// UTF-8 gives nullopt at once, without a look at the extra field. extract skips entries that end
// up with no text name.
std::optional<std::string> name_as_text(const ZipEntry& e, const ParsedExtra& extra) {
  if (e.flags & FLAG_UTF8) {
    if (base::text::is_valid_utf8(e.stored_name)) return e.stored_name;
    return std::nullopt;
  }
  if (extra.unicode_path) {
    // The field carries the checksum of the stored name it was made for. A tool that renames the
    // entry without knowing the field leaves it stale, and the mismatch shows that.
    const auto crc =
        static_cast<std::uint32_t>(::crc32(0L, reinterpret_cast<const Bytef*>(e.stored_name.data()),
                                           static_cast<uInt>(e.stored_name.size())));
    if (crc == extra.unicode_path_crc && base::text::is_valid_utf8(*extra.unicode_path))
      return extra.unicode_path;
  }
  if (is_ascii(e.stored_name)) return e.stored_name;
  return std::nullopt;
}

// Cleans one piece of an entry name; see normalize_zip_entry_path.
std::string clean_piece(std::string_view piece) {
  std::string s;
  s.reserve(piece.size());
  // These characters are dropped, not replaced, so "a:b" becomes "ab". The tests further down have
  // to run on the result, because dropping can produce new names: ".?." turns into "..".
  for (char c : piece) {
    if (std::string_view("/?<>\\:*|\"").find(c) != std::string_view::npos) continue;
    s.push_back(c);
  }
  std::string t;
  t.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20) continue;
    // In UTF-8 the control characters U+0080 to U+009F are C2 80 to C2 9F. Both bytes must go
    // together, or half a character would remain; C2 A0 and above are kept.
    if (c == 0xC2 && i + 1 < s.size()) {
      const auto n = static_cast<unsigned char>(s[i + 1]);
      if (n >= 0x80 && n <= 0x9F) {
        ++i;
        continue;
      }
    }
    t.push_back(s[i]);
  }
  // Cut before the tests below: walking back to a character boundary can leave
  // a piece of dots alone, which must not pass as "..".
  if (t.size() > 255) {
    // t[cut] is the first byte to be removed. If a three-byte character starts at 254, t[255] is a
    // continuation byte, cut steps back to 254 and the whole character goes.
    std::size_t cut = 255;
    while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
    t.resize(cut);
  }
  // Covers ".", ".." and longer runs of dots, so a reference to the parent folder becomes an empty
  // piece.
  if (!t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c == '.'; })) return {};
  {
    // Windows reserves device names whatever their extension, so only the part before the first
    // dot counts: "nul.txt" gives "NUL" and is dropped. Without a dot, find returns npos and
    // substr takes the whole piece. "COM1" matches, while "COM10" has five characters and does
    // not.
    std::string base = t.substr(0, t.find('.'));
    for (auto& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool device = base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" ||
                        (base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
                         base[3] >= '0' && base[3] <= '9');
    if (device) return {};
  }
  while (!t.empty() && (t.back() == '.' || t.back() == ' ')) t.pop_back();
  // May have become empty here too, for example from a piece made of spaces.
  return t;
}

UpdateError fs_error(int err) {
  return UpdateError::filesystem(io_error_text(err));
}
UpdateError fs_error(const std::error_code& ec) {
  return UpdateError::filesystem(io_error_text(ec));
}

// Splits a cleaned relative path into its named components.
std::vector<std::string> components(const std::filesystem::path& rel) {
  // A path that ends in a slash yields an empty last element, which is left out. "a/b/" and "a/b"
  // therefore both give a and b, and extract has to look at the path text to tell them apart.
  std::vector<std::string> out;
  for (const auto& part : rel) {
    if (!part.empty()) out.push_back(part.string());
  }
  return out;
}

// Opens, creating what is missing, the folder chain below `root`. No link is
// followed: a link or a file in the chain fails the open.
platform::FileExpected<UniqueFd> open_dirs(const UniqueFd& root,
                                           const std::vector<std::string>& names,
                                           std::size_t count) {
  // Gives cur a descriptor of its own, so the loop can replace it while root stays with the
  // caller. With count 0 this is the result.
  auto cur = TRY(platform::open_or_make_dir_at(root, "."));
  // Each name is opened relative to the folder opened just before it, so links are refused at
  // every level and not only at the last.
  for (std::size_t i = 0; i < count; ++i) cur = TRY(platform::open_or_make_dir_at(cur, names[i]));
  return cur;
}

// n must not exceed v.size(), as the span is built from the bare pointer.
std::span<std::byte> bytes_of(std::vector<std::uint8_t>& v, std::size_t n) {
  return std::as_writable_bytes(std::span(v.data(), n));
}

// Created once per extract call and reused for all its entries, which keeps memory at two buffers
// of 1 MiB however large the files are.
struct Buffers {
  std::vector<std::uint8_t> in = std::vector<std::uint8_t>(IO_BUFFER);
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(IO_BUFFER);
};

// Copies the entry's data into `out_fd`; the error is the text after "Failed to extract file: ".
std::expected<void, std::string> copy_entry_data(const UniqueFd& archive_fd, std::uint64_t offset,
                                                 const ZipEntry& e, const UniqueFd& out_fd,
                                                 Buffers& bufs) {
  // Stored data is copied as it is. read_zip_directory lets only methods 0 and 8 through, so
  // whatever passes this branch is deflate.
  if (e.method == 0) {
    if (auto r = platform::copy_range(archive_fd, offset, out_fd, e.compressed_size); !r) {
      return std::unexpected(io_error_text(r.error()));
    }
    return {};
  }

  z_stream zs{};
  // The negative window size selects raw deflate: zip entries carry no zlib header or trailer.
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
    return std::unexpected(std::string("could not start decompression"));
  // Frees zlib's state on every return below. It is declared after the successful init, so it
  // never runs on a stream that was not set up.
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&zs};
  std::uint64_t left = e.compressed_size;
  std::uint64_t pos = offset;
  for (;;) {
    // Refills only when zlib has used up the last chunk, as reading earlier would overwrite unread
    // input. left keeps the reads inside this entry: 2.5 MiB are read as 1, 1 and 0.5 MiB.
    if (zs.avail_in == 0 && left > 0) {
      const std::size_t chunk =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, bufs.in.size()));
      if (auto r = platform::read_exact_at(archive_fd, pos, bytes_of(bufs.in, chunk)); !r) {
        return std::unexpected(io_error_text(r.error()));
      }
      pos += chunk;
      left -= chunk;
      zs.next_in = bufs.in.data();
      zs.avail_in = static_cast<uInt>(chunk);
    }
    // The whole output buffer is free again each round, because the previous round wrote out all
    // it had produced.
    zs.next_out = bufs.out.data();
    zs.avail_out = static_cast<uInt>(bufs.out.size());
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const std::size_t produced = bufs.out.size() - zs.avail_out;
    // Written before rc is judged: the call that returns Z_STREAM_END may also deliver the last
    // bytes.
    if (produced > 0) {
      if (auto w = platform::write_all(out_fd, bytes_of(bufs.out, produced)); !w) {
        return std::unexpected(io_error_text(w.error()));
      }
    }
    if (rc == Z_STREAM_END) return {};
    // Z_BUF_ERROR only means that no progress was possible with the given buffers. The loop either
    // refills the input or ends at the check below.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return std::unexpected(
          fmt::format("corrupt deflate stream: {}", zs.msg ? zs.msg : "data error"));
    }
    // Output still pending inside zlib can need no further input.
    if (produced == 0 && zs.avail_in == 0 && left == 0) {
      return std::unexpected(std::string("deflate stream ended early"));
    }
  }
}

// `destination` names the folder open on `root` for the install step.
std::expected<std::vector<std::filesystem::path>, UpdateError> extract(
    const UniqueFd& afd, const UniqueFd& root, const std::filesystem::path& destination) {
  // The whole directory is read before anything is written, so a malformed central header leaves
  // the folder untouched.
  auto entries = read_zip_directory(afd);
  if (!entries)
    return std::unexpected(
        UpdateError::aborted(fmt::format("Failed to read zip: {}", entries.error())));

  Buffers bufs;
  std::vector<std::filesystem::path> written;
  for (const ZipEntry& e : *entries) {
    // Skipped without an error, and therefore missing from the returned list as well.
    if (!e.text_name) continue;
    base::debug(TARGET, "Filename: {}", *e.text_name);
    const std::filesystem::path rel = normalize_zip_entry_path(*e.text_name);
    // Tested on the uncleaned name. "dir\" is not a folder entry here, although cleaning turns it
    // into "dir/"; it ends in the no_file_name branch.
    const bool is_dir = e.text_name->ends_with('/');

    std::array<std::uint8_t, 30> local{};
    if (auto r = platform::read_exact_at(afd, e.local_header_offset,
                                         std::as_writable_bytes(std::span(local)));
        !r) {
      return std::unexpected(UpdateError::aborted(
          fmt::format("Failed to read zip entry: {}", upstream(io_error_text(r.error())))));
    }
    if (le32(local.data()) != SIG_LOCAL) {
      return std::unexpected(UpdateError::aborted(fmt::format(
          "Failed to read zip entry: {}", unexpected_header(le32(local.data()), SIG_LOCAL))));
    }
    // The lengths come from the local header, since its extra field may differ in length from the
    // central one. With the header at 1000, a name of 8 and an extra field of 4 bytes, the data
    // starts at 1000 + 30 + 8 + 4 = 1042.
    const std::uint64_t data_offset =
        e.local_header_offset + 30 + le16(&local[26]) + le16(&local[28]);

    const std::vector<std::string> names = components(rel);
    // A file there would be installed into the backup folder and removed with
    // it: reported as installed, but gone.
    if (!is_dir && !names.empty() && names.front() == BACKUP_DIR_NAME) {
      return std::unexpected(UpdateError::aborted("Invalid zip entry path"));
    }
    // The install step reaches files by path; one the system cannot name there
    // would be skipped as missing.
    if ((destination / rel).native().size() >= PATH_MAX)
      return std::unexpected(fs_error(ENAMETOOLONG));
    const std::string rel_text = rel.string();
    // A trailing slash means that the last piece was cleaned away: "a/.." arrives here as "a/".
    const bool no_file_name = rel_text.empty() || rel_text.back() == '/';

    if (is_dir) {
      std::string joined;
      for (const auto& n : names) joined += (joined.empty() ? "" : "/") + n;
      // An empty path stands for the root, which needs no creating, and a path that already exists
      // is left alone. Missing parents are made along the way, so folder entries may come in any
      // order.
      if (!joined.empty() && !platform::path_info_at(root, joined)) {
        auto dir = open_dirs(root, names, names.size());
        if (!dir) return std::unexpected(fs_error(dir.error()));
      }
      continue;
    }

    // A name that cleaned to nothing at its end names a folder, which a file
    // may not replace.
    auto parent = open_dirs(root, names, names.empty() ? 0 : names.size() - 1);
    if (!parent) return std::unexpected(fs_error(parent.error()));
    // The name was cleaned to nothing and so stands for the root itself, which exists.
    if (names.empty()) return std::unexpected(fs_error(EEXIST));
    if (no_file_name) {
      // For "a/.." the error is EEXIST when "a" is already there and EISDIR when it is not.
      const bool exists = platform::path_info_at(*parent, names.back()).has_value();
      return std::unexpected(fs_error(exists ? EEXIST : EISDIR));
    }
    // Two entries whose names clean to the same path, such as "a?b" and "ab", fail at the second
    // one instead of replacing the first.
    auto out = platform::create_file_at(*parent, names.back(), platform::Create::New);
    if (!out) return std::unexpected(fs_error(out.error()));
    if (auto r = copy_entry_data(afd, data_offset, e, *out, bufs); !r) {
      return std::unexpected(
          UpdateError::aborted(fmt::format("Failed to extract file: {}", r.error())));
    }
    // Closing can report a write error that the system had delayed, so the file counts as written
    // only after this.
    if (auto err = out->close_checked()) {
      return std::unexpected(
          UpdateError::aborted(fmt::format("Failed to extract file: {}", io_error_text(err))));
    }
    written.push_back(rel);
  }
  return written;
}

}  // namespace

std::expected<std::vector<ZipEntry>, std::string> read_zip_directory(const UniqueFd& fd) {
  auto info = platform::file_info(fd);
  if (!info) return std::unexpected(upstream(io_error_text(info.error())));
  const std::uint64_t file_size = info->size;
  if (file_size < EOCD_LEN)
    return std::unexpected(std::string("unable to locate the end of central directory record"));

  // The comment length is a 16-bit field, so the record starts within the last 22 + 65535 = 65557
  // bytes. Smaller files are read whole.
  const std::uint64_t tail_len = std::min<std::uint64_t>(file_size, EOCD_LEN + 0xFFFF);
  const std::uint64_t tail_start = file_size - tail_len;
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(tail_len));
  if (auto r = platform::read_exact_at(fd, tail_start, std::as_writable_bytes(std::span(tail))); !r)
    return std::unexpected(upstream(io_error_text(r.error())));
  std::optional<std::size_t> eocd_at;
  // Starts at the last position where a full record fits and goes backwards, so the match nearest
  // the end of the file wins. The test comes before the decrement: a tail of 22 bytes starts with
  // i = 1 and runs the body once with i = 0.
  for (std::size_t i = tail.size() - EOCD_LEN + 1; i-- > 0;) {
    if (le32(&tail[i]) == SIG_EOCD) {
      eocd_at = i;
      break;
    }
  }
  if (!eocd_at)
    return std::unexpected(std::string("unable to locate the end of central directory record"));
  const std::uint8_t* eocd = &tail[*eocd_at];
  const std::uint64_t eocd_pos = tail_start + *eocd_at;

  // Held in 64 bits, so that the ZIP64 record can replace the values below.
  std::uint64_t disk = le16(eocd + 4);
  std::uint64_t cd_disk = le16(eocd + 6);
  std::uint64_t entries_here = le16(eocd + 8);
  std::uint64_t entries_total = le16(eocd + 10);
  std::uint64_t cd_offset = le32(eocd + 16);

  // The ZIP64 locator sits directly before the end record. Its signature alone decides whether the
  // ZIP64 values are used; a file with fewer than 20 bytes in front has no room for one.
  if (eocd_pos >= EOCD64_LOCATOR_LEN) {
    std::array<std::uint8_t, EOCD64_LOCATOR_LEN> loc{};
    if (auto r = platform::read_exact_at(fd, eocd_pos - EOCD64_LOCATOR_LEN,
                                         std::as_writable_bytes(std::span(loc)));
        !r) {
      return std::unexpected(upstream(io_error_text(r.error())));
    }
    if (le32(loc.data()) == SIG_EOCD64_LOCATOR) {
      const std::uint64_t rec_pos = le64(&loc[8]);
      std::array<std::uint8_t, EOCD64_LEN> rec{};
      if (auto r = platform::read_exact_at(fd, rec_pos, std::as_writable_bytes(std::span(rec))); !r)
        return std::unexpected(upstream(io_error_text(r.error())));
      if (le32(rec.data()) != SIG_EOCD64)
        return std::unexpected(unexpected_header(le32(rec.data()), SIG_EOCD64));
      disk = le32(&rec[16]);
      cd_disk = le32(&rec[20]);
      entries_here = le64(&rec[24]);
      entries_total = le64(&rec[32]);
      cd_offset = le64(&rec[48]);
    }
  }
  // In an archive of one part the two disk numbers agree and this part holds all the entries.
  if (disk != cd_disk || entries_here != entries_total) {
    return std::unexpected(std::string("feature not supported: 'Spanned/split files'"));
  }

  std::vector<ZipEntry> out;
  // Each header takes at least 46 bytes, which bounds what a lying count can reserve.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entries_total, file_size / 46)));
  BufferedReader reader(fd, cd_offset);
  // A count that is too high ends in a failed read or a wrong signature, not in made-up entries.
  for (std::uint64_t i = 0; i < entries_total; ++i) {
    std::array<std::uint8_t, 46> h{};
    if (auto r = reader.read_exact(h.data(), h.size()); !r)
      return std::unexpected(upstream(r.error()));
    if (le32(h.data()) != SIG_CENTRAL)
      return std::unexpected(unexpected_header(le32(h.data()), SIG_CENTRAL));
    ZipEntry e;
    e.flags = le16(&h[8]);
    e.method = le16(&h[10]);
    // The raw 32-bit values are kept apart, because the ZIP64 markers are tested on them after the
    // entry has its own copies.
    const std::uint32_t csize = le32(&h[20]);
    const std::uint32_t usize = le32(&h[24]);
    const std::uint32_t offset = le32(&h[42]);
    e.compressed_size = csize;
    e.uncompressed_size = usize;
    e.local_header_offset = offset;
    auto name = reader.read_string(le16(&h[28]));
    if (!name) return std::unexpected(upstream(name.error()));
    auto extra = reader.read_string(le16(&h[30]));
    if (!extra) return std::unexpected(upstream(extra.error()));
    // Read only to move the reader past it; otherwise the next header would be looked for inside
    // the comment.
    auto comment = reader.read_string(le16(&h[32]));
    if (!comment) return std::unexpected(upstream(comment.error()));
    // Has to be set before name_as_text, which works on stored_name.
    e.stored_name = std::move(*name);
    // One entry with another method rejects the whole archive, not just that entry.
    if (e.method != 0 && e.method != 8)
      return std::unexpected(fmt::format("compression not supported: {}", e.method));
    if (e.flags & FLAG_ENCRYPTED)
      return std::unexpected(std::string("feature not supported: 'Encrypted files'"));
    const auto parsed =
        TRY(parse_extra(*extra, e, usize == 0xFFFFFFFF, csize == 0xFFFFFFFF, offset == 0xFFFFFFFF));
    e.text_name = name_as_text(e, parsed);
    out.push_back(std::move(e));
  }
  return out;
}

std::filesystem::path normalize_zip_entry_path(std::string_view name) {
  std::string unified(name);
  // Comes before the split, so that "..\x" falls into two pieces and its ".." is recognised.
  std::replace(unified.begin(), unified.end(), '\\', '/');
  std::string result;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = unified.find('/', start);
    const std::string piece = clean_piece(std::string_view(unified).substr(
        start, slash == std::string::npos ? std::string::npos : slash - start));
    // ".." is dropped and not resolved: "/a\..\b?.txt" gives the pieces "", "a", "" and "b.txt",
    // and the result grows from "" to "a", "a/" and "a/b.txt". A leading slash adds nothing, which
    // keeps the result relative.
    if (!piece.empty()) {
      if (!result.empty() && result.back() != '/') result.push_back('/');
      result += piece;
    } else if (!result.empty() && result.back() != '/') {
      // Keeps a slash after the last named piece, which is how extract notices that a file name
      // was cleaned away.
      result.push_back('/');
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return std::filesystem::path(result);
}

std::string format_path_list(const std::vector<std::filesystem::path>& paths) {
  std::string out = "[";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (char c : paths[i].string()) {
      // Escaped so that a quote inside a name does not look like its end.
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += ']';
  return out;
}

std::expected<std::vector<std::filesystem::path>, UpdateError> extract_update_zip(
    const std::filesystem::path& archive, const std::filesystem::path& destination) {
  // Opened before the folder is made, so an archive that cannot be opened leaves no empty
  // destination behind.
  auto afd = platform::open_read(archive);
  if (!afd) return std::unexpected(fs_error(afd.error()));
  std::error_code ec;
  std::filesystem::create_directories(destination, ec);
  if (ec) return std::unexpected(UpdateError::filesystem(ec));
  auto root = platform::open_dir(destination);
  if (!root) return std::unexpected(fs_error(root.error()));
  return extract_update_zip(*afd, *root, destination);
}

std::expected<std::vector<std::filesystem::path>, UpdateError> extract_update_zip(
    const UniqueFd& archive, const UniqueFd& destination,
    const std::filesystem::path& destination_path) {
  base::debug(TARGET, "Unpacking the update");
  std::expected<std::vector<std::filesystem::path>, UpdateError> result;
  // Standard exceptions, such as a failed allocation or a path error, become an ordinary error
  // here, so the caller has one way of failing to handle.
  try {
    result = extract(archive, destination, destination_path);
  } catch (const std::exception&) {
    return std::unexpected(UpdateError::filesystem(BACKGROUND_TASK_FAILED));
  }
  if (result) base::debug(TARGET, "Extracted files: {}", format_path_list(*result));
  return result;
}

}  // namespace kv_launcher_lib::game_updater
