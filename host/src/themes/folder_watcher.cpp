/*
 * Watches one folder with inotify on a background thread, using an eventfd as the stop signal.
 * `create` opens both descriptors, and `watch` adds the folder and starts `loop`. The destructor
 * then signals the eventfd, joins the thread and closes both descriptors.
 */
#include "folder_watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "shell/fs_util.hpp"

namespace tarn_editor_lib::themes {

namespace {

// Writes and moves only: reading a theme file (as themes_read does) must not
// look like a change, or every reload would trigger the next one.
constexpr std::uint32_t kMask = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

shell::Result<std::unique_ptr<FolderWatcher>> FolderWatcher::create() {
  int ino = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (ino < 0) return shell::fail(shell::fs::errno_text(errno));
  int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    // errno is saved before `close`, which may overwrite it.
    int err = errno;
    close(ino);
    return shell::fail(shell::fs::errno_text(err));
  }
  return std::unique_ptr<FolderWatcher>(new FolderWatcher(ino, wake));
}

FolderWatcher::~FolderWatcher() {
  if (thread_.joinable()) {
    std::uint64_t one = 1;
    // Any nonzero write to the eventfd wakes the poll; the result is ignored because the join
    // follows regardless.
    ssize_t n = write(wake_fd_, &one, sizeof one);
    (void)n;
    thread_.join();
  }
  if (inotify_fd_ >= 0) close(inotify_fd_);
  if (wake_fd_ >= 0) close(wake_fd_);
}

shell::Result<void> FolderWatcher::watch(const std::filesystem::path& dir, Callback callback) {
  // A second call fails, because the thread is already running.
  if (thread_.joinable()) return shell::fail("already watching");
  if (inotify_add_watch(inotify_fd_, dir.c_str(), kMask | IN_ONLYDIR) < 0) {
    return shell::fail(shell::fs::errno_text(errno));
  }
  callback_ = std::move(callback);
  thread_ = std::thread([this] { loop(); });
  return {};
}

void FolderWatcher::loop() {
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int ready = poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake descriptor is checked first, so a stop request ends the loop even while events are
    // pending.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) {
      if (fds[0].revents) return;  // error or hang-up: the watcher is gone
      continue;
    }
    for (;;) {
      ssize_t n = read(inotify_fd_, buffer, sizeof buffer);
      // The descriptor is non-blocking, so a drained queue returns -1, which ends this inner loop
      // and goes back to poll.
      if (n <= 0) break;
      for (char* p = buffer; p < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        // Each record is the header plus `len` bytes of padded name. Stepping past it before
        // anything else keeps `continue` on the next record.
        p += sizeof(inotify_event) + event->len;
        if (event->mask & IN_Q_OVERFLOW) continue;  // watcher errors are dropped
        // The name is NUL-padded out to `len`; `strnlen` trims that padding.
        std::string name = event->len ? std::string(event->name, strnlen(event->name, event->len)) : std::string();
        if (callback_) callback_(name);
      }
    }
  }
}

}  // namespace tarn_editor_lib::themes
