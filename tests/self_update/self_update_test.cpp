// The launcher's self-update against a fake release feed on 127.0.0.1: the
// records it writes, what it installs, and what it refuses.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/logging.hpp"
#include "fakes/fake_http_server.hpp"
#include "game_updater/update_session.hpp"
#include "launcher/self_update.hpp"
#include "platform/process.hpp"
#include "self_update/minisign.hpp"
#include "self_update/minisign_test_key.hpp"
#include "self_update/updater.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app_handle.hpp"

namespace {

namespace fs = std::filesystem;
namespace updater = kv_launcher_lib::self_update;
using kv_launcher_lib::base::Level;
using kv_test::self_update::MinisignTestKey;
using namespace std::chrono_literals;

constexpr const char* BOOTSTRAP = "kv_launcher_lib::launcher::bootstrap";
// Compared byte for byte afterwards to tell whether the executable was replaced.
constexpr const char* OLD_EXECUTABLE = "old launcher build\n";

// Owns its strings, because the log hook receives only views that need not outlive the call.
struct Record {
  Level level;
  std::string target;
  std::string message;
};

// A file that cannot be opened reads as an empty string, so comparisons fail instead of the
// helper.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Bytes that are not all alike, so a misplaced chunk changes the file.
std::string release_bytes(std::size_t n) {
  std::string out(n, '\0');
  // Since 131 is odd, i * 131 alone repeats every 256 bytes, and 8192-byte pieces would all be
  // equal. The slow term i / 977 breaks this: byte 0 is 0, byte 8192 is 8.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
  return out;
}

// Each test scripts the feed with offer or the fields, runs the real task through run_task, then
// checks the log records and the folder. The server answers on its own threads, so the fields its
// handlers share with the test are guarded by mutex_, as are the records the hook collects.
class SelfUpdateTest : public ::testing::Test {
 public:  // the case tables reach the fixture through a reference
  void SetUp() override {
    target_ = dir_ / "kv-launcher";

    auto& s = feed_.server();
    // Notes what the updater asked for, then gives the scripted answer. With an empty body no
    // content is set, as a 204 requires.
    s.Get(R"(/launcher/updates/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      feed_paths_.push_back(req.path);
      feed_accept_ = req.get_header_value("Accept");
      res.status = feed_status_;
      if (!feed_body_.empty()) res.set_content(feed_body_, "application/json");
    });
    s.Get("/download/kv-launcher", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      download_accept_ = req.get_header_value("Accept");
      res.status = download_status_;
      // An error status goes out without any release bytes.
      if (download_status_ != 200) return;
      // The content provider runs after this handler has returned and released the lock, so it
      // shares ownership of a private copy instead of reading served_.
      auto bytes = std::make_shared<std::string>(served_);
      // Several pieces, so the client sees several chunks.
      if (chunked_) {
        // The provider is called once per piece and must remember its position between calls, so
        // the offset lives on the heap with it.
        auto offset = std::make_shared<std::size_t>(0);
        res.set_chunked_content_provider(
            "application/octet-stream", [bytes, offset](std::size_t, httplib::DataSink& sink) {
              // Without a stated length, done() is what marks the end of the body.
              if (*offset >= bytes->size()) {
                sink.done();
                return true;
              }
              auto n = std::min<std::size_t>(8192, bytes->size() - *offset);
              sink.write(bytes->data() + *offset, n);
              *offset += n;
              return true;
            });
      } else {
        res.set_content_provider(
            bytes->size(), "application/octet-stream",
            [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
              // Writing less than asked is allowed; the server calls again with the next offset
              // until the stated length has been sent.
              sink.write(bytes->data() + offset, std::min<std::size_t>(length, 8192));
              return true;
            });
      }
    });
    // The origin is known only once the server has started, and reset builds the endpoint from it.
    origin_ = feed_.start();
    reset();
  }

  // The old executable in place, the test key and feed configured, no answer scripted.
  void reset() {
    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // anything reads it.
    std::ofstream(target_, std::ios::binary | std::ios::trunc) << OLD_EXECUTABLE;
    // Group and others may read but not execute here, so a later 0755 can only come from the
    // installation.
    fs::permissions(target_, fs::perms(0744));
    // Starting from new settings undoes what an earlier table row changed, such as a size cap or
    // another install target.
    updater::Settings settings;
    settings.endpoints = {origin_ + std::string(updater::ENDPOINT_PATH_TEMPLATE)};
    settings.pubkey = key_.public_key_setting();
    settings.install_target = target_;
    settings_ = settings;
    // The recorded feed paths are not cleared: they run on across all rows of a table.
    std::lock_guard lock(mutex_);
    records_.clear();
    feed_status_ = 204;
    feed_body_.clear();
    download_status_ = 200;
    download_accept_.clear();
    chunked_ = false;
  }

  // The feed offers `version` of the file `bytes` with `signature_field` as its signature.
  void offer(const std::string& bytes, const std::string& signature_field,
             std::string version = "1.0.5", std::string url = "") {
    // Call this before the task starts, while no request is reading these fields.
    served_ = bytes;
    feed_status_ = 200;
    // An empty url stands for this server's own download route; a test passes one only to offer a
    // different address.
    feed_body_ = nlohmann::json{{"version", version},
                                {"url", url.empty() ? origin_ + "/download/kv-launcher" : url},
                                {"signature", signature_field},
                                {"notes", "Faster start"},
                                {"pub_date", "2024-05-01T12:00:00Z"}}
                     .dump();
  }

  // Runs the task; true when it asked the app to restart.
  bool run_task() {
    // The fake app handle shows a restart by throwing, so a normal return means that the launcher
    // would simply keep running. An exception with another text fails the check below but still
    // returns true.
    auto app = std::make_shared<kv_test::TestAppHandle>();
    try {
      kv_launcher_lib::launcher::run_self_update(app, settings_);
      return false;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "restart requested");
      restarted_with_ = app->restarted_with;
      return true;
    }
  }

  std::vector<Record> records() {
    // Returns a copy made under the lock, so callers can loop over it while the task on another
    // thread adds records.
    std::lock_guard lock(mutex_);
    return records_;
  }
  std::vector<Record> records_at(Level level) {
    std::vector<Record> out;
    for (auto& r : records())
      if (r.level == level) out.push_back(r);
    return out;
  }

  // Checks the content and also the folder's whole listing, so a partly written download left
  // under another name fails too.
  void expect_target_untouched() {
    EXPECT_EQ(read_file(target_), OLD_EXECUTABLE);
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir_.path()))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"kv-launcher"})
        << "no leftover files beside the executable";
  }

  // Chunk records in order: each the running sum, and the whole size at the end.
  void expect_chunk_records(std::size_t size, const std::string& total) {
    // Takes each Debug record for a chunk record, so a stray Debug message during a successful
    // update fails the parse below.
    std::vector<std::uint64_t> sums;
    for (auto& r : records_at(Level::Debug)) {
      unsigned long long sum = 0;
      char out_of[64] = {0};
      // %63s leaves room for the NUL in the 64-character buffer. The result is 2 only when both
      // the sum and the total were read.
      ASSERT_EQ(std::sscanf(r.message.c_str(),
                            "launcher self-update downloaded %llu bytes out of %63s", &sum, out_of),
                2)
          << r.message;
      EXPECT_EQ(out_of, total) << r.message;
      EXPECT_EQ(r.target, BOOTSTRAP);
      sums.push_back(sum);
    }
    // At least two records are needed to show a running sum; strictly growing values rule out
    // repeated or empty chunks.
    ASSERT_GE(sums.size(), 2u);
    for (std::size_t i = 1; i < sums.size(); ++i) EXPECT_LT(sums[i - 1], sums[i]);
    EXPECT_EQ(sums.back(), size);
  }

  kv_test::TempDir dir_;
  fs::path target_;
  updater::Settings settings_;
  std::optional<fs::path> restarted_with_;
  MinisignTestKey key_;
  kv_test::FakeHttpServer feed_;
  std::string origin_;

  std::mutex mutex_;
  int feed_status_ = 204;
  std::string feed_body_;
  std::vector<std::string> feed_paths_;
  std::string feed_accept_;
  int download_status_ = 200;
  bool chunked_ = false;
  std::string served_;
  std::string download_accept_;
  std::vector<Record> records_;
  // Declared last, so it is destroyed first: no log call can reach the mutex or the record list
  // after they are gone.
  kv_launcher_lib::base::HookGuard hook_{
      [this](Level level, std::string_view target, std::string_view message) {
        std::lock_guard lock(mutex_);
        records_.push_back({level, std::string(target), std::string(message)});
      }};
};

