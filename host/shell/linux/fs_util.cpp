#include "fs_util.hpp"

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

}  // namespace shell::fs
