// Files are replaced whole: through symbolic links, keeping permission bits,
// never onto anything but a regular file, and without leftovers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/settings_store.hpp"
#include "shell/fs_util.hpp"
#include "shell/paths.hpp"
#include "shell/temp_file.hpp"
#include "support/temp_dir.hpp"
#include "vault/drafts.hpp"
#include "vault/images.hpp"
#include "vault/text_io.hpp"
#include "vault/tree.hpp"
#include "vault_test_util.hpp"

namespace fs = std::filesystem;
using namespace tarn_editor_lib;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

namespace {

// Sorted so a listing can be compared with an expected vector whatever order the directory
// iterator yields.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Uses lstat, so a symbolic link reports its own mode rather than its target's; the tests read
// permission bits and the FIFO type from it.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode;
}

// A hidden name of the form the cleanup removes: a dot, the file name, ".pell-tmp-" and sixteen
// lowercase hex digits.
const std::string kTemp = ".a.md.pell-tmp-0123456789abcdef";

// A small image payload ("ABC").
const std::string kPng = "data:image/png;base64,QUJD";

// Modification time in milliseconds, passed to draft_write as its expected time; value() needs the
// file to exist, so writes to a missing target pass 0 instead.
double time_of(const fs::path& path) { return vault::mtime_ms(path).value(); }

}  // namespace

// Each case overwrites a 0640 file. It then requires the new content, the same permission bits,
// and no temporary-pattern name in the folder the file lives in.
TEST(SafeWrite, EveryWriterReplacesWholeAndLeavesNoTemporary) {
  struct Case {
    const char* what;
    // Each lambda folds the writer's result into a string, so the loop can treat all three writers
    // alike.
    std::function<std::string(const TempDir&)> write;  // returns the error, "" on success
    const char* file;
    const char* expected;
  };
  const Case cases[] = {
      {"draft_write",
       [](const TempDir& d) {
         auto r = vault::draft_write(d.path(), "a.md", "new", time_of(d / "a.md"));
         return r ? std::string() : r.error();
       },
       "a.md", "new"},
      {"image_write with overwrite",
       [](const TempDir& d) {
         // The image name is resolved under images/, so this case's file is images/a.md; true
         // allows replacing an existing image.
         auto r = vault::image_write(d.path(), "a.md", kPng, true);
         return r ? std::string() : r.error();
       },
       "images/a.md", "ABC"},
      {"file_save",
       [](const TempDir& d) {
         auto r = config::file_save((d / "a.md").string(), "new");
         return r ? std::string() : r.error();
       },
       "a.md", "new"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_text(dir / c.file, "old old old");
    // A mode set before the write so the check below can tell kept bits from those of a freshly
    // created file.
    ASSERT_EQ(::chmod((dir / c.file).c_str(), 0640), 0);
    ASSERT_EQ(c.write(dir), "") << c.what;
    EXPECT_EQ(read_text(dir / c.file), c.expected) << c.what;
    // Masking with 07777 drops the file-type bits that st_mode also carries.
    EXPECT_EQ(mode_of(dir / c.file) & 07777, 0640u) << c.what << ": permission bits are kept";
    // For the image case this is images/, where that write's temporary would have been made.
    auto folder = (dir / c.file).parent_path();
    for (const auto& name : names_in(folder)) EXPECT_FALSE(shell::fs::is_temp_name(name)) << c.what << " " << name;
  }
}

// Covers a relative link, a link to a link, a link whose target is missing, and a linked directory
// inside the path.
TEST(SafeWrite, SymbolicLinksAreWrittenThroughAndStayLinks) {
  TempDir dir;
  write_text(dir / "real/target.md", "old");
  // linkdir points at real, so linkdir/target.md reaches the same file as real/target.md.
  fs::create_directory_symlink("real", dir / "linkdir");
  fs::create_symlink("real/target.md", dir / "a.md");        // relative link
  fs::create_symlink(dir / "a.md", dir / "chain.md");        // link to a link
  fs::create_symlink("real/later.md", dir / "dangling.md");  // target missing

  auto first = vault::draft_write(dir.path(), "a.md", "one", time_of(dir / "a.md"));
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(fs::is_symlink(dir / "a.md"));
  EXPECT_EQ(read_text(dir / "real/target.md"), "one");

  // chain.md leads to a.md and then to real/target.md; both hops are followed and neither link is
  // replaced by a regular file.
  auto second = vault::draft_write(dir.path(), "chain.md", "two", time_of(dir / "chain.md"));
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(fs::is_symlink(dir / "chain.md"));
  EXPECT_TRUE(fs::is_symlink(dir / "a.md"));
  EXPECT_EQ(read_text(dir / "real/target.md"), "two");

  auto third = vault::draft_write(dir.path(), "dangling.md", "three", 0);
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.md"));
  EXPECT_EQ(read_text(dir / "real/later.md"), "three");

  // The time is read from the real path, since every route to the file sees the same modification
  // time.
  auto fourth = vault::draft_write(dir.path(), "linkdir/target.md", "four", time_of(dir / "real/target.md"));
  ASSERT_TRUE(fourth.ok()) << fourth.error();
  EXPECT_TRUE(fs::is_symlink(dir / "linkdir"));
  EXPECT_EQ(read_text(dir / "real/target.md"), "four");
  // "" checks dir itself; "real" is where writes through the links land.
  for (const char* folder : {"", "real"})
    for (const auto& name : names_in(dir / folder)) EXPECT_FALSE(shell::fs::is_temp_name(name)) << name;
}

TEST(SafeWrite, NonRegularTargetsAreRefusedWithoutOpeningThem) {
  TempDir dir;
  fs::create_directories(dir / "images");
  // FIFOs stand in as targets: draft_write and file_save aim at pipe.md, and image_write at
  // images/pipe.png.
  for (const char* name : {"pipe.md", "images/pipe.png"}) ASSERT_EQ(::mkfifo((dir / name).c_str(), 0644), 0);
  // A reader keeps an in-place write from blocking, so a write that opened the
  // pipe would succeed here instead of being refused.
  std::vector<int> readers;
  // With O_NONBLOCK, opening a FIFO for reading succeeds even though no writer exists yet.
  for (const char* name : {"pipe.md", "images/pipe.png"})
    readers.push_back(::open((dir / name).c_str(), O_RDONLY | O_NONBLOCK));

  auto draft = vault::draft_write(dir.path(), "pipe.md", "text", time_of(dir / "pipe.md"));
  ASSERT_FALSE(draft.ok());
  EXPECT_EQ(draft.error(), "写不了 pipe.md：这不是普通文件");
  auto image = vault::image_write(dir.path(), "pipe.png", kPng, true);
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.error(), "写不了图片 pipe.png：这不是普通文件");
  auto saved = config::file_save((dir / "pipe.md").string(), "x");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "存不了 " + (dir / "pipe.md").string() + "：这不是普通文件");
  // The pipes are still FIFOs, so a refused write did not replace them with regular files either.
  for (const char* name : {"pipe.md", "images/pipe.png"}) EXPECT_TRUE(S_ISFIFO(mode_of(dir / name))) << name;
  for (int fd : readers) {
    char buf[16];
    // A read gives 0 or -1 when nothing was written; any data written before the writer closed
    // would make it positive.
    EXPECT_LE(::read(fd, buf, sizeof buf), 0) << "nothing was written into the pipe";
    ::close(fd);
  }
}