TEST_F(SelfUpdateTest, NothingNewerIsOneDebugRecordAndNothingElse) {
  struct Case {
    int status;
    const char* version;  // null: no body
  };
  // The running version is 1.0.4. A pre-release such as 1.0.4-rc.1 ranks below its release in
  // semantic versioning, and the row with a leading "v" is read as a version too, an older one.
  for (auto c : {Case{204, nullptr}, Case{200, "1.0.4"}, Case{200, "1.0.3"},
                 Case{200, "1.0.4-rc.1"}, Case{200, "v0.9.12"}}) {
    SCOPED_TRACE(c.version ? c.version : "204");
    reset();
    // The offer is correctly signed, so only its version can be the reason for leaving it alone.
    if (c.version)
      offer(release_bytes(10), key_.sign(release_bytes(10)), c.version);
    else
      feed_status_ = c.status;
    EXPECT_FALSE(run_task());
    auto all = records();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].level, Level::Debug);
    EXPECT_EQ(all[0].target, BOOTSTRAP);
    EXPECT_EQ(all[0].message, "Launcher self-update check found no newer release");
    // reset cleared this field and only the download handler fills it, so empty means that no
    // download was requested.
    EXPECT_TRUE(download_accept_.empty()) << "nothing is downloaded";
    expect_target_untouched();
  }
  // The path carries system, architecture and running version, filled into the endpoint template.
  EXPECT_EQ(feed_paths_.front(), "/launcher/updates/linux/x86_64/1.0.4");
  EXPECT_EQ(feed_accept_, "application/json");
}

