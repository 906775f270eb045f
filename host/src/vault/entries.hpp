/*
 * Declares the entry operations on workspace-relative paths: rename and move answer the new
 * relative path, while delete and reveal answer only success or a message.
 */
#pragma once
// Renaming, moving, deleting and revealing any workspace entry.
#include <filesystem>
#include <string>

#include "shell/platform.hpp"
#include "shell/result.hpp"

namespace tarn_editor_lib::vault {

shell::Result<std::string> entry_rename(const std::filesystem::path& dir, const std::string& path,
                                        const std::string& name);
shell::Result<std::string> entry_move(const std::filesystem::path& dir, const std::string& path,
                                      const std::string& to_parent);
shell::Result<void> entry_delete(const std::filesystem::path& dir, const std::string& path);
shell::Result<void> entry_reveal(const std::filesystem::path& dir, const std::string& path, shell::Platform& platform);

}  // namespace tarn_editor_lib::vault
