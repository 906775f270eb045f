/*
 * Linux file helpers that report failures as the system's error text: whole-file reads that refuse
 * anything but regular files, metadata, removal, folder listing and atomic replacement.
 * write_file_atomic resolves links to the real target, checks that it may be replaced and sweeps
 * leftover temporaries from its folder once per process. It then writes a TempFile and commits it
 * with the old permission bits and owner. Temporaries are recognised by is_temp_name or, when
 * legacy cleaning is asked for, by the target name plus ".tmp-" and one to ten digits. Only
 * regular files older than this process's start are removed.
 */
#include "../fs_util.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <system_error>

#include "../temp_file.hpp"

namespace shell::fs {

std::string errno_text(int err) { return std::generic_category().message(err); }

Error errno_error(int err) {
  // Only EEXIST and ENOENT get their own codes, so callers can tell "already there" from
  // "missing"; every other error is Failed.
  ErrorCode code = err == EEXIST ? ErrorCode::Exists : err == ENOENT ? ErrorCode::NotFound : ErrorCode::Failed;
  return fail(code, errno_text(err));
}

Result<std::string> read_file(const std::filesystem::path& path) {
  // O_NONBLOCK: a named pipe must not block the caller; only regular files are read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errno_text(errno));
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // If fstat itself failed, st is still zeroed, S_ISDIR is false and the error becomes EINVAL.
    int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return fail(errno_text(err));
  }
  // Reserving avoids regrowth; the loop still reads to end of file, so a file that grew meanwhile
  // is read whole.
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(errno_text(err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

namespace {

// The coarse clock is the one file times come from, so a file this process
// writes is never older than this.
const struct timespec kProcessStart = [] {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}();

bool older_than_process(const struct stat& st) {
  // Seconds first, nanoseconds only on a tie; a file stamped exactly at the start time is not
  // older and is kept.
  if (st.st_mtim.tv_sec != kProcessStart.tv_sec) return st.st_mtim.tv_sec < kProcessStart.tv_sec;
  return st.st_mtim.tv_nsec < kProcessStart.tv_nsec;
}

// Example: for target "a.json", "a.json.tmp-12345" matches; "a.json.tmp-", "a.json.tmp-12a" and
// eleven digits do not.
bool is_legacy_temp(std::string_view name, std::string_view target) {
  if (!name.starts_with(target)) return false;
  std::string_view rest = name.substr(target.size());
  if (!rest.starts_with(".tmp-")) return false;
  rest.remove_prefix(5);
  if (rest.empty() || rest.size() > 10) return false;
  for (char c : rest)
    if (c < '0' || c > '9') return false;
  return true;
}

// Removes temporaries that a crashed earlier process left in `dir`; each
// folder is looked at once per process.
void clean_stale(const std::filesystem::path& dir, std::string_view target, bool legacy) {
  static std::mutex mutex;
  static std::set<std::string> cleaned;
  {
    std::lock_guard lock(mutex);
    // The key adds a newline and the target for legacy sweeps, because that pattern depends on the
    // target name; insert fails on a key already seen, so racing threads sweep once.
    if (!cleaned.insert(dir.string() + (legacy ? "\n" + std::string(target) : std::string())).second) return;
  }
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  // fdopendir takes over dfd, so closedir closes it; until then dfd serves fstatat and unlinkat
  // relative to the folder.
  DIR* handle = ::fdopendir(dfd);
  if (!handle) {
    ::close(dfd);
    return;
  }
  while (dirent* ent = ::readdir(handle)) {
    std::string_view name(ent->d_name);
    if (!is_temp_name(name) && !(legacy && is_legacy_temp(name, target))) continue;
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW: a link named like a temporary fails S_ISREG, so its target is never
    // deleted.
    if (::fstatat(dfd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) && older_than_process(st)) ::unlinkat(dfd, ent->d_name, 0);
  }
  ::closedir(handle);
}

// The final target of a chain of symbolic links (the path itself when it is
// not a link).
Result<std::filesystem::path> follow_links(std::filesystem::path path) {
  for (int hops = 0;; ++hops) {
    struct stat st {};
    // A missing path also returns as is, so a link to a file that does not exist yet resolves to
    // that name and the file can be created.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // 40 hops is the cap, answered with ELOOP.
    if (hops == 40) return fail(errno_text(ELOOP));
    std::string target(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return fail(errno_text(errno));
    target.resize(static_cast<size_t>(n));
    std::filesystem::path next(target);
    // Relative link text is resolved against the link's own folder.
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
}

}  // namespace

bool is_temp_name(std::string_view name) { return is_temp_of(name, {}, kWriteTemp); }

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view data, const WriteOptions& options) {
  auto followed = follow_links(path);
  if (!followed) return std::move(followed).take_error();
  const std::filesystem::path& target = *followed;
  struct stat old {};
  // ENOENT means a new file; any other lstat error stops the write.
  bool exists = ::lstat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return fail(errno_text(errno));
  if (exists) {
    if (!options.replace) return errno_error(EEXIST);
    if (S_ISDIR(old.st_mode)) return fail(errno_text(EISDIR));
    // Named pipes, sockets, devices: opening one could block or reach a device.
    if (!S_ISREG(old.st_mode)) return fail("这不是普通文件");
    // A file the user made read-only stays unwritable, as with an in-place write.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return fail(errno_text(errno));
  }
  std::filesystem::path dir = target.parent_path();
  // A bare file name has an empty parent; "." makes the sweep use the working folder.
  if (dir.empty()) dir = ".";
  std::string target_name = target.filename().string();
  clean_stale(dir, target_name, options.clean_legacy);

  auto temp = TempFile::create(target);
  if (!temp) return std::move(temp).take_error();
  if (auto written = temp->write(data); !written) return written;
  CommitOptions commit;
  commit.replace = options.replace;
  if (exists) {
    // Permission bits and owner carry over because the new file replaces the old one instead of
    // being written into it.
    commit.mode = old.st_mode & 07777;
    commit.keep_owner = true;
  }
  return temp->commit(commit);
}

Result<void> read_file_into(const std::filesystem::path& path, std::string& out) {
  out.clear();
  // O_NONBLOCK: opening a named pipe must not wait for a writer (the window
  // would freeze); only regular files are read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errno_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return fail(errno_text(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(errno_text(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  }
  // A file whose stat size is 0 still gets the one spare byte.
  size_t expected = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  // One spare byte lets the final read see end of file without growing.
  out.resize(expected + 1);
  size_t filled = 0;
  for (;;) {
    // The buffer filled, so the file is larger than stat said: grow to twice plus 4096. Example:
    // expected 100, buffer 101; if 101 bytes arrive it grows to 4298.
    if (filled == out.size()) out.resize(out.size() * 2 + 4096);
    ssize_t got = ::read(fd, out.data() + filled, out.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      // Cleared on error so callers never see partial contents.
      out.clear();
      return fail(errno_text(err));
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  ::close(fd);
  out.resize(filled);
  return {};
}

namespace {

FileInfo info_of(const struct stat& st) {
  FileInfo info;
  info.is_dir = S_ISDIR(st.st_mode);
  info.is_regular = S_ISREG(st.st_mode);
  info.mode = st.st_mode & 07777;
  info.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  // Example: 12 s and 345678901 ns give 12345 ms; negative sizes are reported as 0.
  info.mtime_ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  return info;
}

}  // namespace

Result<FileInfo> stat_path(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(errno_text(errno));
  return info_of(st);
}

// Unlike stat_path, describes a link itself rather than what it points to.
Result<FileInfo> lstat_path(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(errno_text(errno));
  return info_of(st);
}

Result<void> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return fail(errno_text(errno));
  return {};
}

Result<void> list_dir(const std::filesystem::path& dir, const std::function<void(std::string_view name)>& visit) {
  DIR* handle = ::opendir(dir.c_str());
  if (!handle) return fail(errno_text(errno));
  while (dirent* ent = ::readdir(handle)) {
    std::string_view name(ent->d_name);
    if (name == "." || name == "..") continue;
    // The view is valid only during the call, since the next readdir may reuse the entry.
    visit(name);
  }
  ::closedir(handle);
  return {};
}

}  // namespace shell::fs
