// Unpacking update archives: name cleaning, hostile entries, zip reading.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include "game_updater/unpack.hpp"
#include "support/signed_archive_builder.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace gu = kv_launcher_lib::game_updater;
using kv_test::EntrySpec;

namespace {

// Keeps the destination next to the result, so a test can look at the disk after a failure too.
struct Unpacked {
  std::expected<std::vector<fs::path>, gu::UpdateError> result;
  fs::path dest;
};

// Builds the archive and unpacks it into a sibling folder. The destination is neither created nor
// emptied here, which lets a test plant links in it first or unpack into it twice.
Unpacked unpack(const kv_test::TempDir& tmp, const kv_test::ArchiveSpec& spec) {
  // Generated on the first call and shared by the later ones. Static storage keeps the pointer
  // stored in the spec valid.
  static const auto key = kv_test::TestKeyPair::generate();
  kv_test::ArchiveSpec s = spec;
  // A spec without signatures gets one, so the file has a complete block. The extraction takes no
  // key: checking signatures is not its job.
  if (s.signatures.empty()) s.signatures.push_back({&key});
  const fs::path archive = tmp / "work/client_files.zip";
  kv_test::write_file(archive, kv_test::build_signed_archive(s));
  const fs::path dest = tmp / "work/unpacked";
  return {gu::extract_update_zip(archive, dest), dest};
}

// Keeps the order of the result, which lets the tests compare it with the order of the archive's
// entries.
std::vector<std::string> strings(const std::vector<fs::path>& ps) {
  std::vector<std::string> out;
  for (const auto& p : ps) out.push_back(p.string());
  return out;
}

// Every regular file below `root`, relative to it.
std::vector<std::string> files_below(const fs::path& root) {
  // The iterator throws when `root` does not exist, so callers need an existing folder. It does
  // not descend into linked folders, and the sort is needed because directory order is
  // unspecified.
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(NormalizeZipEntryPath, CleansEveryPiece) {
  struct Case {
    std::string name, expected;
  };
  const std::string long_piece(300, 'a');
  const std::string cut_utf8 = std::string(254, 'b') + "\xC3\xA9";  // 'é' would end at byte 256
  // Both slashes separate, and ".." is dropped instead of resolved, so "sub/../../up.txt" keeps
  // "sub". Device names go with any extension, but "CONSOLE" is not one. Each piece is limited to
  // 255 bytes without splitting a character. Because that cut can leave ".." or a trailing blank
  // behind, dots and blanks have to be stripped after it as well; otherwise the run of \x80 bytes
  // would bring back a parent step.
  const Case cases[] = {
      {"..\\..\\evil.dll", "evil.dll"},
      {"C:/x/y.txt", "C/x/y.txt"},
      {"C:\\x\\y.txt", "C/x/y.txt"},
      {"/abs/z.txt", "abs/z.txt"},
      {"\\\\server\\share\\unc.txt", "server/share/unc.txt"},
      {"sub/../../up.txt", "sub/up.txt"},
      {"dir/NUL.txt", "dir/"},
      {"com1.tar.gz", ""},
      {"LPT9", ""},
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"a/./b", "a/b"},
      {"a//b", "a/b"},
      {"a/b/", "a/b/"},
      {"...", ""},
      {"..", ""},
      {"", ""},
      {"name. .", "name"},
      {"tab\there\x1F.txt", "tabhere.txt"},
      {"c1\xC2\x85x\xC2\xA0y", "c1x\xC2\xA0y"},  // U+0085 goes, U+00A0 stays
      {"w?i<l>d*c|a\"r:d", "wildcard"},
      {long_piece + "/f", std::string(255, 'a') + "/f"},
      {cut_utf8, std::string(254, 'b')},
      // The cut walks back over stray continuation bytes to the dots alone.
      {".." + std::string(300, '\x80'), ""},
      {"x/.." + std::string(300, '\x80') + "/y", "x/y"},
      // A blank that the cut brings to the end goes too.
      {std::string(253, 'c') + ". " + std::string(50, 'd'), std::string(253, 'c')},
  };
  for (const auto& c : cases) {
    // Compared as text because fs::path compares element by element and would take "a//b" for
    // "a/b".
    EXPECT_EQ(gu::normalize_zip_entry_path(c.name).string(), c.expected) << c.name;
  }
}

TEST(ExtractUpdateZip, HostileNamesStayInsideTheFolder) {
  kv_test::TempDir tmp;
  const std::vector<std::pair<std::string, std::string>> hostile = {
      {"../escape1.txt", "escape1.txt"},
      {"..\\..\\evil.dll", "evil.dll"},
      {"/etc/abs.txt", "etc/abs.txt"},
      {"C:\\Windows\\drive.dll", "C/Windows/drive.dll"},
      {"\\\\server\\share\\unc.txt", "server/share/unc.txt"},
      {"ctl\x01\x1b[0m.txt", "ctl[0m.txt"},
      {"deep/../../../../up.txt", "deep/up.txt"},
  };
  kv_test::ArchiveSpec spec;
  // The content repeats the raw entry name, so data that landed under another entry's cleaned name
  // would show.
  for (const auto& [name, _] : hostile) spec.entries.push_back({name, "data of " + name});
  auto u = unpack(tmp, spec);
  ASSERT_TRUE(u.result.has_value()) << u.result.error().display();

  std::vector<std::string> expected;
  for (const auto& [_, rel] : hostile) expected.push_back(rel);
  // The returned paths are the cleaned ones, relative to the destination and in archive order.
  EXPECT_EQ(strings(*u.result), expected);
  for (const auto& [name, rel] : hostile)
    EXPECT_EQ(kv_test::read_file(u.dest / rel), "data of " + name);
  // Nothing beside the unpacked folder: the work folder holds only the archive.
  std::vector<std::string> outside;
  for (auto& e : fs::directory_iterator(tmp.path() / "work"))
    outside.push_back(e.path().filename().string());
  std::sort(outside.begin(), outside.end());
  EXPECT_EQ(outside, (std::vector<std::string>{"client_files.zip", "unpacked"}));
  // Seven unpacked files and the archive make eight. The count covers the whole temporary folder,
  // so an extra file above the work folder is noticed too.
  EXPECT_EQ(files_below(tmp.path()).size(), hostile.size() + 1);
}

TEST(ExtractUpdateZip, NeverFollowsALinkOrOverwrites) {
  kv_test::TempDir tmp;
  fs::create_directories(tmp / "work/unpacked");
  fs::create_directories(tmp / "elsewhere");
  // One link stands in for a folder on the way to a file, the other for the file itself. Following
  // the first would write into "elsewhere", following the second would overwrite the victim.
  fs::create_directory_symlink(tmp / "elsewhere", tmp / "work/unpacked/linked");
  kv_test::write_file(tmp / "victim.txt", "keep");
  fs::create_symlink(tmp / "victim.txt", tmp / "work/unpacked/file_link");

  for (const std::string name : {"linked/x.txt", "file_link"}) {
    kv_test::ArchiveSpec spec;
    spec.entries.push_back({name, "attacker"});
    auto u = unpack(tmp, spec);
    ASSERT_FALSE(u.result.has_value()) << name;
    EXPECT_EQ(u.result.error().kind, gu::UpdateErrorKind::Filesystem) << name;
  }
  EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
  EXPECT_EQ(kv_test::read_file(tmp / "victim.txt"), "keep");

  // Two entries of one name: the second finds the first and stops the unpacking.
  kv_test::TempDir tmp2;
  kv_test::ArchiveSpec twice;
  // The third entry tells stopping from skipping: if the duplicate were merely passed over,
  // after.txt would exist. The error is EEXIST, and the first file stays with its own content
  // because nothing is rolled back.
  twice.entries = {{"same.txt", "first"}, {"same.txt", "second"}, {"after.txt", "x"}};
  auto u = unpack(tmp2, twice);
  ASSERT_FALSE(u.result.has_value());
  EXPECT_EQ(u.result.error().display(), "filesystem error (`File exists (os error 17)`)");
  EXPECT_EQ(kv_test::read_file(u.dest / "same.txt"), "first");
  EXPECT_FALSE(fs::exists(u.dest / "after.txt"));
}

TEST(ExtractUpdateZip, OnlyTextNamesAreUnpacked) {
  // The byte E9 followed by a dot is not valid UTF-8, while C3 A9 is the same letter encoded
  // properly.
  const std::string latin1 = "caf\xE9.txt";
  const std::string utf8 = "caf\xC3\xA9.txt";
  struct Case {
    const char* what;
    EntrySpec entry;
    std::vector<std::string> expected;
  };
  // A name that is not plain ASCII needs either the UTF-8 flag with valid bytes or a Unicode path
  // field. That field carries a checksum of the header name, so one made for another name does not
  // count.
  const std::vector<Case> cases = {
      {"latin-1 without flag", {latin1, "x"}, {}},
      {"utf-8 without flag", {utf8, "x"}, {}},
      {"utf-8 with flag", EntrySpec(utf8, "x").utf8(), {utf8}},
      {"invalid utf-8 with flag", EntrySpec(latin1, "x").utf8(), {}},
      {"unicode path field",
       EntrySpec(latin1, "x").with_extra(kv_test::unicode_path_extra(latin1, utf8)),
       {utf8}},
      {"unicode path of another name",
       EntrySpec(latin1, "x").with_extra(kv_test::unicode_path_extra(latin1, utf8, 1234)),
       {}},
      {"plain ascii", {"plain.txt", "x"}, {"plain.txt"}},
  };
  for (const auto& c : cases) {
    kv_test::TempDir tmp;
    kv_test::ArchiveSpec spec;
    spec.entries = {c.entry};
    auto u = unpack(tmp, spec);
    // A name that cannot be read as text is skipped and does not fail the unpacking, hence a value
    // even where no file is expected.
    ASSERT_TRUE(u.result.has_value()) << c.what << ": " << u.result.error().display();
    EXPECT_EQ(strings(*u.result), c.expected) << c.what;
    // Also requires the destination to exist when every entry was skipped, because files_below
    // throws on a missing folder.
    EXPECT_EQ(files_below(u.dest), c.expected) << c.what;
  }
}

TEST(ExtractUpdateZip, WritesStoredDeflatedAndZip64EntriesByteForByte) {
  // The odd 17 bytes keep the size from being a multiple of a round buffer size, so the last read
  // or write is a partial one.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  std::uint32_t x = 12345;
  for (auto& c : big) {
    // A fixed start value makes the data the same on every run, and the unsigned product wraps
    // modulo 2^32. The first step gives 3554416254; shifted right by 16 that is 54236, a multiple
    // of 7, so the first byte is 'a'. Seven letters keep the data compressible without long runs.
    x = x * 1103515245u + 12345u;
    c = static_cast<char>((x >> 16) % 7 + 'a');
  }
  for (bool zip64 : {false, true}) {
    kv_test::TempDir tmp;
    kv_test::ArchiveSpec spec;
    spec.zip64 = zip64;
    // Method 0 is stored and 8 is deflated. "data/" has an entry of its own but "data/maps/" has
    // none, so missing parent folders must be created from the file's path.
    spec.entries = {
        {"data/", ""},
        {"data/stored.bin", big, 0},
        {"data/maps/deflated.bin", big, 8},
        {"empty.txt", "", 8},
        {"Binaries\\Game.exe", "MZ", 0},
        {"zeros.bin", std::string(20 << 20, '\0'), 8},  // tiny input, output far beyond one buffer
    };
    auto u = unpack(tmp, spec);
    ASSERT_TRUE(u.result.has_value()) << u.result.error().display();
    // Folder entries are not listed, and the backslash name appears in its cleaned form.
    EXPECT_EQ(strings(*u.result),
              (std::vector<std::string>{"data/stored.bin", "data/maps/deflated.bin", "empty.txt",
                                        "Binaries/Game.exe", "zeros.bin"}));
    EXPECT_EQ(kv_test::read_file(u.dest / "data/stored.bin"), big);
    EXPECT_EQ(kv_test::read_file(u.dest / "data/maps/deflated.bin"), big);
    EXPECT_EQ(kv_test::read_file(u.dest / "empty.txt"), "");
    EXPECT_EQ(kv_test::read_file(u.dest / "Binaries/Game.exe"), "MZ");
    EXPECT_EQ(kv_test::read_file(u.dest / "zeros.bin"), std::string(20 << 20, '\0'));
  }
}

TEST(ExtractUpdateZip, DirectoryEntriesAndBackslashEndings) {
  kv_test::TempDir tmp;
  kv_test::ArchiveSpec spec;
  spec.entries = {{"data/", ""}, {"data/sub/", ""}};
  auto u = unpack(tmp, spec);
  ASSERT_TRUE(u.result.has_value());
  // The result lists files only, so it is empty although both folders were created.
  EXPECT_TRUE(u.result->empty());
  EXPECT_TRUE(fs::is_directory(u.dest / "data/sub"));

  // A trailing backslash makes a file entry, which cannot be a folder name.
  kv_test::TempDir tmp2;
  spec.entries = {{"data\\", "x"}};
  u = unpack(tmp2, spec);
  ASSERT_FALSE(u.result.has_value());
  EXPECT_EQ(u.result.error().kind, gu::UpdateErrorKind::Filesystem);
}

TEST(ExtractUpdateZip, UnreadableArchivesAbortWithTheReadersText) {
  // With `prefix_only` just the start of the message is compared. `file_begun` decides whether one
  // file or none may be left on disk.
  struct Case {
    const char* what;
    kv_test::ArchiveSpec spec;
    std::string error;
    bool prefix_only = false;
    bool file_begun = false;  // the data turned out broken after its file was created
  };
  std::string bad_extra;
  // An extra field starts with a two-byte id and a two-byte length, both low byte first: 34 12 is
  // id 0x1234 and 64 00 is a length of 100.
  bad_extra += "\x34\x12";  // an unknown field claiming 100 bytes
  bad_extra += "\x64";
  // Appended as a char because a string literal holding only a zero byte would add nothing.
  bad_extra += '\0';
  bad_extra += "ab";
  std::vector<Case> cases;
  {
    Case c{"method 12", {}, "update aborted: Failed to read zip: compression not supported: 12"};
    // The first entry is fine, yet no file may be left behind. The method of the second therefore
    // has to be refused before the first is written.
    c.spec.entries = {{"first.txt", "ok"}, EntrySpec("bz.bin", "x", 0).declare_method(12)};
    cases.push_back(c);
  }
  {
    Case c{"malformed extra",
           {},
           "update aborted: Failed to read zip: extra field size was indicated to be 100 but only "
           "2 bytes remain"};
    c.spec.entries = {EntrySpec("x.txt", "x").with_extra(bad_extra)};
    cases.push_back(c);
  }
  {
    Case c{"truncated unicode path",
           {},
           "update aborted: Failed to read zip: Info-ZIP Unicode Path Extra Field was incomplete"};
    // The length 6 is given because the literal contains zero bytes. The field 0x7075 announces
    // two bytes, too few for its version byte and four-byte checksum.
    c.spec.entries = {
        EntrySpec("x.txt", "x").with_extra(std::string("\x75\x70\x02\x00\x01\x02", 6))};
    cases.push_back(c);
  }
  {
    Case c{"offsets not shifted", {}, "update aborted: Failed to read zip", true};
    // With one signature the zip part starts at byte 14 + 2 + 64 = 80. Offsets that leave this out
    // point at the wrong bytes when the reader counts from the start of the file.
    c.spec.shift_offsets = false;
    c.spec.entries = {{"x.txt", "x"}};
    cases.push_back(c);
  }
  {
    // Raw deflate bytes cut in half, stored as they are but declared deflated.
    std::string text(100000, '\0');
    // 7919 leaves 7 when divided by 8, so the index runs 0, 7, 6, 5 and the text repeats
    // "ahgfedcb".
    for (std::size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char>("abcdefgh"[(i * 7919) % 8]);
    z_stream zs{};
    // Negative window bits give raw deflate without the zlib header and trailer, which is the form
    // zip entries hold.
    deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream. With a buffer of that size, a single call with
    // Z_FINISH completes the stream.
    std::string raw(deflateBound(&zs, text.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(text.data());
    zs.avail_in = static_cast<uInt>(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(raw.data());
    zs.avail_out = static_cast<uInt>(raw.size());
    deflate(&zs, Z_FINISH);
    // Half of the output lacks the end of the stream, so the input runs out before the decoder
    // sees its final block finish.
    raw.resize(zs.total_out / 2);
    deflateEnd(&zs);
    Case c{"deflate cut short",
           {},
           "update aborted: Failed to extract file: deflate stream ended early",
           false,
           true};
    // Method 0 makes the builder store the bytes unchanged, and the declared 8 makes the reader
    // inflate them.
    c.spec.entries = {EntrySpec("cut.bin", raw, 0).declare_method(8)};
    cases.push_back(c);
    Case g{"not deflate at all",
           {},
           "update aborted: Failed to extract file: corrupt deflate stream",
           true,
           true};
    // The low three bits of 0xFF mark a final block of type 3, which deflate reserves, so decoding
    // fails at the first byte. One file is still expected, as it is created before its data is
    // decoded.
    g.spec.entries = {EntrySpec("junk.bin", std::string(64, '\xFF'), 0).declare_method(8)};
    cases.push_back(g);
  }
  for (auto& c : cases) {
    // A new folder for each case keeps a file begun by one from being counted in the next.
    kv_test::TempDir tmp;
    auto u = unpack(tmp, c.spec);
    ASSERT_FALSE(u.result.has_value()) << c.what;
    if (c.prefix_only) {
      EXPECT_TRUE(u.result.error().display().starts_with(c.error))
          << c.what << ": " << u.result.error().display();
    } else {
      EXPECT_EQ(u.result.error().display(), c.error) << c.what;
    }
    // A begun file stays for the work-folder cleanup; otherwise nothing is written.
    EXPECT_EQ(fs::exists(u.dest) ? files_below(u.dest).size() : 0u, c.file_begun ? 1u : 0u)
        << c.what;
  }
}

TEST(ExtractUpdateZip, EmptyZipPartIsReallyEmpty) {
  // A file that is only a signature block has no end record at all.
  kv_test::TempDir tmp;
  // The literal is split because "\x01ed" would be read as one long hex escape. The length 14 (3 +
  // 9 + 2) keeps the two closing zero bytes, which a plain C string would lose.
  std::string block(reinterpret_cast<const char*>("\x0C\x04\x01"
                                                  "ed25519ph\0\0"),
                    14);
  // A count of 1 and 64 filler bytes make a well-formed block of 80 bytes. The filler is no real
  // signature, but the unpacking does not verify it and goes on to look for the zip part.
  block += std::string("\x01\x00", 2) + std::string(64, 'S');
  kv_test::write_file(tmp / "a.zip", block);
  auto r = gu::extract_update_zip(tmp / "a.zip", tmp / "out");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(
      r.error().display(),
      "update aborted: Failed to read zip: unable to locate the end of central directory record");

  // An archive that cannot be opened is a filesystem error and not a zip reading error.
  auto missing = gu::extract_update_zip(tmp / "missing.zip", tmp / "out");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(),
            "filesystem error (`No such file or directory (os error 2)`)");
}

TEST(ExtractUpdateZip, EntriesThatCouldNotBeInstalledFailTheUnpacking) {
  {
    // Inside the backup folder, a file would be removed with the backup.
    kv_test::TempDir tmp;
    kv_test::ArchiveSpec spec;
    // The ordinary entry in front does not help: one path inside the backup folder fails the
    // unpacking as a whole.
    spec.entries = {{"ok.txt", "ok"}, {".kv_bak/", ""}, {".kv_bak/Game.exe", "x"}};
    auto u = unpack(tmp, spec);
    ASSERT_FALSE(u.result.has_value());
    EXPECT_EQ(u.result.error().display(), "update aborted: Invalid zip entry path");
  }
  {
    // Every piece is short enough, the whole path is not.
    kv_test::TempDir tmp;
    std::string name;
    // Each piece is 250 bytes, below the limit of 255, so cleaning shortens nothing. With the
    // slashes the folders come to 20 * 251 = 5020 bytes, more than the 4096 Linux allows for a
    // path.
    for (int i = 0; i < 20; ++i) name += std::string(250, static_cast<char>('a' + i)) + "/";
    kv_test::ArchiveSpec spec;
    spec.entries = {{name + "deep.pak", "x"}};
    auto u = unpack(tmp, spec);
    ASSERT_FALSE(u.result.has_value());
    EXPECT_EQ(u.result.error().display(), "filesystem error (`File name too long (os error 36)`)");
  }
  {
    // ".kv_bak" below the top is an ordinary folder of the game.
    kv_test::TempDir tmp;
    kv_test::ArchiveSpec spec;
    spec.entries = {{"data/.kv_bak/x", "x"}};
    auto u = unpack(tmp, spec);
    ASSERT_TRUE(u.result.has_value());
    EXPECT_EQ(strings(*u.result), (std::vector<std::string>{"data/.kv_bak/x"}));
  }
}
