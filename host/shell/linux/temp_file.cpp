/*
 * Writes a file under a random hidden name beside its destination and then moves it into place.
 * TempFile::create opens the file exclusively and can hold an flock on it. write appends and
 * tracks the size that read_all reads back. commit can copy the destination's owner, sets the
 * mode, syncs, moves the file and syncs the folder. A TempFile that is never committed unlinks its
 * file on destruction or move-assignment. is_temp_of recognizes the names random_name produces,
 * and remove_unheld_temps deletes those whose lock no process holds.
 */
#include "../temp_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <random>
#include <utility>
#include <vector>

#include "../fs_util.hpp"

namespace shell::fs {
namespace {

constexpr std::size_t kNameKeep = 200;  // bytes of the destination's name kept in the temporary's

// The destination's name cut to kNameKeep bytes without splitting a UTF-8 sequence.
std::string kept_name(std::string_view target) {
  // For example, a 250-byte name keeps its first 200 bytes, and a shorter name is returned whole.
  std::string keep(target.substr(0, std::min(target.size(), kNameKeep)));
  if (keep.size() < target.size()) {
    while (!keep.empty() && (static_cast<unsigned char>(keep.back()) & 0xC0) == 0x80) keep.pop_back();
    if (!keep.empty() && static_cast<unsigned char>(keep.back()) >= 0xC0) keep.pop_back();
  }
  return keep;
}

std::string random_name(std::string_view target, const TempName& kind) {
  // Each thread has its own generator, seeded once from random_device, so concurrent callers need
  // no lock.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char* hex = "0123456789abcdef";
  std::string out = "." + kept_name(target) + std::string(kind.marker);
  std::uint64_t bits = random();
  // Each 64-bit draw yields 16 hex digits, four bits at a time, and a fresh draw comes every 16th
  // digit; with random_chars of 20, two draws are used.
  for (std::size_t i = 0; i < kind.random_chars; ++i, bits >>= 4) {
    if (i > 0 && i % 16 == 0) bits = random();
    out.push_back(hex[bits & 15]);
  }
  return out;
}

bool random_part(std::string_view text, const TempName& kind) {
  if (text.size() != kind.random_chars) return false;
  return std::all_of(text.begin(), text.end(), [&](char c) {
    bool lower_hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    // With alnum_suffix, any ASCII letter or digit is also accepted, so names that random_name did
    // not produce can match too.
    return lower_hex || (kind.alnum_suffix && std::isalnum(static_cast<unsigned char>(c)));
  });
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
  // RENAME_NOREPLACE makes the existence check and the move one step, so a file that appears in
  // between is not overwritten.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL or ENOSYS means the flag or the call is unsupported; any other error is real and is
  // returned.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link fails when the name is taken.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

bool is_temp_of(std::string_view name, std::string_view target, const TempName& kind) {
  const std::size_t tail = kind.marker.size() + kind.random_chars;
  if (target.empty()) {
    // Without a target, any hidden name ending in the marker plus a random part matches; the two
    // extra bytes are the dot and at least one name character.
    if (name.size() < 2 + tail || name.front() != '.') return false;
    std::string_view end = name.substr(name.size() - tail);
    return end.starts_with(kind.marker) && random_part(end.substr(kind.marker.size()), kind);
  }
  std::string prefix = "." + kept_name(target) + std::string(kind.marker);
  return name.size() == prefix.size() + kind.random_chars && name.starts_with(prefix) &&
         random_part(name.substr(prefix.size()), kind);
}

Result<TempFile> TempFile::create(const std::filesystem::path& destination, const TempOptions& options) {
  std::filesystem::path dir = destination.parent_path();
  if (dir.empty()) dir = ".";
  const std::string name = destination.filename().string();
  const mode_t mode = options.owner_only ? 0600 : 0666;
  // Only EEXIST moves on to a new random name, and eight collisions in a row are reported as
  // EEXIST.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::filesystem::path path = dir / random_name(name, options.name);
    // O_EXCL makes sure the name is new, so an existing file is never reused or truncated.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return fail(errno_text(errno));
    // Held until the file is committed or removed; a crash releases it.
    if (options.locked) ::flock(fd, LOCK_EX);
    return TempFile(fd, std::move(path), destination);
  }
  return fail(errno_text(EEXIST));
}

TempFile::TempFile(TempFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      path_(std::move(other.path_)),
      destination_(std::move(other.destination_)),
      size_(other.size_) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // This object's own file is discarded first, and other is left with handle -1 so its
    // destructor does nothing.
    discard();
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
    destination_ = std::move(other.destination_);
    size_ = other.size_;
  }
  return *this;
}

TempFile::~TempFile() { discard(); }

void TempFile::close_handle() {
  if (handle_ >= 0) ::close(handle_);
  handle_ = -1;
}

void TempFile::discard() {
  // A handle of -1 marks a moved-from, committed or discarded object, so calling discard again
  // does nothing.
  if (handle_ < 0) return;
  // Removed while still held, so a clean-up elsewhere never sees it unlocked.
  ::unlink(path_.c_str());
  close_handle();
}

Result<void> TempFile::write(std::string_view data) {
  if (handle_ < 0) return fail(errno_text(EBADF));
  for (std::size_t done = 0; done < data.size();) {
    ssize_t n = ::write(handle_, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno_text(errno));
    done += static_cast<std::size_t>(n);
  }
  size_ += data.size();
  return {};
}

Result<std::string> TempFile::read_all() const {
  if (handle_ < 0) return fail(errno_text(EBADF));
  std::string out(size_, '\0');
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::pread(handle_, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno_text(errno));
    if (n == 0) return fail("文件变短了");
    done += static_cast<std::size_t>(n);
  }
  return out;
}

