#pragma once
// Folder watching. The product asks for the changes below a folder; the
// platform backend (inotify on Linux) reports them in batches on its own
// thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "result.hpp"

namespace shell {

enum class WatchDepth {
  Flat,       // the folder's own entries
  Recursive,  // every folder below it as well, including folders that appear later
};

enum class WatchEventKind {
  // An entry was created, written, removed, renamed or had its attributes
  // changed (the folder itself when the path is the watched folder).
  Changed,
  // The watched folder was deleted or moved away. It is the last event: the
  // watcher reports nothing after it.
  RootGone,
};

struct WatchEvent {
  WatchEventKind kind = WatchEventKind::Changed;
  // Absolute, below the folder as it was given to watch_folder.
  std::filesystem::path path;
};

struct WatchOptions {
  WatchDepth depth = WatchDepth::Flat;
  // Recursive only: entries with these names are not descended into, and
  // not listed when a new folder's content is reported.
  std::function<bool(std::string_view name)> skip;
};

// The error of watch_folder when the system's watch quota is used up (the
// caller can then say how to raise it).
inline constexpr const char* kWatchLimitReached = "watch limit reached";

class FileWatcher {
 public:
  // Runs on the watcher's thread with each non-empty batch, in order. A
  // folder that appears under a recursive watch is reported together with
  // what it already holds, so files made before its watch took hold are not
  // missed. Folders moved out of the tree go quiet.
  using Callback = std::function<void(std::vector<WatchEvent>)>;

  virtual ~FileWatcher() = default;
  // Destroying the watcher stops it: once the destructor returns the
  // callback is not running and never runs again.
};

// Starts watching `dir` (followed if it is a symbolic link; links below it
// are not followed). Errors: kWatchLimitReached, or the system's text.
Result<std::unique_ptr<FileWatcher>> watch_folder(const std::filesystem::path& dir, const WatchOptions& options,
                                                  FileWatcher::Callback callback);

// The one watcher of something (the workspace, the themes folder): installing
// another stops the earlier one. A watcher stops by joining its thread, which
// may be delivering an event that waits for this lock, so it stops outside it.
class WatcherSlot {
 public:
  void install(std::unique_ptr<FileWatcher> watcher) {
    std::unique_ptr<FileWatcher> previous;
    {
      std::lock_guard lock(mutex_);
      previous = std::exchange(watcher_, std::move(watcher));
    }
  }
  void clear() { install(nullptr); }
  bool installed() const {
    std::lock_guard lock(mutex_);
    return watcher_ != nullptr;
  }

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<FileWatcher> watcher_;
};

}  // namespace shell
