#pragma once
#include <filesystem>
#include <optional>

#include "result.hpp"

namespace shell::paths {

inline constexpr const char* kIdentifier = PELL_APP_ID;

// Per-user folders named after the bundle identifier (XDG on Linux). They are
// only computed here; callers create them when they need them.
Result<std::filesystem::path> config_dir();
Result<std::filesystem::path> data_dir();
Result<std::filesystem::path> cache_dir();

// The running program's file, read from the system (not from argv).
std::optional<std::filesystem::path> executable_path();

// Creates the folder with missing parents (0777 before the umask); the error is
// the system's text alone.
Result<void> ensure_dir(const std::filesystem::path& dir);

}  // namespace shell::paths
