#pragma once
// The panel's conversation history: one JSON file in the configuration folder
// mapping workspace folder → what the page stored for it.
#include <string>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace tarn_editor_lib::agent {

// The value stored for `dir`, or null. Never fails.
shell::Json sessions_read(const std::string& dir);
// Replaces the value stored for `dir`, keeping the other folders.
shell::Result<void> sessions_write(const std::string& dir, const shell::Json& sessions);

}  // namespace tarn_editor_lib::agent
