#pragma once
// File-system helpers the product needs beyond std::filesystem: whole-file
// reads and writes, file facts, listing, with the system's error text on
// failure. Implemented per platform (linux/fs_util.cpp).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace shell::fs {

Result<std::string> read_file(const std::filesystem::path& path);

struct WriteOptions {
  // False: fail with the system's "File exists" when anything is at the path,
  // also when something appears there while writing.
  bool replace = true;
  // Also remove stale "<name>.tmp-<digits>" files that earlier versions left
  // beside configuration files.
  bool clean_legacy = false;
};

// Writes a temporary file in the target's folder, flushes it to disk and
// renames it over the target, so a crash leaves the old or the new content.
// A symbolic link is written through (its final target is replaced, the link
// stays); the target's permission bits are kept; anything that is not a
// regular file is refused. Stale temporaries of earlier processes in the folder
// are removed on its first write.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view data,
                               const WriteOptions& options = {});
// True for the names of our own temporary files.
bool is_temp_name(std::string_view name);
// The text of errno, as the system describes it.
std::string errno_text(int err);
// That text as an error, with the code of the errno where it has one (a taken
// name, a missing file).
Error errno_error(int err);

// Reads the whole file into `out` (replacing its content, keeping its
// capacity so one buffer serves many files). Only regular files are read; a
// named pipe never blocks.
Result<void> read_file_into(const std::filesystem::path& path, std::string& out);

struct FileInfo {
  bool is_dir = false;
  bool is_regular = false;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;  // permission bits (07777)
  // Modification time in whole milliseconds since the epoch (negative before 1970).
  std::int64_t mtime_ms = 0;
};
// Follows symbolic links.
Result<FileInfo> stat_path(const std::filesystem::path& path);
// Describes a symbolic link itself.
Result<FileInfo> lstat_path(const std::filesystem::path& path);
// Whether anything (even a dangling link) is at `path`.
inline bool entry_exists(const std::filesystem::path& path) { return lstat_path(path).ok(); }
// Whether `path` exists with links followed.
inline bool exists_following(const std::filesystem::path& path) { return stat_path(path).ok(); }

// Removes a file (not a folder).
Result<void> remove_file(const std::filesystem::path& path);

// Calls `visit` with the name of each entry of `dir` ("." and ".." left out),
// in the order the system lists them.
Result<void> list_dir(const std::filesystem::path& dir, const std::function<void(std::string_view name)>& visit);

}  // namespace shell::fs
