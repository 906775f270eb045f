#pragma once
// Reading, saving and creating drafts; creating folders.
#include <filesystem>
#include <string>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace tarn_editor_lib::vault {

// A typed title made safe as one file or folder name.
std::string sanitize_title(std::string_view name);

shell::Result<shell::Json> draft_read(const std::filesystem::path& dir, const std::string& id);
shell::Result<shell::Json> draft_write(const std::filesystem::path& dir, const std::string& id,
                                       const std::string& content, double base_updated_at);
shell::Result<shell::Json> draft_create(const std::filesystem::path& dir, const std::string& parent,
                                        const std::string& name, const std::string& content);
shell::Result<std::string> dir_create(const std::filesystem::path& dir, const std::string& parent,
                                      const std::string& name);

}  // namespace tarn_editor_lib::vault
