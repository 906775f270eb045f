/*
 * Stages a downloaded update beside the running AppImage and swaps it in. create makes a uniquely
 * named hidden file in the target's folder, records the target's permission bits and holds an
 * exclusive flock on it. append writes chunks and counts the size that read_all reads back by
 * offset. install sets the mode, syncs, renames over the target and syncs the folder, and the
 * destructor removes the file unless install got that far. remove_stale_packages deletes leftovers
 * from earlier runs whose lock no process holds.
 */
#include "../updater/package_file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "../fs_util.hpp"

namespace shell::updater {
namespace fs = std::filesystem;

namespace {

std::string os_error() { return std::strerror(errno); }

// The hidden prefix is shared by create and remove_stale_packages; for a target "App.AppImage" it
// is ".App.AppImage.update-".
std::string prefix_for(const fs::path& target) { return "." + target.filename().string() + ".update-"; }

bool stale_name(std::string_view name, std::string_view prefix) {
  // mkostemp replaces exactly six X's, so a leftover is the prefix plus six alphanumeric
  // characters; names that are longer, shorter or use other characters are kept.
  if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) return false;
  for (char c : name.substr(prefix.size()))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

Result<std::unique_ptr<PackageFile>> PackageFile::create(const fs::path& target) {
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0)
    return fail(format_message("找不到正在运行的 AppImage：{}", {target.string()}));
  // The temporary sits in the target's own folder, so the final rename stays on one file system.
  std::string tmpl = (target.parent_path() / (prefix_for(target) + "XXXXXX")).string();
  // mkostemp rewrites the template in place and needs a writable NUL-terminated buffer; afterwards
  // buf.data() holds the real name.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) return fail(format_message("写不了更新文件：{}：{}", {target.parent_path().string(), os_error()}));
  // Held until the file is installed or removed; a crash releases it.
  ::flock(fd, LOCK_EX);
  // Only the 0777 permission bits of the old file are kept, so set-id and sticky bits are dropped.
  return std::unique_ptr<PackageFile>(new PackageFile(fd, buf.data(), target, old.st_mode & 0777));
}

PackageFile::~PackageFile() {
  // The file is unlinked before its descriptor closes, so the lock is still held while the name
  // disappears.
  if (!installed_) ::unlink(path_.c_str());
  if (fd_ >= 0) ::close(fd_);
}

Result<void> PackageFile::append(const char* data, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    // A short write resumes where it stopped, and EINTR retries without advancing.
    ssize_t w = ::write(fd_, data + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return fail(format_message("写不了更新文件：{}：{}", {path_, os_error()}));
    done += static_cast<std::size_t>(w);
  }
  // size_ grows only after the whole chunk is written, so a failed append leaves it at the last
  // complete size that read_all relies on.
  size_ += size;
  return {};
}

Result<std::string> PackageFile::read_all() const {
  std::string out(size_, '\0');
  std::size_t done = 0;
  while (done < size_) {
    // pread at explicit offsets reads from the start, whatever position the appends left the
    // descriptor at.
    ssize_t r = ::pread(fd_, out.data() + done, size_ - done, static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    // A zero read before size_ bytes arrive means the file got shorter on disk.
    if (r <= 0) return fail(format_message("读不了下载的更新包：{}", {r < 0 ? os_error() : "文件变短了"}));
    done += static_cast<std::size_t>(r);
  }
  return out;
}

Result<void> PackageFile::install() {
  // The installed file's own bits: an owner-only AppImage stays owner-only.
  mode_t mode = static_cast<mode_t>(mode_) | S_IRUSR | S_IXUSR;
  // The fsync comes before the rename, so after a crash the target name never points at unflushed
  // data.
  if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0)
    return fail(format_message("写不了更新文件：{}：{}", {path_, os_error()}));
  if (::rename(path_.c_str(), target_.c_str()) != 0)
    return fail(format_message("替换不了旧版本：{}：{}", {target_.string(), os_error()}));
  // Set right after the rename, because the temporary name no longer exists and the destructor
  // must not unlink it.
  installed_ = true;
  // Syncing the folder makes the rename durable; a failure here is ignored because the swap has
  // already happened.
  int dir = ::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

void remove_stale_packages(const fs::path& target) {
  const std::string prefix = prefix_for(target);
  const fs::path folder = target.parent_path();
  std::vector<std::string> names;
  (void)shell::fs::list_dir(folder, [&](std::string_view name) {
    if (stale_name(name, prefix)) names.emplace_back(name);
  });
  for (const auto& name : names) {
    fs::path path = folder / name;
    // O_NOFOLLOW skips symlinks and O_NONBLOCK keeps the open from hanging on a FIFO with a
    // matching name.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // Ours: a regular file of this user that no download holds.
    bool stale =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (stale) ::unlink(path.c_str());
    ::close(fd);
  }
}

}  // namespace shell::updater