TEST_F(SelfUpdateTest, GoodReleaseReplacesTheExecutableAndRestarts) {
  struct Case {
    const char* name;
    bool legacy;        // "Ed" signature over the file instead of its BLAKE2b hash
    bool base64;        // the feed carries the .minisig text in Base64
    bool chunked;       // no Content-Length
    const char* total;  // how the chunk records state it
  };
  // 300 * 1024 + 17 = 307217, the number in the table. It is no multiple of 8192, so the last
  // piece is a short one of 4113 bytes.
  const std::string bytes = release_bytes(300 * 1024 + 17);
  for (auto c : {Case{"prehashed", false, false, false, "Some(307217)"},
                 Case{"legacy", true, false, false, "Some(307217)"},
                 Case{"base64 without length", false, true, true, "None"}}) {
    SCOPED_TRACE(c.name);
    reset();
    // Has to follow reset, which switches chunked sending off.
    chunked_ = c.chunked;
    MinisignTestKey::SignOptions o;
    o.legacy = c.legacy;
    auto minisig = key_.sign(bytes, o);
    // In the Base64 form the whole signature text is encoded once more, on top of the Base64 lines
    // inside it.
    offer(bytes, c.base64 ? kv_test::self_update::to_base64(minisig) : minisig);

    EXPECT_TRUE(run_task());

    // canonical resolves links in the temporary folder's own path, so the comparison is with the
    // real location.
    EXPECT_EQ(restarted_with_, fs::canonical(target_))
        << "the installed file is started, not the running image";
    EXPECT_EQ(read_file(target_), bytes);
    // The old file was 0744; the new one lets group and others execute it too.
    EXPECT_EQ(fs::status(target_).permissions() & fs::perms::all, fs::perms(0755))
        << "readers may run it";
    std::size_t files = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir_.path())) ++files;
    EXPECT_EQ(files, 1u) << "the temporary file was renamed, not left behind";
    EXPECT_EQ(download_accept_, "application/octet-stream");

    expect_chunk_records(bytes.size(), c.total);
    auto infos = records_at(Level::Info);
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].message, "Launcher self-update download finished");
    EXPECT_EQ(infos[1].message, "Launcher self-update installed, restarting app");
    // The last record announces the installation, so the one before it must be the end of the
    // download, with no chunk record in between or later.
    auto all = records();
    EXPECT_EQ(all[all.size() - 2].message, "Launcher self-update download finished")
        << "the finish record follows the last chunk record";
    EXPECT_TRUE(records_at(Level::Error).empty());
  }
}

