#pragma once
// Workspace-relative paths: validation, resolution inside the root, and the
// small string helpers every workspace command shares.
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace tarn_editor_lib::vault {

inline constexpr const char* kLogTarget = "tarn_editor_lib::vault";

// Names that are never listed, descended into or reported.
bool is_ignored_name(std::string_view name);

shell::Result<void> safe_segment(std::string_view segment);

// The file-system path for `rel` under `root`, or why it may not be used.
shell::Result<std::filesystem::path> resolve(const std::filesystem::path& root, std::string_view rel);

std::string join_rel(std::string_view parent, std::string_view name);
std::string parent_of(std::string_view rel);
// The part after the last "/" (the whole path when there is none).
std::string last_segment(std::string_view rel);

// Extension of the last component in ASCII lower case, "" when there is none.
std::string ext_of(std::string_view path);
// File name without its last extension.
std::string stem_of(std::string_view name);
const char* mime_of(std::string_view path);
bool is_image_path(std::string_view path);
bool is_draft_ext(std::string_view ext);

// Whether `path` lies inside `root`, compared component by component.
bool path_within(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace tarn_editor_lib::vault