Result<void> TempFile::commit(const CommitOptions& options) {
  if (handle_ < 0) return fail(errno_text(EBADF));
  // Any failure from here on removes the temporary, so the object cannot be committed again.
  auto failed = [this](int err) -> Result<void> {
    discard();
    return errno_error(err);
  };
  if (options.keep_owner) {
    struct stat old {};
    // Owner first: changing it clears set-id bits, which the mode then restores.
    if (::stat(destination_.c_str(), &old) == 0 && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
      (void)::fchown(handle_, old.st_uid, old.st_gid);
  }
  // Without options.mode, the file keeps the mode it was created with (0600 or 0666, less the
  // umask).
  if (options.mode && ::fchmod(handle_, static_cast<mode_t>(*options.mode)) != 0) return failed(errno);
  if (::fsync(handle_) != 0) return failed(errno);
  if (int err = move_into_place(path_, destination_, options.replace)) return failed(err);
  // close_handle is used rather than discard because the file now lives under destination_, and
  // the -1 handle makes the destructor a no-op.
  close_handle();
  std::filesystem::path dir = destination_.parent_path();
  sync_dir(dir.empty() ? std::filesystem::path(".") : dir);
  return {};
}

void remove_unheld_temps(const std::filesystem::path& destination, const TempName& kind) {
  const std::string target = destination.filename().string();
  std::filesystem::path folder = destination.parent_path();
  if (folder.empty()) folder = ".";
  std::vector<std::string> names;
  (void)list_dir(folder, [&](std::string_view name) {
    if (is_temp_of(name, target, kind)) names.emplace_back(name);
  });
  for (const auto& name : names) {
    std::filesystem::path path = folder / name;
    // O_NOFOLLOW skips symlinks and O_NONBLOCK avoids blocking on a FIFO with the same name; such
    // entries then fail the checks and are left alone.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // Ours: a regular file of this user that no living TempFile holds.
    bool stale =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // The lock is granted only when no open TempFile holds it; files created without
    // options.locked never hold one, so here they count as stale.
    if (stale) ::unlink(path.c_str());
    ::close(fd);
  }
}

}  // namespace shell::fs
