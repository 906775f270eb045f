#pragma once
// Reading drafts and file times, and whole-file byte reads.
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace tarn_editor_lib::vault {

// Drafts as the page sees them: valid UTF-8, LF line ends, no byte-order mark.
shell::Result<std::string> read_text(const std::filesystem::path& path);
// The same into `out`, keeping its capacity (one buffer for many drafts).
shell::Result<void> read_text_into(const std::filesystem::path& path, std::string& out);
// Modification time in whole milliseconds since the epoch.
shell::Result<double> mtime_ms(const std::filesystem::path& path);

// Reads the whole file into `out` (replacing its content, keeping its
// capacity so one buffer serves many files).
shell::Result<void> read_bytes_into(const std::filesystem::path& path, std::string& out);

}  // namespace tarn_editor_lib::vault
