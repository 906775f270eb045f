#pragma once
// The agent module's process calls come from the shell's child-process layer.
#include "shell/child_process.hpp"

namespace tarn_editor_lib::agent {
namespace proc = ::shell::proc;
}  // namespace tarn_editor_lib::agent
