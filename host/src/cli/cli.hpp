#pragma once
// The command line: render, publish and the MCP server, without a window.
#include <string>
#include <vector>

namespace tarn_editor_lib::cli {

// Whether the arguments (after the program name) are for the command line.
bool is_command_line(const std::vector<std::string>& args);

// Runs the command; answers the exit code (0 done, 1 failed, 2 usage).
int run(const std::vector<std::string>& args);

}  // namespace tarn_editor_lib::cli
