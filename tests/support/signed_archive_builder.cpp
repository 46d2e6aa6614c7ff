/*
 * Builds signed zip archives byte by byte: a block of signatures, then the zip records they cover.
 * ZipWriter produces the records and sends them through a Sink, which hides whether bytes land in
 * memory or in a file. Both builders reserve the block as zeros, pass each entry through begin,
 * write and end, then call finish for the central directory. The signatures are computed after
 * that, over the bytes behind the block, and patched over the zeros. An entry's sizes and checksum
 * are patched too, since they are known only once its data is written.
 */
#include "support/signed_archive_builder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include <openssl/evp.h>
#include <sodium.h>
#include <zlib.h>

namespace kv_test {
namespace {

// These 14 bytes and the two-byte count from block_header make the 16 bytes that each block length
// starts with.
constexpr std::uint8_t MAGIC[14] = {0x0C, 0x04, 0x01, 'e', 'd', '2',  '5',
                                    '5',  '1',  '9',  'p', 'h', 0x00, 0x00};
// In a 32-bit size or offset field this value means "look in the ZIP64 field", so a real value
// equal to it must move there too; hence the >= tests.
constexpr std::uint32_t MAX32 = 0xFFFFFFFF;

// Shifting gives little-endian bytes whatever the host's byte order: 0x0102 is stored as 02 01.
void put16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put64(std::string& s, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// sodium_init returns 1 when the library is already set up, so repeated calls are fine and only a
// negative result is a failure.
void init_sodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium init failed");
}

// Where the archive's bytes go: memory for tests, a file for the benchmark.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void append(const void* data, std::size_t len) = 0;
  // Overwrites bytes appended earlier; the range must lie within them, so that size() and later
  // positions stay as they are.
  virtual void patch(std::uint64_t pos, const std::string& data) = 0;
  // ZipWriter takes this as the position of the next byte, so bytes still held in a buffer must
  // count.
  virtual std::uint64_t size() const = 0;
  // Feeds [from, end) to `fn` in pieces.
  virtual void scan(std::uint64_t from,
                    const std::function<void(const std::uint8_t*, std::size_t)>& fn) = 0;
};

class MemorySink : public Sink {
 public:
  std::string bytes;
  void append(const void* data, std::size_t len) override {
    bytes.append(static_cast<const char*>(data), len);
  }
  void patch(std::uint64_t pos, const std::string& data) override {
    bytes.replace(pos, data.size(), data);
  }
  std::uint64_t size() const override { return bytes.size(); }
  void scan(std::uint64_t from,
            const std::function<void(const std::uint8_t*, std::size_t)>& fn) override {
    fn(reinterpret_cast<const std::uint8_t*>(bytes.data()) + from, bytes.size() - from);
  }
};

// Gathers appends in a 1 MiB buffer and reads and writes at explicit positions, so patching or
// scanning does not disturb where the next append goes. Bytes before written_ are in the file, the
// rest are in buf_.
class FileSink : public Sink {
 public:
  explicit FileSink(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw std::runtime_error("cannot create " + path.string());
    buf_.reserve(BUF);
  }
  ~FileSink() override {
    flush();
    ::close(fd_);
  }
  void append(const void* data, std::size_t len) override {
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
      // Fills the buffer exactly: with 1,048,000 bytes held and 1,000 to add, 576 go in, the
      // buffer is flushed, and the other 424 start the next one.
      const std::size_t take = std::min(len, BUF - buf_.size());
      buf_.append(p, take);
      p += take;
      len -= take;
      if (buf_.size() == BUF) flush();
    }
  }
  void patch(std::uint64_t pos, const std::string& data) override {
    // The patched range may still be in the buffer; a later flush would then write the old bytes
    // over the patch.
    flush();
    pwrite_all(pos, data.data(), data.size());
  }
  std::uint64_t size() const override { return written_ + buf_.size(); }
  void scan(std::uint64_t from,
            const std::function<void(const std::uint8_t*, std::size_t)>& fn) override {
    flush();
    std::vector<std::uint8_t> b(BUF);
    for (;;) {
      // A short read is no error: `from` moves on by what came, and only 0 marks the end of the
      // file.
      const ssize_t n = ::pread(fd_, b.data(), b.size(), static_cast<off_t>(from));
      if (n < 0) throw std::runtime_error("read failed");
      if (n == 0) break;
      fn(b.data(), static_cast<std::size_t>(n));
      from += static_cast<std::uint64_t>(n);
    }
  }

