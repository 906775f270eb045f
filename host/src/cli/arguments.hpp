#pragma once
// The command line: which command, its file and its options.
#include <optional>
#include <string>
#include <vector>

#include "shell/result.hpp"

namespace tarn_editor_lib::cli {

enum class Command { Render, Publish, Mcp, Help };

struct DraftUpdate {
  std::string media_id;
  int index = 0;
};

struct Invocation {
  Command command = Command::Help;
  std::string file;                      // render, publish
  std::optional<std::string> theme;      // render
  std::optional<std::string> density;    // render
  std::optional<std::string> output;     // render -o
  std::optional<std::string> cover;      // publish --cover
  std::optional<DraftUpdate> update;     // publish --update
  std::optional<std::string> workspace;  // mcp --workspace
};

// Whether the arguments name a command of the command line (as opposed to the
// window with an optional file or folder to open).
bool is_command_line_arguments(const std::vector<std::string>& args);

// Parses the arguments after the program name; an error is a usage mistake.
shell::Result<Invocation> parse_arguments(const std::vector<std::string>& args);

// `pelleditor --help`.
std::string help_text();

}  // namespace tarn_editor_lib::cli
