#pragma once
#include "shell/bridge.hpp"
#include "shell/state_registry.hpp"

namespace tarn_editor_lib::vault {

// Registers the workspace commands.
void register_commands(shell::CommandTable& table);

// Stops the workspace watcher (joins its thread), so nothing is emitted
// after the event sink goes away.
void stop(shell::StateRegistry& states);

}  // namespace tarn_editor_lib::vault
