#pragma once
// Whole-file reads and writes with the system's error text on failure.
#include <filesystem>
#include <string>
#include <string_view>

#include "result.hpp"

namespace shell::fs {

Result<std::string> read_file(const std::filesystem::path& path);
// Creates or truncates the file.
Result<void> write_file(const std::filesystem::path& path, std::string_view data);
// Writes a temporary file beside the target and renames it into place, so a
// crash never leaves a truncated file.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view data);
// The text of errno, as the system describes it.
std::string errno_text(int err);

}  // namespace shell::fs
