#pragma once
// A new file written beside its destination under a temporary name, then put
// in place whole (commit) or removed (discard), so a reader of the destination
// never sees half of it and a crash leaves the old content. Implemented per
// platform (linux/temp_file.cpp).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace shell::fs {

// How temporaries of one kind are named: "." + the destination's name (its
// first 200 bytes) + `marker` + `random_chars` random characters.
struct TempName {
  std::string_view marker;
  std::size_t random_chars;
  // New names use lower-case hex; also recognise any letters and digits
  // (what earlier versions made).
  bool alnum_suffix = false;
};

// The temporaries of whole-file writes (".<name>.pell-tmp-<16 hex>").
inline constexpr TempName kWriteTemp{".pell-tmp-", 16};

// True when `name` is a temporary of that kind for the destination named
// `target` (any destination when `target` is empty).
bool is_temp_of(std::string_view name, std::string_view target, const TempName& kind);

struct TempOptions {
  TempName name = kWriteTemp;
  // Readable by the owner only until commit gives it its final bits.
  bool owner_only = false;
  // Held under an exclusive lock for as long as it lives, so a clean-up by
  // another process (remove_unheld_temps) leaves it alone.
  bool locked = false;
};

struct CommitOptions {
  // False: fail with the system's "File exists" when the name is taken, also
  // when something appears there meanwhile.
  bool replace = true;
  // Permission bits to give the file before it takes its place.
  std::optional<std::uint32_t> mode;
  // Owner and group of the file it replaces (where this user may give them).
  bool keep_owner = false;
};

class TempFile {
 public:
  // Creates the temporary in `destination`'s folder.
  static Result<TempFile> create(const std::filesystem::path& destination, const TempOptions& options = {});
  // Removes the file unless it was committed.
  ~TempFile();
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Appends at the end of what was written.
  Result<void> write(std::string_view data);
  // Everything written so far.
  Result<std::string> read_all() const;
  std::uint64_t size() const { return size_; }
  // Flushes the content to disk, renames it over the destination and flushes
  // the folder. On failure the temporary is removed.
  Result<void> commit(const CommitOptions& options = {});
  // Removes the temporary now.
  void discard();
  const std::filesystem::path& path() const { return path_; }

 private:
  TempFile(int handle, std::filesystem::path path, std::filesystem::path destination)
      : handle_(handle), path_(std::move(path)), destination_(std::move(destination)) {}
  void close_handle();

  int handle_ = -1;
  std::filesystem::path path_;
  std::filesystem::path destination_;
  std::uint64_t size_ = 0;
};

// Removes temporaries of that kind beside `destination` that earlier runs left
// (a crash, a logout, a kill): regular files of this user that no living
// locked TempFile holds.
void remove_unheld_temps(const std::filesystem::path& destination, const TempName& kind);

}  // namespace shell::fs