// image_write defaults to not replacing an existing image.
TEST(SafeWrite, ImagesAreNotReplacedUnlessAskedFor) {
  TempDir dir;
  write_text(dir / "images/a.png", "first");
  auto again = vault::image_write(dir.path(), "a.png", kPng);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "已经有同名图片「a.png」了");
  EXPECT_EQ(again.code(), shell::ErrorCode::Exists);
  EXPECT_EQ(read_text(dir / "images/a.png"), "first");
  // The link's target is missing, yet the name still counts as taken.
  fs::create_symlink("gone.png", dir / "images/link.png");
  EXPECT_FALSE(vault::image_write(dir.path(), "link.png", kPng).ok()) << "a dangling link is taken too";

  auto replaced = vault::image_write(dir.path(), "a.png", kPng, true);
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_EQ(read_text(dir / "images/a.png"), "ABC");
  auto fresh = vault::image_write(dir.path(), "b.png", kPng);
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  EXPECT_EQ(read_text(dir / "images/b.png"), "ABC");

  // The lower-level guard holds even when the name appears after any check.
  auto exclusive = shell::fs::write_file_atomic(dir / "images/a.png", "x", {.replace = false});
  ASSERT_FALSE(exclusive.ok());
  EXPECT_EQ(exclusive.error(), "File exists");
  EXPECT_EQ(exclusive.code(), shell::ErrorCode::Exists);
}

