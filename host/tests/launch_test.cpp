/*
 * Tests the launch module. It turns a command-line path or file URL into a workspace folder and an
 * optional draft id. open_path then updates the remembered workspace, the per-folder prefs and the
 * session target, and path_argument picks the path out of argv. Each test uses temporary folders,
 * and those that touch preferences use a scoped config home.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "launch/launch.hpp"
#include "support/temp_dir.hpp"
#include "vault/prefs.hpp"

using namespace tarn_editor_lib;
namespace fs = std::filesystem;

// A file resolves to its canonical parent folder, with its name as the draft id, and a folder has
// no draft. The Markdown extension matches regardless of case, while other files and missing paths
// fail.
TEST(Launch, APathArgumentNamesTheWorkspaceAndTheDraft) {
  test_support::TempDir dir;
  test_support::write_text(dir / "notes" / "a.md", "# A\n");
  test_support::write_text(dir / "notes" / "b.MARKDOWN", "# B\n");
  test_support::write_text(dir / "notes" / "pic.png", "png");
  test_support::write_text(dir / "notes" / "50%.md", "# 50\n");
  test_support::write_text(dir / "notes 笔记" / "c.md", "# C\n");
  std::string notes = fs::canonical(dir / "notes").string();
  std::string spaced = fs::canonical(dir / "notes 笔记").string();
  struct Row {
    std::string arg;
    bool ok;
    std::string dir;
    std::optional<std::string> draft;
  };
  // In file URLs, %20 and the UTF-8 escapes decode to the spaced folder and %25 to "%". A
  // truncated escape or an encoded NUL fails, and only an empty host or localhost is accepted.
  const Row rows[] = {
      {(dir / "notes" / "a.md").string(), true, notes, "a.md"},
      {"file://" + (dir / "notes" / "a.md").string(), true, notes, "a.md"},
      {(dir / "notes" / "b.MARKDOWN").string(), true, notes, "b.MARKDOWN"},
      {(dir / "notes").string(), true, notes, std::nullopt},
      {(dir / "notes" / "pic.png").string(), false, "", std::nullopt},
      {(dir / "missing.md").string(), false, "", std::nullopt},
      // File managers hand over percent-encoded addresses.
      {"file://" + (dir / "notes 笔记").string() + "/c.md", true, spaced, "c.md"},
      {"file://" + dir.str() + "/notes%20%E7%AC%94%E8%AE%B0/c.md", true, spaced, "c.md"},
      {"file://localhost" + dir.str() + "/notes%20%E7%AC%94%E8%AE%B0/c.md", true, spaced, "c.md"},
      {"file://" + dir.str() + "/notes/50%25.md", true, notes, "50%.md"},
      {"file://" + dir.str() + "/notes/a%2", false, "", std::nullopt},
      {"file://" + dir.str() + "/notes/a%00.md", false, "", std::nullopt},
      {"file://elsewhere" + dir.str() + "/notes/a.md", false, "", std::nullopt},
  };
  for (const auto& row : rows) {
    auto t = launch::target_of(row.arg);
    EXPECT_EQ(t.ok(), row.ok) << row.arg;
    // Only rows expected to succeed are checked further; !t keeps a failed result from being
    // dereferenced.
    if (!t || !row.ok) continue;
    EXPECT_EQ(t->dir, row.dir) << row.arg;
    EXPECT_EQ(t->draft_id, row.draft) << row.arg;
  }
}

// A draft from outside opens in its folder for this session only: the
// remembered workspace stays, so the next start is where the author left off.
TEST(Launch, ADraftOpensInItsFolderForThisSessionOnly) {
  test_support::ScopedConfigHome home;
  test_support::TempDir dir, workspace;
  test_support::write_text(dir / "a.md", "# A\n");
  std::string folder = fs::canonical(dir.path()).string();
  ASSERT_TRUE(vault::vault_remember(workspace.str()));
  ASSERT_TRUE(vault::prefs_write(folder, shell::Json{{"themeId", "ink"}, {"activeId", "old.md"}}));
  // The file lies outside the remembered workspace, so vault_recall stays unchanged. A session
  // target is set for the file's folder, and activeId in that folder's prefs is replaced while
  // themeId is kept.
  auto opened = launch::open_path((dir / "a.md").string());
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(vault::vault_recall().value_or(""), workspace.str());
  auto session = launch::session_target();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->dir, folder);
  EXPECT_EQ(session->draft_id.value_or(""), "a.md");
  auto prefs = vault::read_prefs_map()[folder];
  EXPECT_EQ(prefs["activeId"], "a.md");
  EXPECT_EQ(prefs["themeId"], "ink");
}

// A draft inside the remembered workspace, even deep down, opens there.
TEST(Launch, ADraftInsideTheRememberedWorkspaceOpensThere) {
  test_support::ScopedConfigHome home;
  test_support::TempDir workspace;
  test_support::write_text(workspace / "sub" / "deep" / "b.md", "# B\n");
  ASSERT_TRUE(vault::vault_remember(workspace.str()));
  // Taken before the open, so the check below shows that open_path added no session target.
  auto before = launch::session_target();
  ASSERT_TRUE(launch::open_path((workspace / "sub" / "deep" / "b.md").string()));
  EXPECT_EQ(vault::vault_recall().value_or(""), workspace.str());
  // Inside the workspace, activeId is the path relative to the workspace root, here
  // "sub/deep/b.md".
  EXPECT_EQ(vault::read_prefs_map()[workspace.str()]["activeId"], "sub/deep/b.md");
  // No session folder of its own.
  EXPECT_EQ(launch::session_target().has_value(), before.has_value());
}

// A folder given on the command line is the author's choice of workspace.
TEST(Launch, AFolderBecomesTheRememberedWorkspace) {
  test_support::ScopedConfigHome home;
  test_support::TempDir dir;
  // The folder name has CJK characters and a trailing space; the remembered path is its canonical
  // form with the name intact.
  fs::create_directories(dir / "稿子 ");
  ASSERT_TRUE(launch::open_path((dir / "稿子 ").string()));
  EXPECT_EQ(vault::vault_recall().value_or(""), fs::canonical(dir / "稿子 ").string());
}

// argv[0] and arguments starting with "-" are skipped. After "--" the next argument is taken even
// when it starts with "-", and with no such argument the result is empty.
TEST(Launch, ThePathIsTheFirstArgumentThatIsNotAnOption) {
  std::string a0 = "pelleditor", a1 = "--automation", a2 = "/x/a.md", a3 = "--", a4 = "-odd.md";
  char* with_path[] = {a0.data(), a1.data(), a2.data()};
  char* none[] = {a0.data(), a1.data()};
  char* after_dashes[] = {a0.data(), a3.data(), a4.data()};
  EXPECT_EQ(launch::path_argument(3, with_path).value_or(""), "/x/a.md");
  EXPECT_FALSE(launch::path_argument(2, none));
  EXPECT_EQ(launch::path_argument(3, after_dashes).value_or(""), "-odd.md");
}
