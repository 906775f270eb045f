#pragma once
// The workspace tree and the one-call load of everything the page opens.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace tarn_editor_lib::vault {

inline constexpr int kMaxTreeDepth = 12;

struct EntryDto {
  std::string name;
  std::string path;
  bool is_dir = false;
  double size = 0;
  double updated_at = 0;
  std::optional<std::vector<EntryDto>> children;  // nullopt for files
};

std::vector<EntryDto> read_tree(const std::filesystem::path& root, const std::string& rel, int depth);
// File entries, depth-first in tree order.
std::vector<const EntryDto*> flatten(const std::vector<EntryDto>& entries);

shell::Json entry_json(const EntryDto& entry);
shell::Json tree_json(const std::vector<EntryDto>& entries);

shell::Result<shell::Json> vault_tree(const std::filesystem::path& dir);
// The load's answer as JSON text ahead of time (see shell::RawJsonBuilder);
// what the command answers.
shell::Result<shell::Json> vault_load_raw(const std::string& dir);
// What the window opens a workspace with: the tree, every draft's text, an
// index of the images (path, size, modification time; never their bytes) and
// the preferences, as JSON text.
shell::Result<shell::Json> vault_open_raw(const std::string& dir);
// The same answer as a Json tree.
shell::Result<shell::Json> vault_load(const std::string& dir);

}  // namespace tarn_editor_lib::vault
