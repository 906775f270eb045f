#pragma once
// Shared helpers for the workspace tests.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "shell/json.hpp"
#include "support/temp_dir.hpp"

namespace vault_test {

// Sets a file's modification time to `ms` milliseconds plus `extra_ns`.
inline void set_mtime(const std::filesystem::path& path, long long ms, long extra_ns = 0) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(ms / 1000);
  times[1].tv_nsec = static_cast<long>(ms % 1000) * 1000000 + extra_ns;
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Names of a tree level, in order.
inline std::vector<std::string> names_of(const shell::Json& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e["name"].get<std::string>());
  return out;
}

}  // namespace vault_test
