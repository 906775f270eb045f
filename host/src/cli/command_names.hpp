#pragma once
// The first words that make a command-line run; the launcher reads them too,
// so this header depends on nothing.
#include <array>
#include <string_view>

namespace tarn_editor_lib::cli {

inline constexpr std::array<std::string_view, 3> kCommandNames = {"render", "publish", "mcp"};

constexpr bool is_help_word(std::string_view arg) { return arg == "--help" || arg == "-h"; }

// Whether a run whose first argument is `first` is for the command line.
constexpr bool starts_command_line(std::string_view first) {
  if (is_help_word(first)) return true;
  for (std::string_view name : kCommandNames)
    if (first == name) return true;
  return false;
}

}  // namespace tarn_editor_lib::cli
