#pragma once
// Images stored under images/ and read back as data URIs.
#include <filesystem>
#include <string>

#include "shell/result.hpp"

namespace tarn_editor_lib::vault {

// An existing file of that name is replaced only when `overwrite` is set.
shell::Result<std::string> image_write(const std::filesystem::path& dir, const std::string& name,
                                       const std::string& data_url, bool overwrite = false);
shell::Result<std::string> image_read(const std::filesystem::path& dir, const std::string& path);
shell::Result<void> image_delete(const std::filesystem::path& dir, const std::string& path);

}  // namespace tarn_editor_lib::vault
