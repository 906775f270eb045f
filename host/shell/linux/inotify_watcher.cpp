// FileWatcher on inotify: one inotify descriptor per watcher, an eventfd to
// wake the thread for stopping, one poll/read loop.
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "../file_watcher.hpp"
#include "../fs_util.hpp"
#include "../log.hpp"

namespace shell {

namespace stdfs = std::filesystem;

namespace {

constexpr const char* kLogTarget = "shell::watch";

// Writes and moves only: reading a file must not look like a change, or a
// reader reacting to changes would trigger itself.
constexpr std::uint32_t kMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                                IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

// Component-wise: "/a/bc" is not within "/a/b".
bool within(const stdfs::path& path, const stdfs::path& dir) {
  auto p = path.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
    if (d->empty()) break;  // trailing separator
    if (p == path.end() || *p != *d) return false;
  }
  return true;
}

class InotifyWatcher final : public FileWatcher {
 public:
  InotifyWatcher(int inotify_fd, int wake_fd, stdfs::path root, WatchOptions options, Callback callback)
      : inotify_fd_(inotify_fd),
        wake_fd_(wake_fd),
        root_(std::move(root)),
        options_(std::move(options)),
        callback_(std::move(callback)) {}

  ~InotifyWatcher() override {
    if (thread_.joinable()) {
      std::uint64_t one = 1;
      while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
      }
      thread_.join();
    }
    ::close(inotify_fd_);
    ::close(wake_fd_);
  }

  Result<void> start() {
    if (auto added = add_tree(root_, true, nullptr); !added) return added;
    thread_ = std::thread([this] { run(); });
    return {};
  }

 private:
  bool recursive() const { return options_.depth == WatchDepth::Recursive; }
  bool skipped(std::string_view name) const { return options_.skip && options_.skip(name); }

  // Adds watches for `dir` and (recursive) the folders below it; `found`
  // collects what is inside.
  Result<void> add_tree(const stdfs::path& dir, bool is_root, std::vector<WatchEvent>* found) {
    std::uint32_t mask = kMask | IN_ONLYDIR | (is_root ? 0u : IN_DONT_FOLLOW);
    int wd = ::inotify_add_watch(inotify_fd_, dir.c_str(), mask);
    if (wd < 0) {
      int err = errno;
      if (err == ENOSPC) return fail(kWatchLimitReached);
      // A sub-folder that vanished or cannot be read is simply not watched.
      if (!is_root) return {};
      return fail(fs::errno_text(err));
    }
    dirs_[wd] = dir;
    if (is_root) root_wd_ = wd;
    if (!recursive()) return {};
    DIR* handle = ::opendir(dir.c_str());
    if (!handle) return {};
    std::vector<stdfs::path> subdirs;
    while (dirent* ent = ::readdir(handle)) {
      std::string_view name(ent->d_name);
      if (name == "." || name == ".." || skipped(name)) continue;
      stdfs::path child = dir / ent->d_name;
      if (found) found->push_back({WatchEventKind::Changed, child});
      bool is_dir = ent->d_type == DT_DIR;
      if (ent->d_type == DT_UNKNOWN) {
        struct stat st {};
        is_dir = ::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      }
      // Linked folders are not followed: links can loop back up the tree.
      if (is_dir) subdirs.push_back(std::move(child));
    }
    ::closedir(handle);
    for (const auto& sub : subdirs)
      if (auto added = add_tree(sub, false, found); !added) return added;
    return {};
  }

  // A folder moved out of the tree keeps its inotify watches (they follow the
  // inode); drop them so changes out there are not reported as ours.
  void drop_tree(const stdfs::path& dir) {
    for (auto it = dirs_.begin(); it != dirs_.end();) {
      if (it->first != root_wd_ && within(it->second, dir)) {
        ::inotify_rm_watch(inotify_fd_, it->first);
        it = dirs_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void run() {
    alignas(inotify_event) char buffer[64 * 1024];
    pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    for (;;) {
      int ready = ::poll(fds, 2, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        log::warn(kLogTarget, "poll: " + fs::errno_text(errno));
        return;
      }
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) {
        if (fds[0].revents) return;  // error or hang-up: the descriptor is unusable
        continue;
      }
      ssize_t got = ::read(inotify_fd_, buffer, sizeof buffer);
      if (got <= 0) continue;
      if (!handle_batch(buffer, static_cast<size_t>(got))) return;
    }
  }

  // False once the root is gone.
  bool handle_batch(const char* data, size_t len) {
    std::vector<WatchEvent> batch;
    bool gone = false;
    for (size_t off = 0; off + sizeof(inotify_event) <= len && !gone;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(data + off);
      off += sizeof(inotify_event) + ev->len;
      // Overflow and watch removal are notices, not changes.
      if (ev->mask & IN_Q_OVERFLOW) continue;
      if (ev->mask & IN_IGNORED) {
        if (ev->wd == root_wd_)
          gone = true;
        else
          dirs_.erase(ev->wd);
        continue;
      }
      auto it = dirs_.find(ev->wd);
      if (it == dirs_.end()) continue;
      if (ev->wd == root_wd_ && (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))) {
        gone = true;
        continue;
      }
      // A sub-folder's own deletion or move is reported by its parent.
      if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) continue;
      std::string_view name = ev->len > 0 ? std::string_view(ev->name, ::strnlen(ev->name, ev->len)) : "";
      stdfs::path path = name.empty() ? it->second : it->second / name;
      batch.push_back({WatchEventKind::Changed, path});
      if (!recursive() || !(ev->mask & IN_ISDIR) || name.empty() || skipped(name)) continue;
      if (ev->mask & IN_MOVED_FROM) drop_tree(path);
      if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
        // A new or moved-in folder: watch it and report what it already holds.
        if (auto added = add_tree(path, false, &batch); !added) log::warn(kLogTarget, added.error());
      }
    }
    if (gone) batch.push_back({WatchEventKind::RootGone, root_});
    if (!batch.empty()) callback_(std::move(batch));
    return !gone;
  }

  int inotify_fd_;
  int wake_fd_;
  stdfs::path root_;
  WatchOptions options_;
  Callback callback_;
  int root_wd_ = -1;
  std::unordered_map<int, stdfs::path> dirs_;  // touched by start() and then only by the thread
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<FileWatcher>> watch_folder(const stdfs::path& dir, const WatchOptions& options,
                                                  FileWatcher::Callback callback) {
  int ino = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (ino < 0) return fail(fs::errno_text(errno));
  int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    int err = errno;
    ::close(ino);
    return fail(fs::errno_text(err));
  }
  auto watcher = std::make_unique<InotifyWatcher>(ino, wake, dir, options, std::move(callback));
  if (auto started = watcher->start(); !started) return std::move(started).take_error();
  return std::unique_ptr<FileWatcher>(std::move(watcher));
}

}  // namespace shell