// The temporary file every write goes through: in place whole, or gone.
TEST(SafeWrite, TemporaryFilesCommitWholeOrLeaveNothing) {
  using shell::fs::TempFile;
  TempDir dir;
  write_text(dir / "a.bin", "old");
  {
    // Scoped so the TempFile is destroyed without a commit.
    auto dropped = TempFile::create(dir / "a.bin");
    ASSERT_TRUE(dropped.ok()) << dropped.error();
    ASSERT_TRUE(dropped->write("half").ok());
    EXPECT_TRUE(shell::fs::is_temp_name(dropped->path().filename().string()));
  }
  // Destroying it removed the temporary, leaving only the original file.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.bin"})) << "dropped without commit: removed";

  auto temp = TempFile::create(dir / "a.bin");
  ASSERT_TRUE(temp.ok()) << temp.error();
  ASSERT_TRUE(temp->write("new ").ok());
  ASSERT_TRUE(temp->write("content").ok());
  // Writes go only to the temporary until commit.
  EXPECT_EQ(read_text(dir / "a.bin"), "old") << "nothing shows before the commit";
  // read_all returns both writes in order.
  EXPECT_EQ(*temp->read_all(), "new content");
  shell::fs::CommitOptions exclusive;
  exclusive.replace = false;
  // replace = false fails because a.bin already exists.
  auto refused = temp->commit(exclusive);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.code(), shell::ErrorCode::Exists);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.bin"})) << "a failed commit removes the temporary";

  // owner_only makes the temporary 0600 while it is being written.
  auto next = TempFile::create(dir / "b.bin", {.name = shell::fs::kWriteTemp, .owner_only = true, .locked = false});
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(mode_of(next->path()) & 0777, 0600u);
  ASSERT_TRUE(next->write("b").ok());
  shell::fs::CommitOptions readable;
  // The mode given to commit sets the final file's bits, replacing the temporary's 0600.
  readable.mode = 0640;
  ASSERT_TRUE(next->commit(readable).ok());
  EXPECT_EQ(read_text(dir / "b.bin"), "b");
  EXPECT_EQ(mode_of(dir / "b.bin") & 0777, 0640u);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.bin", "b.bin"}));
}

// Clean-up of what killed runs left spares a temporary a living writer holds.
TEST(SafeWrite, UnheldTemporariesAreRemovedAndHeldOnesKept) {
  using shell::fs::TempFile;
  // In this test, names of this kind end in ".part-" plus a six-character suffix; the
  // five-character one below is left alone.
  constexpr shell::fs::TempName kind{".part-", 6, true};
  TempDir dir;
  write_text(dir / "pkg", "installed");
  write_text(dir / ".pkg.part-Ab12Cd", "left by a crash");
  write_text(dir / ".pkg.part-Ab12C", "not the pattern");
  // locked = true: remove_unheld_temps skips this temporary while it is held and removes only
  // .pkg.part-Ab12Cd.
  auto held = TempFile::create(dir / "pkg", {.name = kind, .owner_only = true, .locked = true});
  ASSERT_TRUE(held.ok()) << held.error();
  shell::fs::remove_unheld_temps(dir / "pkg", kind);
  std::vector<std::string> kept{".pkg.part-Ab12C", held->path().filename().string(), "pkg"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(dir.path()), kept);
}

TEST(SafeWrite, StaleTemporariesOfEarlierProcessesAreRemovedOnTheNextWrite) {
  TempDir dir;
  write_text(dir / "a.md", "old");
  // Milliseconds since the epoch, one hour either side of now, for set_mtime.
  const long long hour_ago = (static_cast<long long>(::time(nullptr)) - 3600) * 1000;
  const long long in_an_hour = (static_cast<long long>(::time(nullptr)) + 3600) * 1000;
  struct File {
    std::string name;
    long long mtime;
    bool removed;
  };
  // removed marks which names the next draft_write in this folder deletes. The cases include
  // another file's temporary (.b.md), which is removed, and one dated after the process started,
  // which is kept.
  const File files[] = {
      {kTemp, hour_ago, true},
      {".b.md.pell-tmp-fedcba9876543210", hour_ago, true},
      {".a.md.pell-tmp-0123456789abcdeF", hour_ago, false},    // not our pattern
      {"a.md.pell-tmp-0123456789abcdef", hour_ago, false},     // not hidden: not ours
      {".c.md.pell-tmp-1111111111111111", in_an_hour, false},  // newer than this process
      {"a.md.tmp-12345", hour_ago, false},                     // older pattern, only beside settings
  };
  for (const auto& f : files) {
    write_text(dir / f.name, "partial");
    vault_test::set_mtime(dir / f.name, f.mtime);
  }
  // The tree never lists a temporary-pattern name, even while the stale ones are still on disk.
  auto tree = vault::vault_tree(dir.path());
  ASSERT_TRUE(tree.ok());
  for (const auto& entry : *tree) EXPECT_FALSE(shell::fs::is_temp_name(entry["name"].get<std::string>()));

  // One write to a.md triggers the cleanup for the whole folder.
  ASSERT_TRUE(vault::draft_write(dir.path(), "a.md", "new", time_of(dir / "a.md")).ok());
  for (const auto& f : files) EXPECT_EQ(fs::exists(dir / f.name), !f.removed) << f.name;
  EXPECT_EQ(read_text(dir / "a.md"), "new");
}

