/*
 * Tests the per-user configuration files. vault_remember and vault_recall keep the last workspace
 * path in vault.txt. prefs_write and read_prefs_map keep one preference entry per workspace in
 * prefs.json, keyed by the workspace path. ScopedConfigHome points the configuration home at a
 * temp folder for each test, and app_dir() is where both files land. vault_load also moves a
 * workspace's .tarn.json marker into prefs.json, and the last test checks this over two loads in a
 * row.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/temp_dir.hpp"
#include "vault/prefs.hpp"
#include "vault/tree.hpp"

namespace fs = std::filesystem;
using namespace tarn_editor_lib::vault;
using shell::Json;
using test_support::read_text;
using test_support::ScopedConfigHome;
using test_support::TempDir;
using test_support::write_text;

TEST(VaultPointer, RememberAndRecall) {
  ScopedConfigHome home;
  TempDir ws;
  // There is no vault.txt yet, so recall finds nothing.
  EXPECT_FALSE(vault_recall().has_value());
  ASSERT_TRUE(vault_remember(ws.str()).ok());
  EXPECT_EQ(read_text(home.app_dir() / "vault.txt"), ws.str());
  EXPECT_EQ(vault_recall(), ws.str());
  // The same workspace again leaves the file alone; another one is written.
  const auto pointer = home.app_dir() / "vault.txt";
  // Setting the file's time back by a day makes a needless rewrite visible: remembering the same
  // path must leave that time unchanged.
  const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  std::filesystem::last_write_time(pointer, old_time);
  ASSERT_TRUE(vault_remember(ws.str()).ok());
  EXPECT_EQ(std::filesystem::last_write_time(pointer), old_time);
  TempDir other;
  ASSERT_TRUE(vault_remember(other.str()).ok());
  EXPECT_EQ(read_text(pointer), other.str());
  // Switching back writes again, so the rewrite is skipped only when the stored path equals the
  // new one.
  ASSERT_TRUE(vault_remember(ws.str()).ok());
  EXPECT_EQ(read_text(pointer), ws.str());

  // Trailing line ends and white space on both sides are dropped on recall.
  for (std::string text : {ws.str() + "\n", "  " + ws.str() + " \t\r\n"}) {
    write_text(home.app_dir() / "vault.txt", text);
    EXPECT_EQ(vault_recall(), ws.str());
  }
  // A file holding only white space counts as no pointer at all.
  write_text(home.app_dir() / "vault.txt", "   \n");
  EXPECT_FALSE(vault_recall().has_value());
}

// A folder name may end in white space: the exact path wins, then the trimmed.
TEST(VaultPointer, AFolderNameEndingInASpaceIsRecalledExactly) {
  ScopedConfigHome home;
  TempDir root;
  // "notes " exists with its trailing space, while "plain" exists only without one. The expected
  // values show that the stored newline is dropped but the folder's own space is kept.
  std::filesystem::create_directories(root / "notes ");
  std::filesystem::create_directories(root / "plain");
  struct Case {
    std::string remembered, recalled;
  } cases[] = {
      {(root / "notes ").string(), (root / "notes ").string()},
      {(root / "notes ").string() + "\n", (root / "notes ").string()},
      {(root / "plain").string() + " \n", (root / "plain").string()},
  };
  for (const auto& c : cases) {
    write_text(home.app_dir() / "vault.txt", c.remembered);
    EXPECT_EQ(vault_recall().value_or("<none>"), c.recalled) << c.remembered;
  }
  // Remembered through the command, as the page does after opening it.
  ASSERT_TRUE(vault_remember((root / "notes ").string()).ok());
  EXPECT_EQ(vault_recall().value_or("<none>"), (root / "notes ").string());
}

TEST(VaultPointer, VanishedFolderOrFileRecallsNull) {
  ScopedConfigHome home;
  std::string gone;
  {
    TempDir ws;
    gone = ws.str();
  }
  // remember succeeds for a missing path; only recall refuses a path that is not an existing
  // directory.
  ASSERT_TRUE(vault_remember(gone).ok());
  EXPECT_FALSE(vault_recall().has_value());
  TempDir holder;
  write_text(holder / "file.md", "x");
  // A regular file is refused on recall in the same way.
  ASSERT_TRUE(vault_remember((holder / "file.md").string()).ok());
  EXPECT_FALSE(vault_recall().has_value());
}

TEST(VaultPointer, UnwritableConfigFolder) {
  ScopedConfigHome home;
  // The configuration folder's place is taken by a file.
  write_text(home.app_dir(), "x");
  auto r = vault_remember("/x");
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().empty());
  EXPECT_FALSE(vault_recall().has_value());
  EXPECT_TRUE(read_prefs_map().empty());
  EXPECT_FALSE(prefs_write("/x", Json::object()).ok());
}

TEST(VaultPrefs, WriteKeepsOthersAndSortsKeys) {
  ScopedConfigHome home;
  // Writes under different keys keep each other. The second write to /w/a replaces its whole value
  // rather than merging into it.
  ASSERT_TRUE(prefs_write("/w/b", Json::parse(R"({"themeId":"x","activeId":null})")).ok());
  ASSERT_TRUE(prefs_write("/w/a", Json::parse(R"({"z":1,"a":[true,{"y":2,"b":3}]})")).ok());
  ASSERT_TRUE(prefs_write("/w/a", Json::parse(R"({"densityId":"roomy"})")).ok());
  std::string text = read_text(home.app_dir() / "prefs.json");
  // The expected text shows keys sorted at every level, two-space indentation and no trailing
  // newline.
  EXPECT_EQ(text,
            "{\n"
            "  \"/w/a\": {\n"
            "    \"densityId\": \"roomy\"\n"
            "  },\n"
            "  \"/w/b\": {\n"
            "    \"activeId\": null,\n"
            "    \"themeId\": \"x\"\n"
            "  }\n"
            "}");
  // No temporary files are left beside it.
  int files = 0;
  // Counting every other file in the folder catches a temporary file left behind by the write.
  for (const auto& e : fs::directory_iterator(home.app_dir())) files += e.path().filename() != "prefs.json";
  EXPECT_EQ(files, 0);
}

TEST(VaultPrefs, InvalidFileReadsEmptyAndIsReplaced) {
  ScopedConfigHome home;
  fs::create_directories(home.app_dir());
  // Text that is not JSON, an array and a string all read as an empty map, since only an object
  // holds keyed entries.
  for (std::string bad : {"not json", "[1,2]", "\"text\""}) {
    write_text(home.app_dir() / "prefs.json", bad);
    EXPECT_TRUE(read_prefs_map().empty()) << bad;
  }
  // The entry need not be an object: the number 7 is stored as the whole value and replaces the
  // bad file.
  ASSERT_TRUE(prefs_write("/w", 7).ok());
  EXPECT_EQ(read_text(home.app_dir() / "prefs.json"), "{\n  \"/w\": 7\n}");
}

TEST(VaultPrefs, MarkerMigration) {
  struct Case {
    const char* name;
    std::optional<std::string> marker;  // content of .tarn.json
    std::optional<std::string> stored;  // existing prefs.json member
    Json want;
    bool written;  // a member ends up in prefs.json
  };
  // A marker alone is moved into prefs.json, and an existing entry wins over the marker. An
  // invalid or null marker, or no marker, gives null prefs and writes no entry.
  const Case cases[] = {
      {"marker only", R"({"themeId":"m"})", std::nullopt, Json{{"themeId", "m"}}, true},
      {"marker and entry", R"({"themeId":"m"})", R"({"themeId":"e"})", Json{{"themeId", "e"}}, true},
      {"invalid marker", "{oops", std::nullopt, nullptr, false},
      {"invalid marker and entry", "{oops", R"({"themeId":"e"})", Json{{"themeId", "e"}}, true},
      {"null marker", "null", std::nullopt, nullptr, false},
      {"neither", std::nullopt, std::nullopt, nullptr, false},
  };
  for (const auto& c : cases) {
    ScopedConfigHome home;
    TempDir ws;
    if (c.marker) write_text(ws / ".tarn.json", *c.marker);
    if (c.stored) {
      ASSERT_TRUE(prefs_write(ws.str(), Json::parse(*c.stored)).ok());
    }
    auto data = vault_load(ws.str());
    ASSERT_TRUE(data.ok()) << c.name;
    EXPECT_EQ((*data)["prefs"], c.want) << c.name;
    // The marker file is gone after the first load in every case, including the invalid and null
    // ones.
    EXPECT_FALSE(fs::exists(ws / ".tarn.json")) << c.name;
    auto map = read_prefs_map();
    EXPECT_EQ(map.count(ws.str()) == 1, c.written) << c.name;
    // The second load reads the same value from prefs.json.
    auto again = vault_load(ws.str());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ((*again)["prefs"], c.want) << c.name;
  }
}
