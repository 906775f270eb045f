#pragma once
// The remembered workspace (vault.txt) and per-workspace preferences
// (prefs.json), both in the application configuration folder.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace tarn_editor_lib::vault {

// Keyed by the workspace path as the page passes it; std::map keeps the file's
// members in byte order.
using PrefsMap = std::map<std::string, nlohmann::json>;

shell::Result<std::filesystem::path> pointer_file();
shell::Result<std::filesystem::path> prefs_path();

// Never fails: anything unreadable reads as empty.
PrefsMap read_prefs_map();
shell::Result<void> write_prefs_map(const PrefsMap& map);

std::optional<std::string> vault_recall();
shell::Result<void> vault_remember(const std::string& dir);
shell::Result<void> prefs_write(const std::string& dir, const shell::Json& prefs);

// The workspace's preferences for vault_load; moves a legacy .tarn.json marker
// into prefs.json and deletes it.
shell::Json workspace_prefs(const std::string& dir);

}  // namespace tarn_editor_lib::vault
