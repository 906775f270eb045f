#include <gtest/gtest.h>

#include <filesystem>

#include "launch/launch.hpp"
#include "support/temp_dir.hpp"
#include "vault/prefs.hpp"

using namespace tarn_editor_lib;
namespace fs = std::filesystem;

TEST(Launch, APathArgumentNamesTheWorkspaceAndTheDraft) {
  test_support::TempDir dir;
  test_support::write_text(dir / "notes" / "a.md", "# A\n");
  test_support::write_text(dir / "notes" / "b.MARKDOWN", "# B\n");
  test_support::write_text(dir / "notes" / "pic.png", "png");
  std::string notes = fs::canonical(dir / "notes").string();
  struct Row {
    std::string arg;
    bool ok;
    std::string dir;
    std::optional<std::string> draft;
  };
  const Row rows[] = {
      {(dir / "notes" / "a.md").string(), true, notes, "a.md"},
      {"file://" + (dir / "notes" / "a.md").string(), true, notes, "a.md"},
      {(dir / "notes" / "b.MARKDOWN").string(), true, notes, "b.MARKDOWN"},
      {(dir / "notes").string(), true, notes, std::nullopt},
      {(dir / "notes" / "pic.png").string(), false, "", std::nullopt},
      {(dir / "missing.md").string(), false, "", std::nullopt},
  };
  for (const auto& row : rows) {
    auto t = launch::target_of(row.arg);
    EXPECT_EQ(t.ok(), row.ok) << row.arg;
    if (!t || !row.ok) continue;
    EXPECT_EQ(t->dir, row.dir) << row.arg;
    EXPECT_EQ(t->draft_id, row.draft) << row.arg;
  }
}

TEST(Launch, OpeningADraftRemembersItsFolderAndSelectsIt) {
  test_support::ScopedConfigHome home;
  test_support::TempDir dir;
  test_support::write_text(dir / "a.md", "# A\n");
  std::string ws = fs::canonical(dir.path()).string();
  ASSERT_TRUE(vault::prefs_write(ws, shell::Json{{"themeId", "ink"}, {"activeId", "old.md"}}));
  auto opened = launch::open_path((dir / "a.md").string());
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(vault::vault_recall().value_or(""), ws);
  auto prefs = vault::read_prefs_map()[ws];
  EXPECT_EQ(prefs["activeId"], "a.md");
  EXPECT_EQ(prefs["themeId"], "ink");
}

TEST(Launch, ThePathIsTheFirstArgumentThatIsNotAnOption) {
  std::string a0 = "pelleditor", a1 = "--automation", a2 = "/x/a.md", a3 = "--", a4 = "-odd.md";
  char* with_path[] = {a0.data(), a1.data(), a2.data()};
  char* none[] = {a0.data(), a1.data()};
  char* after_dashes[] = {a0.data(), a3.data(), a4.data()};
  EXPECT_EQ(launch::path_argument(3, with_path).value_or(""), "/x/a.md");
  EXPECT_FALSE(launch::path_argument(2, none));
  EXPECT_EQ(launch::path_argument(3, after_dashes).value_or(""), "-odd.md");
}