 private:
  static constexpr std::size_t BUF = 1 << 20;
  void flush() {
    if (buf_.empty()) return;
    pwrite_all(written_, buf_.data(), buf_.size());
    written_ += buf_.size();
    buf_.clear();
  }
  void pwrite_all(std::uint64_t pos, const char* p, std::size_t len) {
    while (len > 0) {
      // pwrite may take fewer bytes than asked, so the loop goes on with the rest; 0 counts as a
      // failure, or the loop might never end.
      const ssize_t n = ::pwrite(fd_, p, len, static_cast<off_t>(pos));
      if (n <= 0) throw std::runtime_error("write failed");
      p += n;
      len -= static_cast<std::size_t>(n);
      pos += static_cast<std::uint64_t>(n);
    }
  }
  int fd_ = -1;
  std::string buf_;
  std::uint64_t written_ = 0;
};

// What the central directory repeats about an entry: begin fills it, end adds checksum and sizes.
// `offset` is the position in the sink, signature block included; finish applies the bias.
struct CentralRecord {
  std::string name;
  std::uint16_t flags, method;
  std::uint32_t crc;
  std::uint64_t csize, usize, offset;
  std::string extra;
};

// Writes zip records into a sink that already holds `block_len` reserved bytes.
class ZipWriter {
 public:
  ZipWriter(Sink& sink, std::uint64_t block_len, bool shift, bool force_zip64, int level)
      : sink_(sink), bias_(shift ? 0 : block_len), force64_(force_zip64), level_(level) {}

