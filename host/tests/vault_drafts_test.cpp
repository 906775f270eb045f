/*
 * Exercises the workspace's file operations directly on temporary folders, without the bridge. The
 * operations covered are draft writes guarded by file times, draft reads, title cleanup, creation
 * with numbered names, rename, move, delete to the trash, reveal through a platform, and refusal
 * to write through links. Each operation returns a result that is checked with ok() and error()
 * and dereferenced to JSON or a path string. vault_test::set_mtime fixes file times in
 * milliseconds, so the conflict rules can be traced number by number.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/text.hpp"
#include "support/temp_dir.hpp"
#include "vault/drafts.hpp"
#include "vault/entries.hpp"
#include "vault/text_io.hpp"
#include "vault_test_util.hpp"

namespace fs = std::filesystem;
using namespace tarn_editor_lib::vault;
using shell::Json;
using test_support::TempDir;
using test_support::write_text;

namespace {
std::string disk(const fs::path& path) { return test_support::read_text(path); }
// A millisecond file time used both as the disk time and as the writer's base time.
constexpr long long kBase = 1'700'000'000'123;
}  // namespace

// A write goes ahead only while the base time differs from the disk time by at most 1.0 ms in
// either direction. For example, a base of kBase+1.0 writes, while kBase+1.5 and kBase-1.5 report
// a conflict.
TEST(VaultDraftWrite, ConflictWindowIsOneMillisecond) {
  struct Case {
    double offset;
    bool writes;
  };
  for (Case c : {Case{0.5, true}, Case{-0.5, true}, Case{1.0, true}, Case{1.5, false}, Case{-1.5, false}}) {
    TempDir root;
    write_text(root / "a.md", "disk");
    vault_test::set_mtime(root / "a.md", kBase);
    auto r = draft_write(root.path(), "a.md", "mine", static_cast<double>(kBase) + c.offset);
    ASSERT_TRUE(r.ok()) << r.error();
    if (c.writes) {
      EXPECT_EQ((*r)["status"], "ok") << c.offset;
      EXPECT_EQ(disk(root / "a.md"), "mine");
    } else {
      EXPECT_EQ((*r)["status"], "conflict") << c.offset;
      EXPECT_EQ((*r)["diskContent"], "disk");
      // A conflict reports the disk time and content and leaves both the file and its time
      // unchanged.
      EXPECT_EQ((*r)["diskUpdatedAt"].get<double>(), static_cast<double>(kBase));
      EXPECT_EQ(disk(root / "a.md"), "disk");
      EXPECT_EQ(mtime_ms(root / "a.md").value(), static_cast<double>(kBase));
    }
  }
}

TEST(VaultDraftWrite, SubMillisecondDiskTimeIsTruncated) {
  TempDir root;
  write_text(root / "a.md", "disk");
  // 0.9 ms past the base on disk reads as the base itself.
  vault_test::set_mtime(root / "a.md", kBase, 900'000);
  // If the disk time were rounded instead of truncated, it would sit 1.9 ms from this base and the
  // write would be a conflict.
  auto r = draft_write(root.path(), "a.md", "mine", static_cast<double>(kBase) - 1.0);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["status"], "ok");
}

// The new text always arrives with "\n" line ends. The file keeps the old file's line-end style
// and its three-byte mark. A two-byte fragment of the mark is not kept.
TEST(VaultDraftWrite, LineEndsAndMarkSurvive) {
  struct Case {
    std::string old_text;
    std::string written;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBFone\r\ntwo\r\n", "\xEF\xBB\xBFx\r\ny\r\n"},
      {"one\r\ntwo", "x\r\ny\r\n"},
      {"\xEF\xBB\xBFone\ntwo", "\xEF\xBB\xBFx\ny\n"},
      {"one\ntwo", "x\ny\n"},
      {"\xEF\xBB", "x\ny\n"},
  };
  for (const auto& c : cases) {
    TempDir root;
    write_text(root / "a.md", c.old_text);
    auto mtime = mtime_ms(root / "a.md");
    ASSERT_TRUE(mtime.ok());
    // The base is the file's own time, so no case conflicts.
    auto r = draft_write(root.path(), "a.md", "x\ny\n", *mtime);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)["status"], "ok");
    EXPECT_EQ(disk(root / "a.md"), c.written);
    auto back = draft_read(root.path(), "a.md");
    ASSERT_TRUE(back.ok());
    // A read gives back the text without the mark and with "\n" line ends.
    EXPECT_EQ((*back)["content"], "x\ny\n");
    // The time returned by a write equals the time a later read sees, so that value can serve as
    // the next base.
    EXPECT_EQ((*r)["updatedAt"], (*back)["updatedAt"]);
  }
}

TEST(VaultDraftWrite, DeletedDraftIsCreatedAgainButNotItsFolder) {
  TempDir root;
  // A missing file is recreated whatever the base time, but a missing folder is not.
  auto r = draft_write(root.path(), "gone.md", "back", 12345);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["status"], "ok");
  EXPECT_EQ(disk(root / "gone.md"), "back");

  auto nested = draft_write(root.path(), "missing/gone.md", "x", 0);
  ASSERT_FALSE(nested.ok());
  EXPECT_TRUE(nested.error().starts_with("写不了 missing/gone.md：")) << nested.error();
}

// The id is the path relative to the workspace. The name drops only the final ".md".
TEST(VaultDraftRead, ErrorsAndName) {
  TempDir root;
  write_text(root / "dir/My.Note.md", "hi");
  auto ok = draft_read(root.path(), "dir/My.Note.md");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ((*ok)["id"], "dir/My.Note.md");
  EXPECT_EQ((*ok)["name"], "My.Note");
  auto missing = draft_read(root.path(), "nope.md");
  ASSERT_FALSE(missing.ok());
  // Failures begin with a fixed prefix and the path; the rest of the message follows.
  EXPECT_TRUE(missing.error().starts_with("读不了 nope.md：")) << missing.error();
}

// Covers trimming of spaces and dots, a fallback name when nothing is left, and "_" before
// reserved device names even when they have an extension. "com0" and "console" are left alone, a
// tab becomes "-", and inner dots stay.
TEST(VaultSanitize, TypedTitles) {
  const std::pair<std::string, std::string> cases[] = {
      {"  a/b:c?  ", "a-b-c-"},
      {"...", "未命名"},
      {"   ", "未命名"},
      {" . x . ", "x"},
      {"\xE3\x80\x80标题\xE3\x80\x80", "标题"},
      {"con", "_con"},
      {"Con.txt", "_Con.txt"},
      {"lpt9.md", "_lpt9.md"},
      {"com0", "com0"},
      {"console", "console"},
      {"tab\there", "tab-here"},
      {"v1.0", "v1.0"},
      // Direction controls (U+202E, U+2066, U+200F) vanish.
      {"invoice\xE2\x80\xAEgnp.md", "invoicegnp.md"},
      {"\xE2\x81\xA6"
       "a"
       "\xE2\x80\x8F",
       "a"},
  };
  for (const auto& [typed, want] : cases) EXPECT_EQ(sanitize_title(typed), want) << typed;
}

// The one- and two-byte "x" prefixes move the three-byte character boundaries against the byte
// limit. The cut still keeps whole characters, which is why the name can fall up to 3 bytes short
// of kMaxTitleBytes.
TEST(VaultSanitize, LongTitlesFitAFileNameWithWholeCharacters) {
  std::string chinese;
  for (int i = 0; i < 300; ++i) chinese += "\xE5\xAD\x97";  // 字
  const std::string cases[] = {chinese, std::string(300, 'a'), "x" + chinese, "xx" + chinese,
                               std::string(239, 'a') + " ." + chinese};
  for (const auto& typed : cases) {
    std::string name = sanitize_title(typed);
    EXPECT_LE(name.size(), kMaxTitleBytes);
    EXPECT_GE(name.size(), kMaxTitleBytes - 3);
    EXPECT_TRUE(typed.starts_with(name)) << name;
    EXPECT_TRUE(shell::text::is_valid_utf8(name)) << name;
    EXPECT_NE(name.back(), ' ');
  }
}

// Even a title cut to the limit leaves room for " 2" and ".md" within 255 bytes.
TEST(VaultDraftCreate, ALongTitleStillGivesADraftAndItsCounter) {
  TempDir root;
  std::string title;
  for (int i = 0; i < 300; ++i) title += "\xE5\xAD\x97";
  for (const char* counter : {"", " 2"}) {
    auto r = draft_create(root.path(), "", title, "body");
    ASSERT_TRUE(r.ok()) << r.error();
    std::string id = (*r)["id"];
    EXPECT_TRUE(id.ends_with(std::string(counter) + ".md")) << id;
    EXPECT_LE(id.size(), 255u);
    EXPECT_EQ(disk(root / id), "body");
  }
}

TEST(VaultDraftCreate, NamesAndCounters) {
  TempDir root;
  const std::pair<std::string, std::string> cases[] = {
      {"  a/b:c?  ", "a-b-c-.md"}, {"...", "未命名.md"}, {"con", "_con.md"}, {"Con.txt", "_Con.txt.md"}};
  for (const auto& [typed, file] : cases) {
    auto r = draft_create(root.path(), "", typed, "body");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["id"], file);
    EXPECT_EQ(disk(root / file), "body");
  }

  // A folder with this name blocks counter 3, so the fourth draft gets 5.
  fs::create_directories(root / "sub/Idea 3.md");  // a folder also takes a name
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    auto r = draft_create(root.path(), "sub", "Idea", "");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)["name"], "Idea");
    ids.push_back((*r)["id"]);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"sub/Idea.md", "sub/Idea 2.md", "sub/Idea 4.md", "sub/Idea 5.md"}));

  // Unlike draft_write, creation makes any missing parent folders.
  auto deep = draft_create(root.path(), "new/deeper", "x", "");
  ASSERT_TRUE(deep.ok());
  EXPECT_TRUE(fs::is_regular_file(root / "new/deeper/x.md"));
}

TEST(VaultDirCreate, Counters) {
  TempDir root;
  // Any existing entry blocks a name, a plain file included. The first folder therefore gets
  // "Folder 2".
  write_text(root / "Folder", "a file takes the name");
  auto first = dir_create(root.path(), "", "Folder");
  auto second = dir_create(root.path(), "", "Folder");
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(*first, "Folder 2");
  EXPECT_EQ(*second, "Folder 3");
  EXPECT_TRUE(fs::is_directory(root / "Folder 3"));
}

TEST(VaultRename, Rules) {
  TempDir root;
  write_text(root / "a.md", "a");
  write_text(root / "d/x.md", "x");
  write_text(root / "taken.md", "t");
  fs::create_directories(root / "folder");

  struct Case {
    std::string path, name, result;
  };
  // Each case renames the previous case's result. ".md" is added unless the name already ends with
  // it in any letter case, so "c.MD" stays as typed and "d.txt" becomes "d.txt.md". Folders get no
  // extension, and renaming to the same name succeeds.
  const Case cases[] = {
      {"a.md", "b", "b.md"},     {"b.md", "c.MD", "c.MD"},   {"c.MD", "d.txt", "d.txt.md"},
      {"d/x.md", "y", "d/y.md"}, {"folder", "v1.0", "v1.0"}, {"v1.0", "v1.0", "v1.0"},
  };
  for (const auto& c : cases) {
    auto r = entry_rename(root.path(), c.path, c.name);
    ASSERT_TRUE(r.ok()) << c.path << ": " << r.error();
    EXPECT_EQ(*r, c.result);
    EXPECT_TRUE(fs::exists(root / c.result));
  }
  // The original content followed the whole chain a.md→b.md→c.MD→d.txt.md.
  EXPECT_EQ(disk(root / "d.txt.md"), "a");

  // A clash fails without touching either file.
  auto clash = entry_rename(root.path(), "d.txt.md", "taken");
  ASSERT_FALSE(clash.ok());
  EXPECT_EQ(clash.error(), "这个位置已经有「taken.md」了");
  EXPECT_EQ(disk(root / "taken.md"), "t");

  auto missing = entry_rename(root.path(), "nope.md", "x");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "找不到 nope.md");
}

TEST(VaultMove, Rules) {
  TempDir root;
  write_text(root / "a/b/inner.md", "i");
  fs::create_directories(root / "ab");
  write_text(root / "x/y.md", "y");
  write_text(root / "ab/y.md", "other");
  write_text(root / "plain.md", "p");

  // A folder can go neither into itself nor into one of its own subfolders.
  for (std::string into : {"a", "a/b"}) {
    auto r = entry_move(root.path(), "a", into);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "不能把文件夹移进它自己里面");
  }
  // Moving into the folder that already holds the entry changes nothing and returns the same path.
  auto same = entry_move(root.path(), "x/y.md", "x");
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(*same, "x/y.md");
  EXPECT_EQ(disk(root / "x/y.md"), "y");

  auto clash = entry_move(root.path(), "x/y.md", "ab");
  ASSERT_FALSE(clash.ok());
  EXPECT_EQ(clash.error(), "那边已经有「y.md」了");
  EXPECT_EQ(disk(root / "ab/y.md"), "other");

  auto not_dir = entry_move(root.path(), "x/y.md", "plain.md");
  ASSERT_FALSE(not_dir.ok());
  EXPECT_EQ(not_dir.error(), "目标不是文件夹");

  auto ok = entry_move(root.path(), "a", "ab");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, "ab/a");
  EXPECT_TRUE(fs::exists(root / "ab/a/b/inner.md"));

  // An empty target means the workspace root.
  auto up = entry_move(root.path(), "ab/a/b/inner.md", "");
  ASSERT_TRUE(up.ok());
  EXPECT_EQ(*up, "inner.md");
}

TEST(VaultDelete, RootIsRefusedOthersGoToTheTrash) {
  TempDir root;
  write_text(root / "keep.md", "k");
  write_text(root / "dir/a/b.md", "b");
  write_text(root / "file.md", "f");
  fs::create_symlink(root / "dir", root / "link");
  // Each of these spellings of the root is refused.
  for (std::string path : {"", "/", "///"}) {
    auto r = entry_delete(root.path(), path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "不能删除工作区本身");
  }
  EXPECT_TRUE(fs::exists(root / "keep.md"));

  // A link goes, not what it points to.
  ASSERT_TRUE(entry_delete(root.path(), "link").ok());
  EXPECT_TRUE(fs::exists(root / "dir/a/b.md"));
  ASSERT_TRUE(entry_delete(root.path(), "dir").ok());
  ASSERT_TRUE(entry_delete(root.path(), "file.md").ok());
  EXPECT_FALSE(fs::exists(root / "dir"));
  EXPECT_FALSE(fs::exists(root / "file.md"));
  // Nothing is removed for good: each one can be restored from the trash.
  auto file = test_support::trashed(root / "file.md");
  auto folder = test_support::trashed(root / "dir");
  auto link = test_support::trashed(root / "link");
  ASSERT_TRUE(file && folder && link);
  EXPECT_EQ(disk(*file), "f");
  EXPECT_EQ(disk(*folder / "a/b.md"), "b");
  EXPECT_TRUE(fs::is_symlink(*link));

  // A second delete fails because the file is gone.
  auto missing = entry_delete(root.path(), "file.md");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().starts_with("删不掉 file.md：")) << missing.error();
}

namespace {

// A platform whose reveal_path records the path it was given and fails when `refuse` is set. All
// other methods return empty results.
class RecordingPlatform final : public shell::Platform {
 public:
  bool has_display() const override { return true; }
  shell::Result<std::optional<std::vector<std::string>>> open_dialog(const shell::OpenDialogOptions&) override {
    return std::optional<std::vector<std::string>>();
  }
  shell::Result<std::optional<std::string>> save_dialog(const shell::SaveDialogOptions&) override {
    return std::optional<std::string>();
  }
  shell::Result<void> message_dialog(const shell::MessageOptions&) override { return {}; }
  shell::Result<bool> confirm_dialog(const shell::MessageOptions&) override { return false; }
  shell::Result<void> set_window_chrome(const std::string&, const std::string&) override { return {}; }
  shell::Result<void> open_url(const std::string&) override { return {}; }
  shell::Result<std::optional<std::string>> read_clipboard_text() override { return std::optional<std::string>(); }
  shell::Result<void> reveal_path(const std::string& path) override {
    revealed = path;
    if (refuse) return shell::fail("no file manager");
    return {};
  }
  std::string revealed;
  bool refuse = false;
};

}  // namespace

TEST(VaultReveal, AsksThePlatformWithTheResolvedPath) {
  TempDir root;
  write_text(root / "d/a.md", "x");
  RecordingPlatform platform;
  ASSERT_TRUE(entry_reveal(root.path(), "d/a.md", platform).ok());
  // The platform gets the full path under the workspace, not the relative one.
  EXPECT_EQ(platform.revealed, (root / "d/a.md").string());

  auto missing = entry_reveal(root.path(), "nope", platform);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "找不到 nope");

  platform.refuse = true;
  auto refused = entry_reveal(root.path(), "d", platform);
  ASSERT_FALSE(refused.ok());
  // The platform's own message follows the fixed prefix.
  EXPECT_EQ(refused.error(), "打开文件管理器失败：no file manager");
}

// One link points at an outside folder and one at a file outside that does not exist. Writing or
// creating through either is refused, and nothing appears outside.
TEST(VaultEscape, NoWriteLandsOutsideThroughALink) {
  TempDir root, outside;
  fs::create_symlink(outside.path(), root / "out");
  fs::create_symlink(outside / "planted.md", root / "dangling.md");
  EXPECT_FALSE(draft_write(root.path(), "out/x.md", "x", 0).ok());
  EXPECT_FALSE(draft_write(root.path(), "dangling.md", "x", 0).ok());
  EXPECT_FALSE(draft_create(root.path(), "out", "x", "x").ok());
  EXPECT_TRUE(fs::is_empty(outside.path()));
}
