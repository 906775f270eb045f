#pragma once
// The process service: restart the application with the same program and
// arguments it was started with.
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

// The program to start again: the AppImage when running from one, else the
// executable remembered at start.
std::string restart_program();
const std::vector<std::string>& arguments();

// Replaces this process with a fresh start. Returns only on failure.
Result<void> restart();

// Registers "plugin:process|restart".
void register_service(CommandTable& table);

}  // namespace shell::process