  // Writes the local header with placeholders for checksum and sizes. `method` decides how the
  // data is packed, `declared` is what both headers claim, and `extra` goes into the central
  // header alone.
  void begin(const std::string& name, std::uint16_t method, std::uint16_t declared, bool utf8,
             std::string extra) {
    cur_ = CentralRecord{name,
                         static_cast<std::uint16_t>(utf8 ? 0x0800 : 0),
                         declared,
                         0,
                         0,
                         0,
                         sink_.size(),
                         std::move(extra)};
    method_ = method;
    crc_ = ::crc32(0L, Z_NULL, 0);
    std::string h;
    put32(h, 0x04034b50);
    put16(h, 45);
    put16(h, cur_.flags);
    put16(h, declared);
    put16(h, 0);
    put16(h, 0x21);
    put32(h, 0);
    put32(h, force64_ ? MAX32 : 0);
    put32(h, force64_ ? MAX32 : 0);
    put16(h, static_cast<std::uint16_t>(name.size()));
    put16(h, 20);  // room for a ZIP64 field, filled or left as padding-free "unknown" 0x9999
    h += name;
    // The field's position, 30 fixed bytes plus the name after the header's start, is kept so that
    // end can fill it in.
    local_extra_at_ = sink_.size() + h.size();
    put16(h, 0x9999);
    put16(h, 16);
    put64(h, 0);
    put64(h, 0);
    sink_.append(h.data(), h.size());
    data_start_ = sink_.size();
    if (method_ == 8) {
      zs_ = z_stream{};
      // Negative window bits give raw deflate data, without the zlib header and trailer that a zip
      // entry must not have.
      if (deflateInit2(&zs_, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
      }
    }
  }

  void write(const void* data, std::size_t len) {
    cur_.usize += len;
    // Checksum and usize describe the unpacked bytes, so both are taken before compression.
    crc_ = ::crc32_z(crc_, static_cast<const Bytef*>(data), len);
    if (method_ != 8) {
      sink_.append(data, len);
      return;
    }
    zs_.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data));
    zs_.avail_in = static_cast<uInt>(len);
    pump(Z_NO_FLUSH);
  }

  // Completes the entry begun last. deflate may hold output back until Z_FINISH, so the packed
  // size can be measured only after that pump.
  void end() {
    if (method_ == 8) {
      pump(Z_FINISH);
      deflateEnd(&zs_);
    }
    cur_.crc = static_cast<std::uint32_t>(crc_);
    cur_.csize = sink_.size() - data_start_;
    // One large size sends both to the ZIP64 field, as the local form of that field carries the
    // two together.
    const bool big = force64_ || cur_.csize >= MAX32 || cur_.usize >= MAX32;
    std::string fixed;
    put32(fixed, cur_.crc);
    put32(fixed, big ? MAX32 : static_cast<std::uint32_t>(cur_.csize));
    put32(fixed, big ? MAX32 : static_cast<std::uint32_t>(cur_.usize));
    // The checksum follows the 4-byte record mark and five 2-byte fields, 14 bytes in; the 12
    // bytes replaced are the checksum and the two sizes.
    sink_.patch(cur_.offset + 14, fixed);
    std::string ex;
    // The field keeps its 20 bytes either way, so the data behind it never has to move. Its
    // unpacked size comes first, the reverse of the fixed fields.
    put16(ex, big ? 0x0001 : 0x9999);
    put16(ex, 16);
    put64(ex, big ? cur_.usize : 0);
    put64(ex, big ? cur_.csize : 0);
    sink_.patch(local_extra_at_, ex);
    records_.push_back(std::move(cur_));
  }

  // Writes the central directory, the ZIP64 end records where needed, and the end record. Each
  // entry must have been ended before, since records_ is filled there.
  void finish() {
    const std::uint64_t cd_start = sink_.size();
    for (const auto& r : records_) {
      const std::uint64_t off = r.offset - bias_;
      // A reader takes from the ZIP64 field the values whose fixed fields hold MAX32, so all three
      // are moved together and the field has one layout of 24 bytes.
      const bool big = force64_ || r.csize >= MAX32 || r.usize >= MAX32 || off >= MAX32;
      std::string extra;
      if (big) {
        put16(extra, 0x0001);
        put16(extra, 24);
        put64(extra, r.usize);
        put64(extra, r.csize);
        put64(extra, off);
      }
      extra += r.extra;
      std::string h;
      put32(h, 0x02014b50);
      put16(h, 0x031E);
      put16(h, 45);
      put16(h, r.flags);
      put16(h, r.method);
      put16(h, 0);
      put16(h, 0x21);
      put32(h, r.crc);
      put32(h, big ? MAX32 : static_cast<std::uint32_t>(r.csize));
      put32(h, big ? MAX32 : static_cast<std::uint32_t>(r.usize));
      put16(h, static_cast<std::uint16_t>(r.name.size()));
      put16(h, static_cast<std::uint16_t>(extra.size()));
      put16(h, 0);
      put16(h, 0);
      put16(h, 0);
      put32(h, r.name.ends_with('/') ? 0x10 : 0);
      put32(h, big ? MAX32 : static_cast<std::uint32_t>(off));
      h += r.name;
      h += extra;
      sink_.append(h.data(), h.size());
    }
    // Measured before the end records are appended, which do not belong to the directory.
    const std::uint64_t cd_size = sink_.size() - cd_start;
    const std::uint64_t cd_off = cd_start - bias_;
    const bool big = force64_ || records_.size() >= 0xFFFF || cd_off >= MAX32 || cd_size >= MAX32;
    std::string t;
    if (big) {
      // `t` is not in the sink yet, so this is where the ZIP64 end record will start; the locator
      // written after it points back here.
      const std::uint64_t eocd64 = sink_.size() - bias_;
      put32(t, 0x06064b50);
      // Counts the record without its mark and this length field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
      put64(t, 44);
      put16(t, 0x031E);
      put16(t, 45);
      put32(t, 0);
      put32(t, 0);
      put64(t, records_.size());
      put64(t, records_.size());
      put64(t, cd_size);
      put64(t, cd_off);
      put32(t, 0x07064b50);
      put32(t, 0);
      put64(t, eocd64);
      put32(t, 1);
    }
    put32(t, 0x06054b50);
    put16(t, 0);
    put16(t, 0);
    put16(t, big ? 0xFFFF : static_cast<std::uint16_t>(records_.size()));
    put16(t, big ? 0xFFFF : static_cast<std::uint16_t>(records_.size()));
    put32(t, big ? MAX32 : static_cast<std::uint32_t>(cd_size));
    put32(t, big ? MAX32 : static_cast<std::uint32_t>(cd_off));
    put16(t, 0);
    sink_.append(t.data(), t.size());
  }

 private:
  // Runs deflate until it leaves room in the output buffer, which means that it has nothing more
  // to give for now. With Z_FINISH it must also report the end of the stream, or the entry's last
  // bytes would be missing.
  void pump(int flush) {
    std::array<Bytef, 1 << 16> out;
    int rc;
    do {
      zs_.next_out = out.data();
      zs_.avail_out = out.size();
      rc = deflate(&zs_, flush);
      sink_.append(out.data(), out.size() - zs_.avail_out);
    } while (zs_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  }

  Sink& sink_;
  std::uint64_t bias_;
  bool force64_;
  int level_;
  CentralRecord cur_{};
  std::uint16_t method_ = 0;
  uLong crc_ = 0;
  std::uint64_t data_start_ = 0, local_extra_at_ = 0;
  z_stream zs_{};
  std::vector<CentralRecord> records_;
};

