/*
 * Tests vault_watch, which watches a workspace's folders and reports through a shell::EventSink.
 * It sends "vault:change" with an array of root-relative paths, and "vault:gone" with the root
 * path when the root itself is moved or deleted. RecordingEvents collects both under a mutex and
 * wakes waiting tests through a condition variable, because the events arrive on another thread. A
 * new vault_watch call on the same WatchState stops the old watcher, a failed call keeps it, and
 * clear() stops it. change_payload, the path filter on its own, is tested last.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "shell/bridge.hpp"
#include "support/temp_dir.hpp"
#include "vault/watch_state.hpp"
#include "vault/watcher.hpp"
#include "vault_test_util.hpp"

namespace fs = std::filesystem;
using namespace tarn_editor_lib::vault;
using namespace std::chrono_literals;
using shell::Json;
using test_support::TempDir;
using test_support::write_text;

namespace {

class RecordingEvents final : public shell::EventSink {
 public:
  // Runs on the watcher's thread; the lock guards the vectors that the test thread reads.
  void emit(const std::string& event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    if (event == "vault:gone") {
      EXPECT_TRUE(payload.is_string());
      gone_.push_back(payload.get<std::string>());
      // Resetting the counter makes changes_after_gone count only the events that follow the
      // latest gone report.
      after_gone_ = 0;
    } else {
      // Any other event name fails the test.
      EXPECT_EQ(event, "vault:change");
      EXPECT_TRUE(payload.is_array());
      for (const auto& p : payload) paths_.push_back(p.get<std::string>());
      ++after_gone_;
    }
    // notify_all wakes every waiter after each event, and each waiter rechecks its own predicate.
    cv_.notify_all();
  }
  bool wait_for_gone(std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    // With a predicate, wait_for returns false on timeout, so a missing event fails the check
    // instead of hanging the test.
    return cv_.wait_for(lock, limit, [&] { return !gone_.empty(); });
  }
  std::vector<std::string> gone() {
    std::lock_guard lock(mutex_);
    return gone_;
  }
  // Change events since the last "vault:gone".
  int changes_after_gone() {
    std::lock_guard lock(mutex_);
    return after_gone_;
  }
  // Waits until `path` has been reported.
  bool wait_for(const std::string& path, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    // The search covers every path recorded so far, so a report that came earlier also satisfies
    // the wait.
    return cv_.wait_for(lock, limit, [&] { return std::find(paths_.begin(), paths_.end(), path) != paths_.end(); });
  }
  std::vector<std::string> paths() {
    std::lock_guard lock(mutex_);
    return paths_;
  }
  // Clears only the change paths; the gone list and the counter stay as they are.
  void clear() {
    std::lock_guard lock(mutex_);
    paths_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> paths_;
  std::vector<std::string> gone_;
  int after_gone_ = 0;
};

// A plain prefix match, so "from-a" also matches "from-a.md", and ".git" matches any path under
// it.
bool any_starts_with(const std::vector<std::string>& paths, const std::string& prefix) {
  for (const auto& p : paths)
    if (p.starts_with(prefix)) return true;
  return false;
}

// Declared so the watcher stops first, before the folders and the sink go.
struct VaultWatch : ::testing::Test {
  RecordingEvents events;
  TempDir a, b;
  // Declared last, so it is destroyed first, since members go in reverse declaration order.
  WatchState state;
};

}  // namespace

TEST_F(VaultWatch, OutsideSaveNamesThePath) {
  write_text(a / "notes/today.md", "v1");
  ASSERT_TRUE(vault_watch(a.str(), state, events).ok());
  write_text(a / "notes/today.md", "v2");
  EXPECT_TRUE(events.wait_for("notes/today.md"));
}

TEST_F(VaultWatch, NewFoldersAreWatchedAsTheyAppear) {
  ASSERT_TRUE(vault_watch(a.str(), state, events).ok());
  // The folders are created after the watch started. The second write checks that the new folder
  // is still watched after its first report.
  fs::create_directories(a / "fresh/inner");
  write_text(a / "fresh/inner/x.md", "x");
  EXPECT_TRUE(events.wait_for("fresh/inner/x.md"));
  events.clear();
  write_text(a / "fresh/inner/x.md", "changed later");
  EXPECT_TRUE(events.wait_for("fresh/inner/x.md"));
}

TEST_F(VaultWatch, IgnoredFoldersStaySilent) {
  write_text(a / ".git/HEAD", "ref");
  write_text(a / "sub/node_modules/pkg/index.js", "x");
  ASSERT_TRUE(vault_watch(a.str(), state, events).ok());
  write_text(a / ".git/HEAD", "ref2");
  write_text(a / ".git/objects/ab/cdef", "obj");
  write_text(a / "sub/node_modules/pkg/index.js", "y");
  write_text(a / "sub/.DS_Store", "y");
  // The sentinel is written last, and the test treats its report as the point by which any report
  // of the ignored writes would already have arrived.
  write_text(a / "sentinel.md", "s");
  ASSERT_TRUE(events.wait_for("sentinel.md"));
  auto seen = events.paths();
  EXPECT_FALSE(any_starts_with(seen, ".git")) << ::testing::PrintToString(seen);
  EXPECT_FALSE(any_starts_with(seen, "sub/node_modules")) << ::testing::PrintToString(seen);
  EXPECT_FALSE(any_starts_with(seen, "sub/.DS_Store")) << ::testing::PrintToString(seen);
}

TEST_F(VaultWatch, RootChangeIsTheEmptyPath) {
  ASSERT_TRUE(vault_watch(a.str(), state, events).ok());
  // Changing the root folder's own time is reported as the empty path.
  vault_test::set_mtime(a.path(), 1'600'000'000'000);
  EXPECT_TRUE(events.wait_for(""));
}

TEST_F(VaultWatch, SwitchingWorkspacesStopsTheOldOne) {
  ASSERT_TRUE(vault_watch(a.str(), state, events).ok());
  ASSERT_TRUE(vault_watch(b.str(), state, events).ok());
  write_text(a / "from-a.md", "a");
  // Both folders change, but only b should be watched after the second call.
  write_text(b / "from-b.md", "b");
  ASSERT_TRUE(events.wait_for("from-b.md"));
  // Give a stray event from A time to arrive, then look.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(any_starts_with(events.paths(), "from-a")) << ::testing::PrintToString(events.paths());
}

TEST_F(VaultWatch, FailedCallKeepsTheWatcher) {
  write_text(b / "file.md", "x");
  ASSERT_TRUE(vault_watch(a.str(), state, events).ok());
  // A regular file and a missing path both fail, and the watcher on a goes on reporting.
  for (auto bad : {b / "file.md", b / "missing"}) {
    auto r = vault_watch(bad.string(), state, events);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "工作区目录不存在");
  }
  write_text(a / "still.md", "x");
  EXPECT_TRUE(events.wait_for("still.md"));
}

TEST_F(VaultWatch, LinkedRootReportsRelativePaths) {
  fs::create_symlink(a.path(), b / "link");
  // The link is the root that is given, yet a change made in the real folder a is still reported
  // as a plain relative path.
  ASSERT_TRUE(vault_watch((b / "link").string(), state, events).ok());
  write_text(a / "via-link.md", "x");
  EXPECT_TRUE(events.wait_for("via-link.md"));
}

TEST_F(VaultWatch, FolderMovedOutGoesQuiet) {
  write_text(a / "sub/inner/keep.md", "k");
  ASSERT_TRUE(vault_watch(a.str(), state, events).ok());
  // Moving sub out of the root reports "sub", and after that neither sub nor its inner folder may
  // report anything.
  fs::rename(a / "sub", b / "sub");
  ASSERT_TRUE(events.wait_for("sub"));
  // Written after the move, before the sentinel: reported first if at all.
  write_text(b / "sub/outside.md", "x");
  write_text(b / "sub/inner/deeper.md", "x");
  write_text(a / "sentinel.md", "s");
  ASSERT_TRUE(events.wait_for("sentinel.md"));
  auto seen = events.paths();
  EXPECT_FALSE(any_starts_with(seen, "sub/")) << ::testing::PrintToString(seen);
}

TEST_F(VaultWatch, FolderRenamedInsideIsWatchedUnderItsNewName) {
  write_text(a / "old/inner/x.md", "x");
  ASSERT_TRUE(vault_watch(a.str(), state, events).ok());
  // The rename reports the new name. Later writes under inner appear under new/ and never under
  // old/.
  fs::rename(a / "old", a / "new");
  ASSERT_TRUE(events.wait_for("new"));
  write_text(a / "new/inner/y.md", "y");
  ASSERT_TRUE(events.wait_for("new/inner/y.md"));
  EXPECT_FALSE(any_starts_with(events.paths(), "old/")) << ::testing::PrintToString(events.paths());
}

TEST_F(VaultWatch, RootMovedAwayIsReportedGone) {
  fs::create_directories(a / "ws/sub");
  std::string root = (a / "ws").string();
  ASSERT_TRUE(vault_watch(root, state, events).ok());
  // Moving the root itself must produce exactly one gone report carrying the path as it was given.
  fs::rename(a / "ws", b / "ws");
  ASSERT_TRUE(events.wait_for_gone());
  EXPECT_EQ(events.gone(), std::vector<std::string>{root});
  write_text(b / "ws/after.md", "x");
  write_text(b / "ws/sub/after.md", "x");
  // Stopping joins the watcher's thread; nothing may have been reported since.
  state.clear();
  EXPECT_EQ(events.changes_after_gone(), 0) << ::testing::PrintToString(events.paths());
}

TEST_F(VaultWatch, RootDeletedIsReportedGone) {
  write_text(a / "ws/sub/x.md", "x");
  std::string root = (a / "ws").string();
  ASSERT_TRUE(vault_watch(root, state, events).ok());
  // Deleting the whole root produces a gone report with the same path.
  fs::remove_all(a / "ws");
  ASSERT_TRUE(events.wait_for_gone());
  EXPECT_EQ(events.gone(), std::vector<std::string>{root});
}

TEST(VaultWatchPayload, RelativePathsAndFilters) {
  // canon is the resolved root and given is the path the caller passed; events may name either
  // form.
  fs::path canon("/real/ws"), given("/link/ws");
  std::vector<fs::path> paths = {"/real/ws/a/b.md",      "/link/ws/c.md",       "/real/ws",
                                 "/elsewhere/x.md",      "/real/ws/.git/index", "/real/ws/d/node_modules",
                                 "/real/ws/bad\xFFname", "/real/wsx/y.md",      "/real/ws/Thumbs.db/no"};
  // Paths under either root become relative, and the root itself becomes the empty path. Outside
  // paths, /real/wsx that only shares a prefix, and any path with an ignored name at some depth
  // are dropped. The invalid byte is replaced by U+FFFD.
  EXPECT_EQ(change_payload(paths, canon, given),
            (std::vector<std::string>{"a/b.md", "c.md", "", "bad\xEF\xBF\xBDname"}));
}
