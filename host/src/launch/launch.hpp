#pragma once
// Opening a file or folder given on the command line (what a file manager does
// with "Open with PellEditor"). A folder becomes the remembered workspace. A
// draft opens selected in its folder for this session only, so a file opened
// from Downloads does not make Downloads the workspace of every later start;
// a draft inside the remembered workspace opens there.
#include <filesystem>
#include <optional>
#include <string>

#include "shell/bridge.hpp"
#include "shell/result.hpp"

namespace tarn_editor_lib::launch {

struct Target {
  std::string dir;                      // the workspace folder
  std::optional<std::string> draft_id;  // the file, relative to `dir`
};

// The workspace for a path argument (a path or a file:// address): a draft
// file's folder (with the file), or the folder itself. Errors for anything else.
shell::Result<Target> target_of(const std::string& arg);

// Prepares the start for the argument: remembers a folder; for a draft, selects
// it in its workspace's preferences and, when that is not the remembered
// workspace, makes its folder this session's workspace.
shell::Result<void> open_path(const std::string& arg);

// The folder this session opens instead of the remembered one, if any.
std::optional<Target> session_target();

// The workspace of a draft file (a canonical path): the remembered workspace
// when the file lies inside it, else the file's own folder, as opening it in
// the window would choose.
Target workspace_of(const std::filesystem::path& file);

// The first argument that is not an option, if any.
std::optional<std::string> path_argument(int argc, char** argv);

// "launch_target": this session's folder as {dir, draftId}, or null.
void register_commands(shell::CommandTable& table);

}  // namespace tarn_editor_lib::launch
