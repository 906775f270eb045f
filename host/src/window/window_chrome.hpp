/*
 * Declares the registration of the window caption and desktop colour-scheme commands.
 */
#pragma once
#include "shell/bridge.hpp"

namespace tarn_editor_lib::window {

void register_commands(shell::CommandTable& table);

}  // namespace tarn_editor_lib::window
