#pragma once
// Opening a file or folder given on the command line (what a file manager does
// with "Open with PellEditor"): its folder becomes the remembered workspace and
// the file the selected draft, so the page starts there.
#include <optional>
#include <string>

#include "shell/result.hpp"

namespace tarn_editor_lib::launch {

struct Target {
  std::string dir;                      // the workspace folder
  std::optional<std::string> draft_id;  // the file, relative to `dir`
};

// The workspace for a path argument: a draft file's folder (with the file), or
// the folder itself. Errors for anything else.
shell::Result<Target> target_of(const std::string& arg);

// Remembers the workspace and selects the draft in its preferences.
shell::Result<void> open_path(const std::string& arg);

// The first argument that is not an option, if any.
std::optional<std::string> path_argument(int argc, char** argv);

}  // namespace tarn_editor_lib::launch
