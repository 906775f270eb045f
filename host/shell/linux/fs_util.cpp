#include "../fs_util.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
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

}  // namespace

Result<void> write_file(const std::filesystem::path& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(errno_text(errno));
  auto written = write_fd(fd, data);
  if (::close(fd) != 0 && written.ok()) return fail(errno_text(errno));
  return written;
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view data) {
  std::random_device rd;
  auto tmp = path;
  tmp += ".tmp-" + std::to_string(rd());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(errno_text(errno));
  auto written = write_fd(fd, data);
  if (written.ok() && ::fsync(fd) != 0) written = fail(errno_text(errno));
  if (::close(fd) != 0 && written.ok()) written = fail(errno_text(errno));
  if (written.ok() && ::rename(tmp.c_str(), path.c_str()) != 0) written = fail(errno_text(errno));
  if (!written.ok()) ::unlink(tmp.c_str());
  return written;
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