// Each row spoils one thing in an otherwise good update, so the expected text shows which check
// refused it. Whatever the stage, the outcome is the same: one error, no restart, and the old
// executable alone in its folder.
TEST_F(SelfUpdateTest, EveryFailureIsOneErrorRecordAndNothingInstalled) {
  const std::string bytes = release_bytes(64 * 1024);
  struct Case {
    const char* name;
    // Takes the fixture as an argument and runs after reset, so its changes hold for its own row
    // only.
    std::function<void(SelfUpdateTest&)> arrange;
    const char* error;  // the text after "Launcher self-update failed: " starts with it
  };
  std::vector<Case> cases = {
      {"signed by another key",
       [&](SelfUpdateTest& t) { t.offer(bytes, MinisignTestKey().sign(bytes)); },
       "The release signature could not be verified: the signature was made with key "},
      {"another key claiming the configured key id",
       [&](SelfUpdateTest& t) {
         // With the id copied, the comparison of key ids passes, and the refusal has to come from
         // the signature itself.
         MinisignTestKey impostor;
         impostor.id = t.key_.id;
         t.offer(bytes, impostor.sign(bytes));
       },
       "The release signature could not be verified: the signature does not match the release "
       "file"},
      {"file changed after signing",
       [&](SelfUpdateTest& t) {
         auto tampered = bytes;
         // Flips one bit in the middle; the size stays the same, so a length check would not
         // notice.
         tampered[40000] ^= 1;
         t.offer(tampered, t.key_.sign(bytes));
       },
       "The release signature could not be verified: the signature does not match the release "
       "file"},
      {"trusted comment changed after signing",
       [&](SelfUpdateTest& t) {
         MinisignTestKey::SignOptions o;
         // The file's signature is still valid here. Only the second signature, made over the
         // original comment, exposes the change.
         o.shown_trusted_comment = "timestamp:1714564800\tfile:kv-launcher\tversion:9.9.9";
         t.offer(bytes, t.key_.sign(bytes, o));
       },
       "The release signature could not be verified: the trusted comment's signature does not "
       "match"},
      {"signature that is no minisign file",
       [&](SelfUpdateTest& t) { t.offer(bytes, "bm90IGEgc2lnbmF0dXJl"); },
       "the release signature is not a minisign signature"},
      {"release larger than the cap, without a stated length",
       [&](SelfUpdateTest& t) {
         t.offer(bytes, t.key_.sign(bytes));
         // Without a Content-Length the excess shows only while receiving; the first 8192-byte
         // piece is already over the cap of 1000.
         t.chunked_ = true;
         auto& s = t.settings_;
         s.max_release_bytes = 1000;
       },
       "Download request failed: The release is larger than 1000 bytes"},
      {"release whose stated length is over the cap",
       [&](SelfUpdateTest& t) {
         // The same cap with the length stated: the header announces 65536 bytes, and the error
         // text is the same as without it.
         t.offer(bytes, t.key_.sign(bytes));
         auto& s = t.settings_;
         s.max_release_bytes = 1000;
       },
       "Download request failed: The release is larger than 1000 bytes"},
      {"download answered 404",
       [&](SelfUpdateTest& t) {
         t.offer(bytes, t.key_.sign(bytes));
         t.download_status_ = 404;
       },
       "Download request failed with status: 404 Not Found"},
      {"release address of another scheme",
       [&](SelfUpdateTest& t) {
         // The version is spelled out only to reach the address parameter after it; being newer,
         // it gets the update as far as the address check.
         t.offer(bytes, t.key_.sign(bytes), "1.0.5", "file:///etc/passwd");
       },
       "The release address does not use http or https: file:///etc/passwd"},
      {"feed answered 500", [&](SelfUpdateTest& t) { t.feed_status_ = 500; },
       "The update feed answered with status: 500 Internal Server Error"},
      {"feed answer without a version",
       [&](SelfUpdateTest& t) {
         // Written by hand, because offer always includes a version.
         t.feed_status_ = 200;
         t.feed_body_ = R"({"url":"http://127.0.0.1:1/x","signature":"x"})";
       },
       "The update feed's answer is not a valid release: \"version\" is missing"},
      {"feed release version that is no version",
       [&](SelfUpdateTest& t) { t.offer(bytes, t.key_.sign(bytes), "1.0.5.1"); },
       "The update feed's release version is not a semantic version: 1.0.5.1"},
      {"executable to replace is missing",
       [&](SelfUpdateTest& t) {
         t.offer(bytes, t.key_.sign(bytes));
         auto& s = t.settings_;
         // The folder "gone" is never created, so there is nothing to replace, while the real
         // target stays in place for the check at the end.
         s.install_target = t.dir_ / "gone" / "kv-launcher";
       },
       "Could not find the executable to replace"},
      {"configured key that is not a public-key file",
       [&](SelfUpdateTest& t) {
         t.offer(bytes, t.key_.sign(bytes));
         auto& s = t.settings_;
         // The outer Base64 is valid, so the refusal has to come from the text inside it.
         s.pubkey = kv_test::self_update::to_base64("untrusted comment: nothing\nAAAA\n");
       },
       "The update public key is not valid: "},
      {"feed unreachable",
       [&](SelfUpdateTest& t) {
         // Starting and stopping a server gives an address whose port was just in use and now has
         // no listener, so the connection fails.
         kv_test::FakeHttpServer closed;
         auto origin = closed.start();
         closed.stop();
         auto& s = t.settings_;
         s.endpoints = {origin + std::string(updater::ENDPOINT_PATH_TEMPLATE)};
       },
       "The update feed could not be reached: "},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    c.arrange(*this);

    EXPECT_FALSE(run_task()) << "the launcher keeps running";

    auto errors = records_at(Level::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].target, BOOTSTRAP);
    const std::string prefix = std::string("Launcher self-update failed: ") + c.error;
    // Compares only the beginning, since some messages go on with details that differ between
    // runs, such as a key id.
    EXPECT_EQ(errors[0].message.substr(0, prefix.size()), prefix) << errors[0].message;
    // Other Info records are allowed: a download can finish before its signature is refused.
    for (auto& r : records_at(Level::Info)) {
      EXPECT_NE(r.message, "Launcher self-update installed, restarting app");
    }
    expect_target_untouched();
  }
}

