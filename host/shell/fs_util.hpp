#pragma once
// Whole-file reads and writes with the system's error text on failure.
#include <filesystem>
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
// The same as write_file_atomic: every file is written that way.
Result<void> write_file(const std::filesystem::path& path, std::string_view data);
// True for the names of our own temporary files.
bool is_temp_name(std::string_view name);
// The text of errno, as the system describes it.
std::string errno_text(int err);

}  // namespace shell::fs
