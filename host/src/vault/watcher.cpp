#include "watcher.hpp"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "paths_rules.hpp"
#include "shell/fs_util.hpp"
#include "shell/log.hpp"
#include "text_io.hpp"
#include "watch_state.hpp"

namespace tarn_editor_lib::vault {

namespace fs = std::filesystem;
using shell::fail;
using shell::format_message;
using shell::Result;

namespace {

constexpr std::uint32_t kMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                                IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

std::optional<fs::path> strip_prefix(const fs::path& path, const fs::path& root) {
  if (root.empty() || !path_within(path, root)) return std::nullopt;
  fs::path rest;
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r) {
    if (r->empty()) break;
    ++p;
  }
  for (; p != path.end(); ++p)
    if (!p->empty()) rest /= *p;
  return rest;
}

bool has_ignored_segment(std::string_view rel) {
  size_t start = 0;
  while (start <= rel.size()) {
    size_t slash = rel.find('/', start);
    if (slash == std::string_view::npos) slash = rel.size();
    if (is_ignored_name(rel.substr(start, slash - start))) return true;
    start = slash + 1;
  }
  return false;
}

}  // namespace

std::optional<std::string> relative_to_root(const fs::path& path, const fs::path& canonical_root, const fs::path& root) {
  auto rest = strip_prefix(path, canonical_root);
  if (!rest) rest = strip_prefix(path, root);
  if (!rest) return std::nullopt;
  std::string text = utf8_lossy(rest->native());
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

std::vector<std::string> change_payload(const std::vector<fs::path>& paths, const fs::path& canonical_root,
                                        const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& path : paths) {
    auto rel = relative_to_root(path, canonical_root, root);
    if (!rel || has_ignored_segment(*rel)) continue;
    out.push_back(std::move(*rel));
  }
  return out;
}

Result<std::unique_ptr<Watcher>> Watcher::start(const fs::path& root, const fs::path& canonical_root, Callback callback) {
  auto w = std::make_unique<Watcher>(Key{});
  w->root_ = root;
  w->canonical_root_ = canonical_root;
  w->callback_ = std::move(callback);
  w->inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (w->inotify_fd_ < 0) return fail(format_message("建不了监听器：{}", {shell::fs::errno_text(errno)}));
  w->wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (w->wake_fd_ < 0) return fail(format_message("建不了监听器：{}", {shell::fs::errno_text(errno)}));
  if (auto added = w->add_tree(canonical_root, true, nullptr); !added) return std::move(added).take_error();
  w->thread_ = std::thread([raw = w.get()] { raw->run(); });
  return w;
}

Watcher::~Watcher() {
  if (thread_.joinable()) {
    std::uint64_t one = 1;
    while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  if (inotify_fd_ >= 0) ::close(inotify_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

Result<void> Watcher::add_tree(const fs::path& dir, bool is_root, std::vector<fs::path>* found) {
  int wd = ::inotify_add_watch(inotify_fd_, dir.c_str(), kMask | (is_root ? 0u : IN_DONT_FOLLOW | IN_ONLYDIR));
  if (wd < 0) {
    int err = errno;
    if (err == ENOSPC) return fail(kWatchLimitMessage);
    // A sub-folder that vanished or cannot be read is simply not watched.
    if (!is_root) return {};
    return fail(format_message("监听不了工作区：{}", {shell::fs::errno_text(err)}));
  }
  dirs_[wd] = dir;
  DIR* handle = ::opendir(dir.c_str());
  if (!handle) return {};
  std::vector<fs::path> subdirs;
  while (dirent* ent = ::readdir(handle)) {
    std::string_view name(ent->d_name);
    if (name == "." || name == ".." || is_ignored_name(name)) continue;
    fs::path child = dir / ent->d_name;
    if (found) found->push_back(child);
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

void Watcher::run() {
  alignas(inotify_event) char buffer[64 * 1024];
  pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  for (;;) {
    int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      shell::log::warn(kLogTarget, format_message("监听线程出错：{}", {shell::fs::errno_text(errno)}));
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    ssize_t got = ::read(inotify_fd_, buffer, sizeof buffer);
    if (got <= 0) continue;
    handle_batch(buffer, static_cast<size_t>(got));
  }
}

void Watcher::handle_batch(const char* data, size_t len) {
  std::vector<fs::path> changed;
  for (size_t off = 0; off + sizeof(inotify_event) <= len;) {
    const auto* ev = reinterpret_cast<const inotify_event*>(data + off);
    off += sizeof(inotify_event) + ev->len;
    // Overflow and watch removal are notices, not changes.
    if (ev->mask & IN_Q_OVERFLOW) continue;
    if (ev->mask & IN_IGNORED) {
      dirs_.erase(ev->wd);
      continue;
    }
    auto it = dirs_.find(ev->wd);
    if (it == dirs_.end()) continue;
    fs::path path = ev->len > 0 && ev->name[0] ? it->second / ev->name : it->second;
    changed.push_back(path);
    if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && ev->len > 0 &&
        !is_ignored_name(ev->name)) {
      // A new or moved-in folder: watch it and report what it already holds.
      if (auto added = add_tree(path, false, &changed); !added)
        shell::log::warn(kLogTarget, added.error());
    }
  }
  auto payload = change_payload(changed, canonical_root_, root_);
  if (!payload.empty()) callback_(std::move(payload));
}

Result<void> vault_watch(const std::string& dir, WatchState& state, shell::EventSink& events) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return fail("工作区目录不存在");
  fs::path root(dir);
  fs::path canonical = fs::canonical(root, ec);
  if (ec) canonical = root;
  auto watcher = Watcher::start(root, canonical, [&events](std::vector<std::string> paths) {
    shell::Json payload = shell::Json::array();
    for (auto& p : paths) payload.push_back(std::move(p));
    events.emit("vault:change", payload);
  });
  if (!watcher) return std::move(watcher).take_error();
  shell::log::info(kLogTarget, format_message("vault_watch 已挂上 {}", {dir}));
  std::shared_ptr<Watcher> previous;
  {
    std::lock_guard lock(state.mutex);
    previous = std::exchange(state.active, std::shared_ptr<Watcher>(std::move(*watcher)));
  }
  // The old watcher's thread is joined outside the lock.
  previous.reset();
  return {};
}

}  // namespace tarn_editor_lib::vault