TEST_F(SelfUpdateTest, RestartWaitsUntilNoGameUpdateIsRunning) {
  const std::string bytes = release_bytes(50 * 1024);
  offer(bytes, key_.sign(bytes));
  // Declared first, so a failing check ends the game update before waiting for the task.
  std::future<bool> restarted;
  kv_test::TempDir updates;
  auto game_update = kv_launcher_lib::game_updater::UpdateSession::begin(updates / "kv-updater");
  ASSERT_TRUE(game_update.has_value());

  // The task blocks for as long as the game update runs, so it needs its own thread while this one
  // watches the records.
  restarted = std::async(std::launch::async, [this] { return run_task(); });
  // An upper bound for slow machines; the loop ends as soon as the record appears.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  auto installed = [this] {
    for (auto& r : records_at(Level::Info)) {
      if (r.message == "Launcher self-update installed, restarting app") return true;
    }
    return false;
  };
  while (!installed() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(installed());
  // The new file is in place before the restart: only the restart waits for the game update, not
  // the installation.
  EXPECT_EQ(read_file(target_), bytes);
  // The task has already logged the installation, so still being busy after another 200 ms means
  // that it is waiting.
  EXPECT_EQ(restarted.wait_for(200ms), std::future_status::timeout)
      << "restart during a game update";

  // Ending the session lets the task go on; get() then waits for it and returns true for the
  // requested restart.
  game_update->end();
  EXPECT_TRUE(restarted.get());
}

