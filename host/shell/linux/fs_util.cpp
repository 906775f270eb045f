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
#include <random>
#include <set>
#include <system_error>

namespace shell::fs {

std::string errno_text(int err) { return std::generic_category().message(err); }

Result<std::string> read_file(const std::filesystem::path& path) {
  // O_NONBLOCK: a named pipe must not block the caller; only regular files are read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errno_text(errno));
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return fail(errno_text(err));
  }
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

Result<void> write_fd(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

constexpr std::string_view kTempMark = ".pell-tmp-";
constexpr size_t kTempHex = 16;
constexpr size_t kTempNameKeep = 200;  // bytes of the target's name kept in the temporary's

// The coarse clock is the one file times come from, so a file this process
// writes is never older than this.
const struct timespec kProcessStart = [] {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}();

bool older_than_process(const struct stat& st) {
  if (st.st_mtim.tv_sec != kProcessStart.tv_sec) return st.st_mtim.tv_sec < kProcessStart.tv_sec;
  return st.st_mtim.tv_nsec < kProcessStart.tv_nsec;
}

bool is_hex(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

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

std::string temp_name(std::string_view target) {
  std::string keep(target.substr(0, std::min(target.size(), kTempNameKeep)));
  // Do not cut a UTF-8 sequence in half.
  if (keep.size() < target.size())
    while (!keep.empty() && (static_cast<unsigned char>(keep.back()) & 0xC0) == 0x80) keep.pop_back();
  if (keep.size() < target.size() && !keep.empty() && static_cast<unsigned char>(keep.back()) >= 0xC0) keep.pop_back();
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char* hex = "0123456789abcdef";
  std::uint64_t bits = random();
  std::string out = "." + keep + std::string(kTempMark);
  for (size_t i = 0; i < kTempHex; ++i, bits >>= 4) out.push_back(hex[bits & 15]);
  return out;
}

// Removes temporaries that a crashed earlier process left in `dir`; each
// folder is looked at once per process.
void clean_stale(const std::filesystem::path& dir, std::string_view target, bool legacy) {
  static std::mutex mutex;
  static std::set<std::string> cleaned;
  {
    std::lock_guard lock(mutex);
    if (!cleaned.insert(dir.string() + (legacy ? "\n" + std::string(target) : std::string())).second) return;
  }
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  DIR* handle = ::fdopendir(dfd);
  if (!handle) {
    ::close(dfd);
    return;
  }
  while (dirent* ent = ::readdir(handle)) {
    std::string_view name(ent->d_name);
    if (!is_temp_name(name) && !(legacy && is_legacy_temp(name, target))) continue;
    struct stat st {};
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
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (hops == 40) return fail(errno_text(ELOOP));
    std::string target(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return fail(errno_text(errno));
    target.resize(static_cast<size_t>(n));
    std::filesystem::path next(target);
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
}

void sync_dir(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Moves `from` to `to`; without `replace` an existing `to` is an error, also
// one that appears meanwhile.
int move_into_place(const std::filesystem::path& from, const std::filesystem::path& to, bool replace) {
  if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link fails when the name is taken.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

bool is_temp_name(std::string_view name) {
  const size_t tail = kTempMark.size() + kTempHex;
  if (name.size() < 2 + tail || name.front() != '.') return false;
  std::string_view end = name.substr(name.size() - tail);
  return end.starts_with(kTempMark) && is_hex(end.substr(kTempMark.size()));
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view data, const WriteOptions& options) {
  auto followed = follow_links(path);
  if (!followed) return std::move(followed).take_error();
  const std::filesystem::path& target = *followed;
  struct stat old {};
  bool exists = ::lstat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return fail(errno_text(errno));
  if (exists) {
    if (!options.replace) return fail(errno_text(EEXIST));
    if (S_ISDIR(old.st_mode)) return fail(errno_text(EISDIR));
    // Named pipes, sockets, devices: opening one could block or reach a device.
    if (!S_ISREG(old.st_mode)) return fail("这不是普通文件");
    // A file the user made read-only stays unwritable, as with an in-place write.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return fail(errno_text(errno));
  }
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string target_name = target.filename().string();
  clean_stale(dir, target_name, options.clean_legacy);

  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
    temp = dir / temp_name(target_name);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return fail(errno_text(errno));
  }
  if (fd < 0) return fail(errno_text(EEXIST));
  Result<void> written;
  if (exists) {
    // Owner first: changing it clears set-id bits, which the mode then restores.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) (void)::fchown(fd, old.st_uid, old.st_gid);
    if (::fchmod(fd, old.st_mode & 07777) != 0) written = fail(errno_text(errno));
  }
  if (written.ok()) written = write_fd(fd, data);
  if (written.ok() && ::fsync(fd) != 0) written = fail(errno_text(errno));
  if (::close(fd) != 0 && written.ok()) written = fail(errno_text(errno));
  if (written.ok()) {
    if (int err = move_into_place(temp, target, options.replace)) written = fail(errno_text(err));
  }
  if (!written.ok()) {
    ::unlink(temp.c_str());
    return written;
  }
  sync_dir(dir);
  return {};
}

Result<void> write_file(const std::filesystem::path& path, std::string_view data) {
  return write_file_atomic(path, data);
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
  size_t expected = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  // One spare byte lets the final read see end of file without growing.
  out.resize(expected + 1);
  size_t filled = 0;
  for (;;) {
    if (filled == out.size()) out.resize(out.size() * 2 + 4096);
    ssize_t got = ::read(fd, out.data() + filled, out.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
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
  info.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  info.mtime_ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  return info;
}

}  // namespace

Result<FileInfo> stat_path(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(errno_text(errno));
  return info_of(st);
}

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
    visit(name);
  }
  ::closedir(handle);
  return {};
}

}  // namespace shell::fs