TEST(SafeWrite, OlderSettingsTemporariesAreRemovedBesideTheSettings) {
  test_support::ScopedConfigHome home;
  // lookup finds nothing, and store and clear succeed without keeping anything, so only the
  // settings file is involved.
  class NoSecrets final : public shell::SecretStore {
   public:
    shell::Result<std::optional<std::string>> lookup(const std::string&) override {
      return std::optional<std::string>();
    }
    shell::Result<void> store(const std::string&, const std::string&) override { return {}; }
    shell::Result<void> clear(const std::string&) override { return {}; }
  } secrets;
  config::SettingsStore store(secrets, [] { return shell::paths::config_dir(); });
  const long long hour_ago = (static_cast<long long>(::time(nullptr)) - 3600) * 1000;
  // Only the settings.json name with an all-digit suffix is removed; a non-digit suffix or another
  // file's name stays.
  for (const char* name : {"settings.json.tmp-3141592653", "settings.json.tmp-x1", "other.json.tmp-1"}) {
    write_text(home.app_dir() / name, "{\"half");
    vault_test::set_mtime(home.app_dir() / name, hour_ago);
  }
  ASSERT_TRUE(store.write("a", "1").ok());
  EXPECT_FALSE(fs::exists(home.app_dir() / "settings.json.tmp-3141592653"));
  EXPECT_TRUE(fs::exists(home.app_dir() / "settings.json.tmp-x1"));
  EXPECT_TRUE(fs::exists(home.app_dir() / "other.json.tmp-1"));
}

TEST(SafeWrite, LongNamesUnderALinkedRootGiveTheFileSystemsMessage) {
  TempDir base;
  fs::create_directories(base / "real");
  fs::create_directory_symlink(base / "real", base / "root");
  // 303 bytes, beyond the 255-byte name limit of common Linux file systems.
  const std::string id = std::string(300, 'x') + ".md";
  auto plain = vault::draft_write(base / "real", id, "text", 0);
  auto linked = vault::draft_write(base / "root", id, "text", 0);
  ASSERT_FALSE(plain.ok());
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(plain.error(), "写不了 " + id + "：File name too long");
  // The same text through the link shows the linked root adds nothing to the system's message.
  EXPECT_EQ(linked.error(), plain.error());
  // A title too long for a file name is cut to fit, under a linked root as anywhere.
  auto created = vault::draft_create(base / "root", "", std::string(300, 'y'), "");
  ASSERT_TRUE(created.ok()) << created.error();
  // The 300-byte title is cut to kMaxTitleBytes before ".md" is added, and the file lands in real
  // through the link.
  EXPECT_EQ((*created)["id"], std::string(vault::kMaxTitleBytes, 'y') + ".md");
  EXPECT_TRUE(fs::exists(base / "real" / (std::string(vault::kMaxTitleBytes, 'y') + ".md")));
}

TEST(SafeWrite, TemporaryNamesMatchOnlyOurPattern) {
  struct Case {
    const char* name;
    bool ours;
  };
  // Matches need a leading dot, a non-empty base, ".pell-tmp-" and exactly sixteen lowercase hex
  // digits. The cases reject an empty base, fifteen or seventeen digits, an uppercase digit and a
  // non-hex letter.
  for (Case c : {Case{".a.md.pell-tmp-0123456789abcdef", true}, Case{". .pell-tmp-0000000000000000", true},
                 Case{".pell-tmp-0123456789abcdef", false}, Case{".a.md.pell-tmp-0123456789abcde", false},
                 Case{".a.md.pell-tmp-0123456789abcdefa", false}, Case{"a.md", false},
                 Case{".a.md.pell-tmp-0123456789abcdeg", false}}) {
    EXPECT_EQ(shell::fs::is_temp_name(c.name), c.ours) << c.name;
  }
  // A temporary beside a name at the length limit still fits the folder.
  TempDir dir;
  // 253 bytes; adding a dot, ".pell-tmp-" and sixteen digits would pass 255, so this write
  // succeeding shows the temporary's name still fits.
  std::string longest(250, 'n');
  longest += ".md";
  ASSERT_TRUE(shell::fs::write_file_atomic(dir / longest, "x").ok());
  EXPECT_EQ(read_text(dir / longest), "x");
}
