#pragma once
// Reading, saving and creating drafts; creating folders.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace tarn_editor_lib::vault {

// Bytes a title may take in a file name: with " <counter>" and an extension
// it stays within the 255 bytes a name may hold.
inline constexpr size_t kMaxTitleBytes = 240;

// A typed title made safe as one file or folder name: no separators, control
// or direction characters, at most kMaxTitleBytes bytes of whole characters.
std::string sanitize_title(std::string_view name);

shell::Result<shell::Json> draft_read(const std::filesystem::path& dir, const std::string& id);
shell::Result<shell::Json> draft_write(const std::filesystem::path& dir, const std::string& id,
                                       const std::string& content, double base_updated_at);
shell::Result<shell::Json> draft_create(const std::filesystem::path& dir, const std::string& parent,
                                        const std::string& name, const std::string& content);
shell::Result<std::string> dir_create(const std::filesystem::path& dir, const std::string& parent,
                                      const std::string& name);

}  // namespace tarn_editor_lib::vault