std::string block_header(std::size_t count) {
  std::string h(reinterpret_cast<const char*>(MAGIC), sizeof MAGIC);
  put16(h, static_cast<std::uint16_t>(count));
  return h;
}

// The prehashed form takes the message in pieces, so a large file is signed without being loaded.
// Bytes from `from` on must be final, as a later patch there would break the signature.
std::string ph_sign(Sink& sink, std::uint64_t from, const TestKeyPair& key) {
  crypto_sign_ed25519ph_state st;
  crypto_sign_ed25519ph_init(&st);
  sink.scan(from,
            [&](const std::uint8_t* p, std::size_t n) { crypto_sign_ed25519ph_update(&st, p, n); });
  std::string sig(64, '\0');
  crypto_sign_ed25519ph_final_create(&st, reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                                     key.secret_key.data());
  return sig;
}

}  // namespace

TestKeyPair TestKeyPair::generate() {
  init_sodium();
  TestKeyPair k;
  crypto_sign_ed25519_keypair(k.public_key.data(), k.secret_key.data());
  return k;
}

// The same seed gives the same pair, for tests that need a fixed key.
TestKeyPair TestKeyPair::from_seed(const std::array<std::uint8_t, 32>& seed) {
  init_sodium();
  TestKeyPair k;
  crypto_sign_ed25519_seed_keypair(k.public_key.data(), k.secret_key.data(), seed.data());
  return k;
}

std::string TestKeyPair::public_hex() const {
  return to_hex(public_key.data(), public_key.size());
}

