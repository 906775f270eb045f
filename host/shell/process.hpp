#pragma once
// The process service: restart the application with the same program and
// arguments it was started with.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "result.hpp"

namespace shell {
class CommandTable;
}

namespace shell::process {

// Called once at start: remembers argv and the executable's path (read now,
// because an update may replace the file later).
void remember_command_line(int argc, char** argv);

// The AppImage this process runs from: $APPIMAGE names a regular file and this
// executable lies inside $APPDIR (where the AppImage is mounted). Another
// program started by an AppImage-packaged parent inherits those variables
// without being that AppImage.
std::optional<std::filesystem::path> running_appimage();

// The program to start again: the AppImage when running from one, else the
// executable remembered at start.
std::string restart_program();
const std::vector<std::string>& arguments();

// Replaces this process with a fresh start. Returns only on failure.
Result<void> restart();

// Replaces this process with `program` and `args` (args[0] included).
// Descriptors of this run do not reach the next one. Returns only on failure,
// with the system's text. The backend implements it (linux/process_exec.cpp).
Result<void> replace_process(const std::string& program, const std::vector<std::string>& args);

// Registers "plugin:process|restart".
void register_service(CommandTable& table);

}  // namespace shell::process
