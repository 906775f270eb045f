/*
 * Tests for the self-updater: version parsing and ordering, feed parsing, update checks against a
 * local feed, minisign signature checks and the install over the running AppImage. FeedServer
 * answers each path with a body and a delivery style set by the test. TestKey makes key pairs and
 * minisign-format signatures with libsodium. The fixture writes an old AppImage into a temp
 * folder, then config() points the updater at the feed and the key, and release() points a Release
 * at the /pkg route. Later tests drive the same flow through the bridge commands, using a check's
 * rid for the download, and cover cancellation on shutdown and the cleanup of leftover partial
 * packages.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/bridge.hpp"
#include "shell/updater/minisign.hpp"
#include "shell/updater/semver.hpp"
#include "shell/updater/updater.hpp"
#include "support/bridge_harness.hpp"
#include "support/loopback_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace shell;
using namespace shell::updater;
namespace fs = std::filesystem;

using test_support::LoopbackServer;
using test_support::ScopedEnv;

namespace {

std::string b64(const std::string& bytes) {
  // The encoded length counts a terminating NUL; for 3 input bytes the buffer is 5 and the text is
  // 4.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // Drops the NUL and any unused tail so the string holds only the base64 text.
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string bytes_of(const unsigned char* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// A minisign key pair made in the test.
struct TestKey {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  std::string key_id;

  // Passing an id lets a second key pair claim the same id as another; otherwise the 8 id bytes
  // are random.
  explicit TestKey(std::string id = "") {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk, sk);
    key_id = id.empty() ? std::string(8, '\0') : id;
    if (id.empty()) randombytes_buf(key_id.data(), 8);
  }
  // Base64 of the two-line public key file, the form the app is configured with.
  std::string public_key() const {
    // The key line is "Ed", the 8-byte id and the 32-byte public key; the whole file is then
    // base64 encoded again.
    std::string file = "untrusted comment: minisign public key\n" + b64("Ed" + key_id + bytes_of(pk, 32)) + "\n";
    return b64(file);
  }
  // Base64 of the signature file, the form release feeds carry.
  std::string sign(const std::string& data, bool prehashed = true, const std::string& comment = "timestamp:1\tfile:app",
                   const std::string& signed_comment = "") const {
    std::string message = data;
    // The pre-hashed form signs a 64-byte BLAKE2b digest of the data and is tagged "ED"; the
    // legacy form signs the data itself under "Ed".
    if (prehashed) {
      unsigned char h[64];
      crypto_generichash(h, 64, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
      message = bytes_of(h, 64);
    }
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
    // The global signature covers the data signature plus a trusted comment. A non-empty
    // signed_comment is signed in place of the comment written to the file, which makes the two
    // disagree.
    std::string global_msg = bytes_of(sig, 64) + (signed_comment.empty() ? comment : signed_comment);
    unsigned char global[64];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()), global_msg.size(),
                         sk);
    std::string file = "untrusted comment: signature from test key\n" +
                       b64(std::string(prehashed ? "ED" : "Ed") + key_id + bytes_of(sig, 64)) +
                       "\ntrusted comment: " + comment + "\n" + b64(bytes_of(global, 64)) + "\n";
    return b64(file);
  }
};

// Trickle: one byte every tenth of a second until the client hangs up.
// Silent: reads the request and never answers.
enum class Delivery { Whole, ShortOfLength, ChunkedCutOff, CloseWithoutLength, Trickle, Silent };

struct Route {
  int status = 200;
  std::string body;
  Delivery delivery = Delivery::Whole;
};

// Routes set by the test, each answered in its own way, on a loopback server.
class FeedServer {
 public:
  FeedServer()
      : server_([this](int client, const auto& request, const auto& stopping) { serve(client, request, stopping); }) {}
  std::string url(const std::string& path) const { return server_.url(path); }
  void route(const std::string& path, Route r) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(r);
  }

 private:
  void serve(int client, const LoopbackServer::Request& request, const std::atomic<bool>& stopping) {
    // Unknown paths get a 404.
    Route r{404, "not found"};
    {
      std::lock_guard lock(mutex_);
      // The route is copied under the lock, so a test may change routes while a request is being
      // served.
      if (auto it = routes_.find(request.path); it != routes_.end()) r = it->second;
    }
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nConnection: close\r\n";
    // Every cut-off delivery sends this first half, then closes.
    const std::string half = r.body.substr(0, r.body.size() / 2);
    switch (r.delivery) {
      case Delivery::Whole:
        LoopbackServer::send_all(client,
                                 head + "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n" + r.body);
        return;
      case Delivery::ShortOfLength:
        LoopbackServer::send_all(client, head + "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n" + half);
        return;
      case Delivery::ChunkedCutOff: {
        char size[32];
        // Announces the whole body as one chunk (307207 bytes is "4b007") but sends half and never
        // the closing zero chunk.
        std::snprintf(size, sizeof size, "%zx", r.body.size());
        LoopbackServer::send_all(client, head + "Transfer-Encoding: chunked\r\n\r\n" + size + "\r\n" + half);
        return;
      }
      // With no length, the client cannot tell the half body from a complete one.
      case Delivery::CloseWithoutLength: LoopbackServer::send_all(client, head + "\r\n" + half); return;
      case Delivery::Trickle: {
        LoopbackServer::send_all(
            client, head + "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n" + r.body.substr(0, 1024));
        // Sends the rest one byte per 100 ms and stops when the server is stopping or the client
        // has gone.
        for (std::size_t i = 1024; i < r.body.size() && !stopping; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          if (!LoopbackServer::send_all(client, r.body.substr(i, 1))) break;
        }
        return;
      }
      case Delivery::Silent: {
        char buf[4096];
        // Drains input until the peer closes or the server stops, never writing a reply.
        while (!stopping && recv(client, buf, sizeof buf, 0) > 0) {
        }
        return;
      }
    }
  }

  std::mutex mutex_;
  std::map<std::string, Route> routes_;
  // Declared last so it is destroyed first, before the routes its handler reads.
  LoopbackServer server_;
};

std::string package_bytes(std::size_t n, char seed) {
  std::string s(n, '\0');
  // Byte i is seed plus (i * 31 mod 251), so the package is varied but repeatable; with seed 'a',
  // byte 1 is 'a' + 31.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 31 % 251);
  return s;
}

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> out;
  // Sorted, so a test can compare a whole folder listing, including leftover hidden files.
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

bool executable(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
}

struct UpdaterFixture : ::testing::Test {
  FeedServer server;
  TestKey key;
  test_support::TempDir dir;
  // dir is declared above, so it exists when this path is made.
  fs::path appimage = dir / "PellEditor.AppImage";
  const std::string old_bytes = "#!/bin/sh\necho old version\n";
  // The package is 307207 bytes.
  const std::string new_bytes = package_bytes(300 * 1024 + 7, 'a');

  void SetUp() override {
    test_support::write_text(appimage, old_bytes);
    // The old file starts with owner read, write and execute.
    fs::permissions(appimage, fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
  }
  // The feed is the /latest.json route, the current version is 0.1.3 and the platform is
  // linux-x86_64.
  UpdaterConfig config() const { return {server.url("/latest.json"), key.public_key(), "0.1.3", "linux-x86_64"}; }
  Release release(const std::string& signature, const std::string& path = "/pkg") const {
    Release r;
    r.version = "0.2.0";
    r.url = server.url(path);
    r.signature = signature;
    return r;
  }
  Result<void> install(const Release& r, std::vector<Json>* events = nullptr) {
    return download_and_install(config(), r, appimage.string(), [&](const Json& e) {
      if (events) events->push_back(e);
    });
  }
};

}  // namespace

TEST(UpdaterVersions, ComparesBySemanticVersionRules) {
  struct Row {
    const char* a;
    const char* b;
    int sign;
  };
  const Row rows[] = {
      {"0.1.3", "0.1.3", 0},
      {"0.1.3", "0.1.4", -1},
      {"0.2.0", "0.1.9", 1},
      {"0.10.0", "0.9.9", 1},
      {"1.0.0", "0.99.99", 1},
      {"v0.1.3", "0.1.3", 0},
      {"0.1.3+build.7", "0.1.3", 0},
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-beta", "1.0.0-alpha", 1},
      {"1.0.1-rc.1", "1.0.0", 1},
  };
  for (const auto& row : rows) {
    auto a = parse_version(row.a), b = parse_version(row.b);
    ASSERT_TRUE(a && b) << row.a << " " << row.b;
    int got = compare(*a, *b);
    // Folds the comparison to -1, 0 or 1, and the reverse call must give the opposite sign.
    EXPECT_EQ((got > 0) - (got < 0), row.sign) << row.a << " vs " << row.b;
    int back = compare(*b, *a);
    EXPECT_EQ((back > 0) - (back < 0), -row.sign) << row.b << " vs " << row.a;
  }
  // Refuses two or four parts, leading zeros, empty and non-numeric parts, and empty pre-release
  // or build parts.
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "a.b.c", "1.2.3-", "1.2.3-01", "1..3", "1.2.3+"})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST(UpdaterFeed, PicksThePlatformEntryOrTheTopLevelFields) {
  struct Row {
    const char* name;
    const char* feed;
    const char* url;  // null: an error is expected
  };
  const Row rows[] = {
      {"platforms", R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://x/a.AppImage","signature":"S"},
        "darwin-aarch64":{"url":"https://x/b.tar.gz","signature":"T"}}})",
       "https://x/a.AppImage"},
      {"top level", R"({"version":"0.2.0","url":"https://x/top.AppImage","signature":"S"})", "https://x/top.AppImage"},
      {"other platforms only, top level fallback",
       R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://x/w.exe","signature":"W"}},
        "url":"https://x/top.AppImage","signature":"S"})",
       "https://x/top.AppImage"},
      {"no package for this platform",
       R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://x/w.exe","signature":"W"}}})", nullptr},
      {"no signature", R"({"version":"0.2.0","url":"https://x/top.AppImage"})", nullptr},
      {"not a web address", R"({"version":"0.2.0","url":"file:///etc/passwd","signature":"S"})", nullptr},
      {"bad version", R"({"version":"soon","url":"https://x/a","signature":"S"})", nullptr},
      {"not json", "<html>", nullptr},
  };
  for (const auto& row : rows) {
    // The platform's entry is chosen first; the top-level url and signature are used only when
    // that entry is absent, and neither is an error.
    auto r = parse_feed(row.feed, "linux-x86_64");
    if (row.url) {
      ASSERT_TRUE(r) << row.name << ": " << r.error();
      EXPECT_EQ(r->url, row.url) << row.name;
      EXPECT_EQ(r->version, "0.2.0");
    } else {
      EXPECT_FALSE(r) << row.name;
    }
  }
  auto full = parse_feed(R"({"version":"v0.2.0","notes":"  修复若干问题\n","pub_date":"2026-10-01T08:00:00Z",
    "url":"https://x/a","signature":"S"})",
                         "linux-x86_64");
  ASSERT_TRUE(full);
  // The leading "v" is dropped, the notes are trimmed, and pub_date becomes the date.
  EXPECT_EQ(full->version, "0.2.0");
  EXPECT_EQ(full->notes, "修复若干问题");
  EXPECT_EQ(full->date.value_or(""), "2026-10-01T08:00:00Z");
}

TEST_F(UpdaterFixture, CheckFindsOnlyANewerVersion) {
  struct Row {
    const char* version;
    bool found;
  };
  // Only versions above 0.1.3 count; 0.1.4-beta.1 does, while 0.1.3-rc.1 is a pre-release of the
  // current version and so is lower.
  for (const Row& row : {Row{"0.2.0", true}, Row{"0.1.4-beta.1", true}, Row{"0.1.3", false}, Row{"0.1.3-rc.1", false},
                         Row{"0.1.0", false}}) {
    server.route("/latest.json", {200, std::string(R"({"version":")") + row.version + R"(","notes":"说明","url":")" +
                                           server.url("/pkg") + R"(","signature":"S"})"});
    auto r = check(config());
    ASSERT_TRUE(r) << r.error();
    // r is a result holding an optional release: success with no value means nothing newer.
    EXPECT_EQ(r->has_value(), row.found) << row.version;
  }
  server.route("/latest.json", {500, "oops"});
  // A server error fails the check rather than reporting no update.
  EXPECT_FALSE(check(config()));
}

TEST_F(UpdaterFixture, CheckCommandAnswersTheUpdateHandle) {
  server.route("/latest.json", {200, R"({"version":"0.2.0","notes":"新功能","pub_date":"2026-10-01",
      "platforms":{"linux-x86_64":{"url":")" +
                                         server.url("/pkg") + R"(","signature":"S"}}})"});
  test_support::BridgeHarness h;
  register_service(h.table, config());
  auto reply = h.call("plugin:updater|check");
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.value["version"], "0.2.0");
  EXPECT_EQ(reply.value["currentVersion"], "0.1.3");
  EXPECT_EQ(reply.value["body"], "新功能");
  EXPECT_EQ(reply.value["date"], "2026-10-01");
  // rid is the handle a later download_and_install call passes back.
  EXPECT_TRUE(reply.value["rid"].is_number());
}

TEST_F(UpdaterFixture, AGoodSignatureInstallsOverTheAppImage) {
  // Both signature forms must install.
  for (bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "pre-hashed" : "legacy");
    test_support::write_text(appimage, old_bytes);
    server.route("/pkg", {200, new_bytes});
    auto done = install(release(key.sign(new_bytes, prehashed)));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(test_support::read_text(appimage), new_bytes);
    EXPECT_TRUE(executable(appimage));
    // No temporary file is left beside the AppImage.
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"PellEditor.AppImage"});
  }
}

// The new file gets the old one's permission bits: an owner-only AppImage is
// not opened up to others.
TEST_F(UpdaterFixture, TheInstalledFileKeepsThePermissionBits) {
  server.route("/pkg", {200, new_bytes});
  for (mode_t mode : {0700, 0755, 0750, 04755}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(appimage.c_str(), mode), 0);
    auto done = install(release(key.sign(new_bytes)));
    ASSERT_TRUE(done) << done.error();
    struct stat st {};
    ASSERT_EQ(::stat(appimage.c_str(), &st), 0);
    // The new file keeps the mode, but 04755 comes back as 0755 because the setuid bit is
    // stripped.
    EXPECT_EQ(st.st_mode & 07777, mode & 0777);  // never setuid
  }
}

TEST_F(UpdaterFixture, ASignatureFromTheMinisignToolInstalls) {
  if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
  test_support::TempDir keys;
  std::string pub = (keys / "k.pub").string(), sec = (keys / "k.key").string(), pkg = (keys / "pkg").string();
  test_support::write_text(pkg, new_bytes);
  // -W makes a key without a password so the tool needs no input; -t sets the trusted comment.
  std::string cmd = "minisign -G -W -p " + pub + " -s " + sec + " >/dev/null && minisign -S -s " + sec + " -m " + pkg +
                    " -t 'pell test' >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  UpdaterConfig cfg = config();
  // The app takes both files base64 encoded, as TestKey produces them.
  cfg.public_key = b64(test_support::read_text(pub));
  server.route("/pkg", {200, new_bytes});
  auto done = download_and_install(cfg, release(b64(test_support::read_text(pkg + ".minisig"))), appimage.string(),
                                   [](const Json&) {});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(test_support::read_text(appimage), new_bytes);
}

TEST_F(UpdaterFixture, BadPackagesAreRefusedAndTheOldFileStays) {
  TestKey other;
  TestKey same_id_other_key(key.key_id);
  std::string other_id = key.key_id;
  // Flipping the lowest bit of the first byte gives an id that differs from the real one in a
  // single bit.
  other_id[0] = static_cast<char>(other_id[0] ^ 1);
  // The same key pair under another id, so only the id check can refuse it.
  TestKey wrong_id_copy = key;
  wrong_id_copy.key_id = other_id;
  std::string tampered = new_bytes;
  tampered[tampered.size() / 2] ^= 0x20;
  struct Row {
    const char* name;
    Route route;
    std::string signature;
    const char* why;
  };
  // A key under another id is refused by id; a key that claims our id gets past the id check and
  // fails verification. With no length, the half body looks complete and fails the signature
  // check.
  const Row rows[] = {
      {"tampered package", {200, tampered}, key.sign(new_bytes), "内容和签名对不上"},
      {"tampered package, legacy signature", {200, tampered}, key.sign(new_bytes, false), "内容和签名对不上"},
      {"signed by another key", {200, new_bytes}, other.sign(new_bytes), "不是这个应用的发布密钥"},
      {"another key claiming our key id", {200, new_bytes}, same_id_other_key.sign(new_bytes), "内容和签名对不上"},
      {"wrong key id", {200, new_bytes}, wrong_id_copy.sign(new_bytes), "不是这个应用的发布密钥"},
      {"trusted comment changed",
       {200, new_bytes},
       key.sign(new_bytes, true, "timestamp:2", "timestamp:1"),
       "可信注释的签名不对"},
      {"not a signature", {200, new_bytes}, "bm90IGEgc2lnbmF0dXJl", "签名不是 minisign 格式"},
      {"truncated download", {200, new_bytes, Delivery::ShortOfLength}, key.sign(new_bytes), "下载更新包失败"},
      {"server stops mid-chunk", {200, new_bytes, Delivery::ChunkedCutOff}, key.sign(new_bytes), "下载更新包失败"},
      {"server stops, no length",
       {200, new_bytes, Delivery::CloseWithoutLength},
       key.sign(new_bytes),
       "内容和签名对不上"},
      {"not found", {404, "missing"}, key.sign("missing"), "HTTP 404"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    server.route("/pkg", row.route);
    auto done = install(release(row.signature));
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().find(row.why), std::string::npos) << done.error();
    // Each failure leaves the old bytes and no partial file.
    EXPECT_EQ(test_support::read_text(appimage), old_bytes);
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"PellEditor.AppImage"});
  }
}

TEST_F(UpdaterFixture, WithoutAnAppImageInstallIsNotSupported) {
  server.route("/pkg", {200, new_bytes});
  // An empty AppImage path means there is nothing to install over.
  auto done = download_and_install(config(), release(key.sign(new_bytes)), "", [](const Json&) {});
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().find("not supported"), std::string::npos) << done.error();
}

TEST_F(UpdaterFixture, ProgressEventsArriveInOrderWithTheByteCounts) {
  server.route("/latest.json", {200, R"({"version":"0.2.0","url":")" + server.url("/pkg") + R"(","signature":")" +
                                         key.sign(new_bytes) + R"("})"});
  server.route("/pkg", {200, new_bytes});
  // APPIMAGE names the fixture file and APPDIR the test binary's folder, so the process counts as
  // running from that AppImage.
  ScopedEnv env("APPIMAGE", appimage.c_str());
  ScopedEnv mount("APPDIR", fs::read_symlink("/proc/self/exe").parent_path().c_str());
  test_support::BridgeHarness h;
  register_service(h.table, config());
  auto found = h.call("plugin:updater|check");
  ASSERT_TRUE(found.ok) << found.error;
  // The channel given here is echoed in every progress event.
  auto done = h.call("plugin:updater|download_and_install", Json{{"rid", found.value["rid"]}, {"channel", "c7"}});
  ASSERT_TRUE(done.ok) << done.error;
  EXPECT_EQ(test_support::read_text(appimage), new_bytes);

  auto events = h.events.snapshot();
  ASSERT_GE(events.size(), 3u);
  std::uint64_t received = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto& [name, payload] = events[i];
    EXPECT_EQ(name, "updater:progress");
    EXPECT_EQ(payload["channel"], "c7");
    std::string kind = payload["event"];
    // The first event is Started with the full length, the last is Finished, and the chunk lengths
    // of those in between must add up to the package size.
    if (i == 0) {
      EXPECT_EQ(kind, "Started");
      EXPECT_EQ(payload["data"]["contentLength"], new_bytes.size());
    } else if (i + 1 == events.size()) {
      EXPECT_EQ(kind, "Finished");
    } else {
      EXPECT_EQ(kind, "Progress");
      received += payload["data"]["chunkLength"].get<std::uint64_t>();
    }
  }
  EXPECT_EQ(received, new_bytes.size());

  // The handle is spent only by a new check; a stale id is refused.
  auto stale = h.call("plugin:updater|download_and_install", Json{{"rid", 999}});
  EXPECT_FALSE(stale.ok);
}

namespace {

// The folder of the running test binary, read from the Linux /proc link.
fs::path exe_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

}  // namespace

// The install only replaces the AppImage this process runs from: a program
// started by an AppImage-packaged parent inherits APPIMAGE and APPDIR without
// being that AppImage.
TEST_F(UpdaterFixture, OnlyTheAppImageThisProcessRunsFromIsInstalledOver) {
  test_support::TempDir elsewhere;
  fs::create_directories(dir / "folder.AppImage");
  struct Case {
    const char* name;
    std::optional<std::string> image, appdir;
    bool ours;
  } cases[] = {
      {"this process inside the mount", appimage.string(), exe_dir().string(), true},
      {"mounted elsewhere", appimage.string(), elsewhere.str(), false},
      {"no mount named", appimage.string(), std::nullopt, false},
      {"a folder", (dir / "folder.AppImage").string(), exe_dir().string(), false},
      {"missing", (dir / "gone.AppImage").string(), exe_dir().string(), false},
      {"nothing named", std::nullopt, exe_dir().string(), false},
  };
  server.route("/latest.json", {200, R"({"version":"0.2.0","url":")" + server.url("/pkg") + R"(","signature":")" +
                                         key.sign(new_bytes) + R"("})"});
  server.route("/pkg", {200, new_bytes});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewritten each pass, since the matching case replaces it.
    test_support::write_text(appimage, old_bytes);
    // Each ScopedEnv restores its variable at the end of the pass.
    ScopedEnv image("APPIMAGE", c.image);
    ScopedEnv appdir("APPDIR", c.appdir);
    // Only an existing regular file, with APPDIR holding this process's executable, is accepted;
    // any other case yields an empty path.
    EXPECT_EQ(appimage_path(), c.ours ? fs::canonical(appimage).string() : "");
    test_support::BridgeHarness h;
    register_service(h.table, config());
    auto found = h.call("plugin:updater|check");
    ASSERT_TRUE(found.ok) << found.error;
    auto done = h.call("plugin:updater|download_and_install", Json{{"rid", found.value["rid"]}});
    EXPECT_EQ(done.ok, c.ours) << done.error;
    if (!c.ours) {
      // Every refused case fails as unsupported rather than with a download or signature error.
      EXPECT_NE(done.error.find("not supported"), std::string::npos) << done.error;
    }
    EXPECT_EQ(test_support::read_text(appimage), c.ours ? new_bytes : old_bytes);
  }
}

// Closing the window ends a download that trickles a byte at a time at once,
// and the half-written package goes; the old AppImage stays.
TEST_F(UpdaterFixture, ClosingEndsAStalledDownloadAndRemovesThePartialFile) {
  server.route("/latest.json", {200, R"({"version":"0.2.0","url":")" + server.url("/pkg") + R"(","signature":")" +
                                         key.sign(new_bytes) + R"("})"});
  server.route("/pkg", {200, new_bytes, Delivery::Trickle});
  ScopedEnv image("APPIMAGE", appimage.c_str());
  ScopedEnv appdir("APPDIR", exe_dir().c_str());
  test_support::LiveBridge b;
  register_service(b.table, config());
  b.start();
  auto found = b.call("plugin:updater|check", Json::object());
  ASSERT_TRUE(found.ok) << found.error;
  bool answered = false;
  // Dispatched without waiting, so the test can close the bridge mid-download.
  b.bridge->dispatch("plugin:updater|download_and_install", Json{{"rid", found.value["rid"]}, {"channel", "c"}},
                     [&](Reply) { answered = true; });
  // Under way: the package has started to arrive beside the AppImage.
  ASSERT_TRUE(b.events.wait_for([](const auto& all) { return !all.empty(); }, std::chrono::seconds(30)));
  // The second entry is the partial package being written.
  EXPECT_EQ(files_in(dir.path()).size(), 2u);
  // Returns once the download has ended; it would otherwise trickle for hours.
  b.bridge->shutdown();
  // The cancelled download never answers its caller.
  EXPECT_FALSE(answered);
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"PellEditor.AppImage"});
  EXPECT_EQ(test_support::read_text(appimage), old_bytes);
}

// The start-up check waiting on a feed that accepts and never answers is
// cancelled on close like every other request.
TEST_F(UpdaterFixture, ClosingEndsACheckWaitingOnASilentFeed) {
  server.route("/latest.json", {200, "", Delivery::Silent});
  test_support::LiveBridge b;
  register_service(b.table, config());
  b.start();
  bool answered = false;
  // Ten minutes of timeout, so only the shutdown can end the call in time.
  b.bridge->dispatch("plugin:updater|check", Json{{"timeout", 600000}}, [&](Reply) { answered = true; });
  b.bridge->shutdown();
  EXPECT_FALSE(answered);
  // A reply posted after shutdown would still be waiting in the pump.
  EXPECT_FALSE(b.pump.run_one(std::chrono::milliseconds(0))) << "no answer is posted after shutdown";
}

// Packages that a killed download left beside the AppImage go at the next
// check; one that a running download holds, and other files, stay.
TEST_F(UpdaterFixture, ACheckRemovesPartialPackagesNobodyIsWriting) {
  // The feed offers an older version, so the cleanup is shown to run even when there is no update.
  server.route("/latest.json", {200, R"({"version":"0.1.0","url":"http://x/p","signature":"S"})"});
  // The two six-character suffixes go; the held file, the seven-character suffix, the other
  // AppImage's name and the note stay.
  for (const char* name : {".PellEditor.AppImage.update-a1B2c3", ".PellEditor.AppImage.update-Zz9Yy8",
                           ".PellEditor.AppImage.update-held01", ".PellEditor.AppImage.update-toolong7",
                           ".Other.AppImage.update-a1B2c3", "notes.md"})
    test_support::write_text(dir / name, "partial");
  int held = ::open((dir / ".PellEditor.AppImage.update-held01").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  // flock locks belong to each open file, so the updater's own lock attempt on this file fails
  // while this descriptor holds it.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ScopedEnv image("APPIMAGE", appimage.c_str());
  ScopedEnv appdir("APPDIR", exe_dir().c_str());
  auto checked = check(config());
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(files_in(dir.path()),
            (std::vector<std::string>{".Other.AppImage.update-a1B2c3", ".PellEditor.AppImage.update-held01",
                                      ".PellEditor.AppImage.update-toolong7", "PellEditor.AppImage", "notes.md"}));
  ::close(held);
}

TEST(UpdaterKeys, PublicKeyFormsAndRejects) {
  TestKey key;
  auto from_file = parse_public_key(key.public_key());
  ASSERT_TRUE(from_file) << from_file.error();
  // The parsed id must match the 8 bytes the key was made with.
  EXPECT_EQ(std::string(from_file->key_id.begin(), from_file->key_id.end()), key.key_id);
  // Rejects an empty key, text that is not base64, and a third malformed key.
  for (const char* bad : {"", "not base64!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK"})
    EXPECT_FALSE(parse_public_key(bad)) << bad;
}