std::string build_signed_archive(const ArchiveSpec& spec) {
  init_sodium();
  // Two signatures, for example, take 16 + 128 = 144 bytes.
  const std::uint64_t block_len = 16 + 64 * spec.signatures.size();
  MemorySink sink;
  sink.bytes.assign(block_len, '\0');
  ZipWriter zip(sink, block_len, spec.shift_offsets, spec.zip64, 6);
  for (const auto& e : spec.entries) {
    zip.begin(e.name, e.method, e.declared_method.value_or(e.method), e.utf8_flag, e.extra);
    zip.write(e.data.data(), e.data.size());
    zip.end();
  }
  zip.finish();
  std::string block = block_header(spec.signatures.size());
  for (const auto& s : spec.signatures) {
    std::string sig(64, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sig.data());
    switch (s.kind) {
      case SignatureKind::Ed25519ph: sig = ph_sign(sink, block_len, *s.key); break;
      // Signs the bytes themselves instead of their hash: right key and right length, but not an
      // Ed25519ph signature.
      case SignatureKind::PlainEd25519:
        crypto_sign_ed25519_detached(
            out, nullptr, reinterpret_cast<const unsigned char*>(sink.bytes.data()) + block_len,
            sink.bytes.size() - block_len, s.key->secret_key.data());
        break;
      // The key is not read here and may be null; the other two kinds dereference it.
      case SignatureKind::Garbage: randombytes_buf(out, sig.size()); break;
    }
    block += sig;
  }
  sink.patch(0, block);
  // A member of a local object is not moved by itself on return, so without std::move the whole
  // archive would be copied.
  return std::move(sink.bytes);
}

// `sink` stands before `zip`, which keeps a reference to it. `key` is a reference too: the
// caller's pair must live until finish has signed.
struct SignedArchiveFileWriter::Impl {
  FileSink sink;
  const TestKeyPair& key;
  ZipWriter zip;
  Impl(const std::filesystem::path& path, const TestKeyPair& k, int level)
      : sink(path), key(k), zip(sink, 16 + 64, true, false, level) {
    // ZipWriter's constructor writes nothing, so these 80 bytes still come first in the file.
    const std::string reserved(16 + 64, '\0');
    sink.append(reserved.data(), reserved.size());
  }
};

SignedArchiveFileWriter::SignedArchiveFileWriter(const std::filesystem::path& path,
                                                 const TestKeyPair& key, int deflate_level)
    : impl_(std::make_unique<Impl>(path, key, deflate_level)) {
  init_sodium();
}
// Defined here because the unique_ptr needs the complete Impl to delete it.
SignedArchiveFileWriter::~SignedArchiveFileWriter() = default;
void SignedArchiveFileWriter::begin_file(const std::string& name, std::uint16_t method) {
  impl_->zip.begin(name, method, method, true, {});
}
void SignedArchiveFileWriter::write(const void* data, std::size_t len) {
  impl_->zip.write(data, len);
}
void SignedArchiveFileWriter::end_file() {
  impl_->zip.end();
}
std::uint64_t SignedArchiveFileWriter::bytes_written() const {
  // Includes the reserved block, but not data that deflate still holds back.
  return impl_->sink.size();
}
// To be called once, after the last end_file. Header and signature make 80 bytes, exactly the
// reserved range.
void SignedArchiveFileWriter::finish() {
  impl_->zip.finish();
  impl_->sink.patch(0, block_header(1) + ph_sign(impl_->sink, 16 + 64, impl_->key));
}

// The checksum of the stored name ties the field to that name; an override makes the two disagree.
std::string unicode_path_extra(std::string_view stored_name, std::string_view utf8_name,
                               std::optional<std::uint32_t> crc_override) {
  std::string e;
  put16(e, 0x7075);
  // The 5 stands for the version byte and the checksum: a 7-byte name gives 12.
  put16(e, static_cast<std::uint16_t>(5 + utf8_name.size()));
  e.push_back(1);
  put32(e, crc_override.value_or(static_cast<std::uint32_t>(
               ::crc32(0L, reinterpret_cast<const Bytef*>(stored_name.data()),
                       static_cast<uInt>(stored_name.size())))));
  e += utf8_name;
  return e;
}

std::string to_hex(const std::uint8_t* data, std::size_t len) {
  static constexpr char D[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < len; ++i) {
    s.push_back(D[data[i] >> 4]);
    s.push_back(D[data[i] & 15]);
  }
  return s;
}

std::string sha256_hex(std::string_view data) {
  unsigned char md[32];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  return to_hex(md, len);
}

void write_file(const std::filesystem::path& path, std::string_view data) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace kv_test
