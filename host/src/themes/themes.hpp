#pragma once
// The custom themes folder: listing, deleting by id, and the folder watcher
// that tells the page when a theme file changes.
#include <filesystem>
#include <string>

#include "shell/bridge.hpp"
#include "shell/state_registry.hpp"

namespace tarn_editor_lib::themes {

inline constexpr const char* kLogTarget = "tarn_editor_lib::themes";
inline constexpr const char* kChangeEvent = "themes:change";

// <config folder>/themes, created when missing; the error is the user message.
shell::Result<std::filesystem::path> themes_dir();

// Every readable, parseable *.json directly in `dir`, in listing order.
shell::Json read_themes(const std::filesystem::path& dir);

// 1–64 ASCII letters, digits, "-" and "_".
bool valid_id(const std::string& id);

// Deletes every theme file in `dir` whose top-level "id" equals `id`.
shell::Result<void> delete_theme(const std::filesystem::path& dir, const std::string& id);

// Extension exactly "json" (lower case).
bool is_theme_file_name(const std::string& name);

// Installs the folder watcher into ThemeWatch; failures are only logged.
void start_watch(shell::Context& ctx);
// Stops the folder watcher (joins its thread).
void stop(shell::StateRegistry& states);

void register_commands(shell::CommandTable& table);

}  // namespace tarn_editor_lib::themes
