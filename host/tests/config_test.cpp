/*
 * Tests the settings store, its bridge commands, file saving and upload bodies. Plain keys are
 * kept in settings.json under the configuration folder, written as sorted, indented JSON of string
 * values. Keys holding credentials go to a secret store and are merged back in by load. A secret
 * store that fails blocks only writes, and a folder lookup that fails blocks writes and makes load
 * return nothing. file_save writes either a body taken from shell::Uploads by ticket or base64
 * text. Uploads keeps a few bodies under tickets, and upload_target checks the query string an
 * upload arrives with.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "config/settings_store.hpp"
#include "shell/base64.hpp"
#include "shell/paths.hpp"
#include "shell/uploads.hpp"
#include "support/bridge_harness.hpp"
#include "support/temp_dir.hpp"

using namespace tarn_editor_lib;
using shell::Json;
using test_support::read_text;
using test_support::write_text;

namespace {

// The real Secret Service (gnome-keyring under dbus-run-session in the test
// command). Without a session bus the keyring cases are skipped, unless the
// test command demands them.
bool keyring_available() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

// This has to be a macro, not a function, because FAIL and GTEST_SKIP return from the function
// they are written in, and here that must be the test body. The do-while(0) makes it act as one
// statement. When PELL_REQUIRE_KEYRING is set, a missing session bus fails the test instead of
// skipping it.
#define REQUIRE_KEYRING()                                                     \
  do {                                                                        \
    if (!keyring_available()) {                                               \
      if (std::getenv("PELL_REQUIRE_KEYRING")) FAIL() << "no Secret Service"; \
      GTEST_SKIP() << "no D-Bus session: Secret Service cases skipped";       \
    }                                                                         \
  } while (0)

// Every operation fails. The store message from the refused write is the one test
// CredentialStoreFailureLeavesTheFileUnchanged expects after the store adds its prefix.
class FailingSecrets final : public shell::SecretStore {
 public:
  shell::Result<std::optional<std::string>> lookup(const std::string&) override { return shell::fail("locked"); }
  shell::Result<void> store(const std::string&, const std::string&) override {
    return shell::fail("Cannot create an item in a locked collection");
  }
  shell::Result<void> clear(const std::string&) override { return shell::fail("locked"); }
};

// Test processes run in parallel on one keyring, so each fixture keeps its
// items under a service name of its own.
std::string test_service() {
  // A random number is appended so that processes running at the same time are unlikely to share
  // keyring items.
  std::random_device rd;
  return std::string(shell::paths::kIdentifier) + ".test-" + std::to_string(rd());
}

// Members are built in declaration order, so home is in place before the store first resolves its
// folder. The store gets a callable rather than a path, which lets MissingConfigFolderIsReported
// pass a failing one.
struct SettingsFixture : ::testing::Test {
  test_support::ScopedConfigHome home;
  std::unique_ptr<shell::SecretStore> secrets = shell::make_secret_store(test_service());
  config::SettingsStore store{*secrets, [] { return shell::paths::config_dir(); }};
  test_support::BridgeHarness bridge;

  SettingsFixture() { config::register_commands(bridge.table, store); }
  // The keyring outlives the test, so the three credential keys used here are cleared, and any
  // error is ignored.
  ~SettingsFixture() override {
    if (keyring_available())
      for (const char* k : {"wechat", "wechat-token", "reader-key"}) (void)secrets->clear(k);
  }
  std::filesystem::path file() const { return home.app_dir() / "settings.json"; }
  shell::Reply write(const std::string& key, const std::string& value) {
    return bridge.call("config_write", Json{{"key", key}, {"value", value}});
  }
  Json load() { return bridge.call("config_load").value; }
};

// The whole home is removed, so the first load finds no folder: it returns {} and creates nothing.
// Only a write creates the folder. Keys come out in byte order, so "B" (0x42) comes before "a"
// (0x61), with two-space indents and no final newline.
TEST_F(SettingsFixture, FirstWriteCreatesFolderAndSortedPrettyFile) {
  std::filesystem::remove_all(home.home().path());
  EXPECT_EQ(load(), Json::object());
  EXPECT_FALSE(std::filesystem::exists(file()));
  ASSERT_TRUE(write("b", "2").ok);
  ASSERT_TRUE(write("a", "1").ok);
  ASSERT_TRUE(write("ui.appearance", "dark").ok);
  ASSERT_TRUE(write("B", "upper").ok);
  EXPECT_EQ(read_text(file()),
            "{\n  \"B\": \"upper\",\n  \"a\": \"1\",\n  \"b\": \"2\",\n  \"ui.appearance\": \"dark\"\n}");
  EXPECT_EQ(load(), (Json{{"B", "upper"}, {"a", "1"}, {"b", "2"}, {"ui.appearance", "dark"}}));
}

// A file that cannot be parsed, an array, an object with a non-string value such as 5 or null, and
// an empty file each read as {}. Even the valid "a":"1" is dropped. The next write replaces the
// file with only its own key.
TEST_F(SettingsFixture, UnusableFilesReadAsEmptyAndAreReplacedOnWrite) {
  for (const char* text : {"not json", "[1,2]", "{\"a\":\"1\",\"n\":5}", "{\"a\":null}", ""}) {
    write_text(file(), text);
    EXPECT_EQ(load(), Json::object()) << text;
    ASSERT_TRUE(write("k", "v").ok);
    EXPECT_EQ(read_text(file()), "{\n  \"k\": \"v\"\n}") << text;
  }
}

// Removing a key that is absent still succeeds and leaves the other keys in place.
TEST_F(SettingsFixture, RemoveOfMissingKeyKeepsTheOthers) {
  ASSERT_TRUE(write("a", "1").ok);
  ASSERT_TRUE(write("b", "2").ok);
  EXPECT_TRUE(bridge.call("config_remove", Json{{"key", "zzz"}}).ok);
  EXPECT_TRUE(bridge.call("config_remove", Json{{"key", "a"}}).ok);
  EXPECT_EQ(load(), (Json{{"b", "2"}}));
}

// Two writes are dispatched back to back on one bridge. Both keys must be present afterwards, so
// the second write must not save over the first with contents read before it. answered counts the
// successful replies.
TEST_F(SettingsFixture, QuickWritesOfDifferentKeysBothSurvive) {
  shell::Bridge b(bridge.table, bridge.context, bridge.pool, bridge.pump);
  int answered = 0;
  b.dispatch("config_write", Json{{"key", "x"}, {"value", "1"}}, [&](shell::Reply r) { answered += r.ok; });
  b.dispatch("config_write", Json{{"key", "y"}, {"value", "2"}}, [&](shell::Reply r) { answered += r.ok; });
  EXPECT_EQ(answered, 2);
  EXPECT_EQ(load(), (Json{{"x", "1"}, {"y", "2"}}));
}

TEST_F(SettingsFixture, SecretsLiveInTheKeyringNeverInTheFile) {
  REQUIRE_KEYRING();
  // A second write is made only on failure, to print its error text.
  ASSERT_TRUE(write("reader-key", "jina_secret_value").ok) << write("reader-key", "x").error;
  ASSERT_TRUE(write("wechat", R"({"appid":"wx1","secret":"s3cr3t"})").ok);
  ASSERT_TRUE(write("plain", "p").ok);
  std::string text = read_text(file());
  EXPECT_EQ(text.find("jina_secret_value"), std::string::npos);
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
  Json all = load();
  EXPECT_EQ(all["reader-key"], "jina_secret_value");
  EXPECT_EQ(all["wechat"], R"({"appid":"wx1","secret":"s3cr3t"})");
  EXPECT_EQ(all["plain"], "p");
  ASSERT_TRUE(bridge.call("config_remove", Json{{"key", "reader-key"}}).ok);
  EXPECT_FALSE(load().contains("reader-key"));
}

// The 12-byte value has a NUL at index 6. It must be refused whole, not stored as "before", and
// the previous value must stay.
TEST_F(SettingsFixture, ASecretWithANulByteIsRefusedNotCutShort) {
  REQUIRE_KEYRING();
  ASSERT_TRUE(write("reader-key", "old").ok);
  auto refused = write("reader-key", std::string("before\0after", 12));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "存不了设置：凭据里不能有 NUL 字符");
  EXPECT_EQ(load()["reader-key"], "old");
}

// A credential key found in the file is still read. Its next write moves it to the keyring, and
// the file keeps only the other keys.
TEST_F(SettingsFixture, LegacySecretInTheFileIsReadThenMovedOutOnItsNextWrite) {
  REQUIRE_KEYRING();
  write_text(file(), R"({"other":"o","wechat":"{\"appid\":\"old\"}"})");
  EXPECT_EQ(load()["wechat"], "{\"appid\":\"old\"}");
  ASSERT_TRUE(write("wechat", "{\"appid\":\"new\"}").ok);
  EXPECT_EQ(read_text(file()), "{\n  \"other\": \"o\"\n}");
  EXPECT_EQ(load()["wechat"], "{\"appid\":\"new\"}");
}

// A plain key saves normally, but writing or removing a credential key fails with the prefixed
// message. The file keeps its earlier bytes.
TEST(SettingsStore, CredentialStoreFailureLeavesTheFileUnchanged) {
  test_support::ScopedConfigHome home;
  FailingSecrets secrets;
  config::SettingsStore store(secrets, [] { return shell::paths::config_dir(); });
  ASSERT_TRUE(store.write("a", "1").ok());
  std::string before = read_text(home.app_dir() / "settings.json");
  auto written = store.write("wechat-token", "t");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "存不了设置：Cannot create an item in a locked collection");
  auto removed = store.remove("reader-key");
  ASSERT_FALSE(removed.ok());
  // rfind with position 0 tests whether the error begins with the prefix.
  EXPECT_EQ(removed.error().rfind("存不了设置：", 0), 0u);
  EXPECT_EQ(read_text(home.app_dir() / "settings.json"), before);
  // Reading never fails because of the credential store.
  EXPECT_EQ(store.load(), (config::Settings{{"a", "1"}}));
}

// When the folder callable fails, write reports the prefixed reason and load returns an empty map
// instead of an error.
TEST(SettingsStore, MissingConfigFolderIsReported) {
  test_support::ScopedConfigHome home;
  FailingSecrets secrets;
  config::SettingsStore store(
      secrets, [] { return shell::Result<std::filesystem::path>(shell::fail("没有设置 HOME 环境变量")); });
  auto written = store.write("a", "1");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "找不到配置目录：没有设置 HOME 环境变量");
  EXPECT_TRUE(store.load().empty());
}

// The file is changed behind the store's back, and get still sees the new value, so get does not
// serve a value cached by its first call.
TEST(SettingsStore, GetReadsTheFileAfresh) {
  test_support::ScopedConfigHome home;
  FailingSecrets secrets;
  config::SettingsStore store(secrets, [] { return shell::paths::config_dir(); });
  EXPECT_FALSE(store.get("agent.bin.claude").has_value());
  write_text(home.app_dir() / "settings.json", R"({"agent.bin.claude":"/opt/claude"})");
  EXPECT_EQ(store.get("agent.bin.claude"), "/opt/claude");
}

// After 4 bytes the file holds exactly the 1 byte written next, so a save replaces the old content
// rather than overlaying it. A missing parent folder gives an error naming the path, and the
// folder is not created.
TEST(FileSave, WritesBytesAndReportsAMissingFolderWithoutCreatingIt) {
  test_support::TempDir dir;
  auto target = dir / "out.png";
  ASSERT_TRUE(config::file_save(target.string(), std::string("\x00\x01\x02\xff", 4)).ok());
  EXPECT_EQ(read_text(target), std::string("\x00\x01\x02\xff", 4));
  ASSERT_TRUE(config::file_save(target.string(), "\x07").ok());
  EXPECT_EQ(read_text(target), "\x07");

  auto missing = dir / "nope" / "x.png";
  auto saved = config::file_save(missing.string(), "\x01");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "存不了 " + missing.string() + "：No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(dir / "nope"));
}

TEST(FileSave, TakesAnUploadedBodyOnceOrBase64Text) {
  test_support::TempDir dir;
  test_support::BridgeHarness h;
  h.states.manage(std::make_unique<shell::Uploads>());
  FailingSecrets secrets;
  config::SettingsStore store(secrets, [] { return shell::paths::config_dir(); });
  config::register_commands(h.table, store);
  auto target = (dir / "long.png").string();
  // Storing i*13 as a char cycles through every byte value, NUL included, across 300000 bytes.
  std::string bytes(300000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13);
  h.states.get<shell::Uploads>().put("t1", bytes);
  ASSERT_TRUE(h.call("file_save", {{"path", target}, {"body", "t1"}}).ok);
  EXPECT_EQ(read_text(target), bytes);
  // A body is taken once; an unknown ticket saves nothing.
  auto again = h.call("file_save", {{"path", target + ".2"}, {"body", "t1"}});
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.error, "要存的内容不见了，请再试一次");
  EXPECT_FALSE(std::filesystem::exists(target + ".2"));
  ASSERT_TRUE(h.call("file_save", {{"path", target}, {"data", shell::base64_encode("png")}}).ok);
  EXPECT_EQ(read_text(target), "png");
  EXPECT_FALSE(h.call("file_save", {{"path", target}}).ok);
  // Only a few bodies wait: the oldest go first.
  auto& uploads = h.states.get<shell::Uploads>();
  // Six new puts push out at least the two oldest tickets, and the newest stays.
  for (int i = 0; i < 6; ++i) uploads.put("k" + std::to_string(i), "x");
  EXPECT_FALSE(uploads.take("k0").has_value());
  EXPECT_FALSE(uploads.take("k1").has_value());
  EXPECT_EQ(uploads.take("k5"), "x");
}

// upload_target needs the query to start with token= and the exact token. It accepts an optional
// &ticket= after that. An empty result means no ticket was given. A near token, reversed order, an
// empty ticket, a path-like ticket, a repeated token or any other parameter gives nullopt.
TEST(Uploads, PiecesJoinUnderTheFirstTicket) {
  struct Case {
    std::string_view query;
    std::optional<std::string> target;
  };
  const Case cases[] = {
      {"?token=abc", ""},
      {"?token=abc&ticket=9f0A", "9f0A"},
      {"?token=abd", std::nullopt},
      {"?token=abcd", std::nullopt},
      {"?token=ab", std::nullopt},
      {"", std::nullopt},
      {"?ticket=9f&token=abc", std::nullopt},
      {"?token=abc&ticket=", std::nullopt},
      {"?token=abc&ticket=../x", std::nullopt},
      {"?token=abc&ticket=9f&token=abc", std::nullopt},
      {"?token=abc&other=1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::upload_target(c.query, "abc"), c.target) << c.query;
  // An empty expected token matches nothing, not even an empty token.
  EXPECT_EQ(shell::upload_target("?token=", ""), std::nullopt);

  shell::Uploads uploads;
  uploads.put("t", "one");
  EXPECT_TRUE(uploads.append("t", "two"));
  EXPECT_FALSE(uploads.append("gone", "x"));
  // A piece keeps its body among the newest while others arrive.
  for (int i = 0; i < 3; ++i) uploads.put("k" + std::to_string(i), "x");
  EXPECT_TRUE(uploads.append("t", "three"));
  uploads.put("k3", "x");
  EXPECT_EQ(uploads.take("t"), "onetwothree");
  EXPECT_FALSE(uploads.append("t", "four"));
}

}  // namespace