TEST(SelfUpdateSettings, FeedAddressAndBuildKey) {
  // The trailing slash of the base address must not lead to a double slash in the endpoint.
  auto s = updater::build_settings("https://updates.kelvara.test/");
  ASSERT_EQ(s.endpoints.size(), 1u);
  EXPECT_EQ(
      s.endpoints[0],
      "https://updates.kelvara.test/launcher/updates/{{target}}/{{arch}}/{{current_version}}");
  EXPECT_EQ(s.windows_install_mode, "passive");
  // The setting holds the whole public-key file in Base64, comment line included, so it is longer
  // than the 56 characters of the key line alone.
  EXPECT_EQ(s.pubkey.size(), 152u);
  EXPECT_TRUE(updater::minisign::parse_public_key_setting(s.pubkey).has_value())
      << "the build's key must parse";

  EXPECT_EQ(updater::fill_endpoint(s.endpoints[0], "linux", "x86_64", "1.0.4"),
            "https://updates.kelvara.test/launcher/updates/linux/x86_64/1.0.4");
  // Braces may arrive percent-encoded, in upper or lower case, or plain; all three forms are
  // filled in.
  EXPECT_EQ(
      updater::fill_endpoint("http://h/u/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d/{{current_version}}",
                             "windows", "x86_64", "1.0.4"),
      "http://h/u/windows/x86_64/1.0.4");
}

// The signing tool's own files verify, so releases signed with it install.
TEST(SelfUpdateMinisign, SignaturesOfTheSigningToolVerify) {
  // A non-zero status means that the shell found no such command; the test is then skipped, not
  // failed.
  if (std::system("command -v minisign >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "minisign is not installed";
  kv_test::TempDir dir;
  auto p = [&](const char* name) { return (dir / name).string(); };
  std::ofstream(p("release"), std::ios::binary) << release_bytes(5000);
  auto run = [](const std::string& cmd) {
    // With /dev/null as input, a prompt gets end of file instead of stopping the test.
    return std::system((cmd + " </dev/null >/dev/null 2>&1").c_str());
  };
  // -W makes a key without a password, so the signing commands below need no input.
  ASSERT_EQ(run("minisign -G -W -p " + p("key.pub") + " -s " + p("key.sec")), 0);
  ASSERT_EQ(
      run("minisign -S -s " + p("key.sec") + " -m " + p("release") + " -x " + p("hashed.minisig")),
      0);
  // -l asks for the older form, which signs the file itself; the command above signs its hash.
  ASSERT_EQ(run("minisign -S -l -s " + p("key.sec") + " -m " + p("release") + " -x " +
                p("legacy.minisig")),
            0);

  auto key = updater::minisign::parse_public_key_file(read_file(p("key.pub")));
  ASSERT_TRUE(key.has_value()) << key.error();
  auto data = read_file(p("release"));
  // Only a view: data has to stay alive and unchanged, which is why the altered bytes below go
  // into a copy.
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.data()),
                                      data.size());
  for (const char* sig : {"hashed.minisig", "legacy.minisig"}) {
    SCOPED_TRACE(sig);
    auto text = read_file(p(sig));
    auto ok = updater::minisign::verify(*key, text, bytes);
    EXPECT_TRUE(ok.has_value()) << (ok ? "" : ok.error());
    auto changed = data;
    // One changed bit must break the signature in both forms, showing that the check above really
    // depends on the content.
    changed[0] ^= 1;
    EXPECT_FALSE(updater::minisign::verify(
        *key, text,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(changed.data()),
                                      changed.size())));
  }
}

}  // namespace

// After the new release is renamed over the executable, the running image is
// the replaced file: the restart must start the installed path itself.
TEST(SelfUpdateRestart, ReplacingTheProcessRunsTheInstalledRelease) {
  kv_test::TempDir dir;
  auto release = dir / "kv-launcher";
  auto marker = dir / "ran";
  // The script records its own path and first argument. The stream is closed at the end of the
  // statement; Linux refuses to execute a file that is still open for writing.
  std::ofstream(release) << "#!/bin/sh\necho \"$0 $1\" > '" << marker.string() << "'\n";
  fs::permissions(release, fs::perms(0755));
  // A successful call replaces the whole process, so it runs in a child and the test runner
  // survives.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Returns only on failure. The child then leaves at once with 99 rather than going on as a
    // second test runner.
    kv_launcher_lib::platform::replace_process(release, {release.string(), "--after-update"});
    ::_exit(99);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child has ended, so the marker is complete. For a script the kernel passes the path it was
  // started by as $0, which proves that the installed path was run.
  EXPECT_EQ(read_file(marker), release.string() + " --after-update\n");
}
