#pragma once
#include "shell/bridge.hpp"

namespace tarn_editor_lib::clipboard {

// Registers clipboard_write_html and clipboard_read_image. With `test_hooks`,
// also test_clipboard_last, which answers the last rich text handed to the
// clipboard exactly as the host received it.
void register_commands(shell::CommandTable& table, bool test_hooks);

}  // namespace tarn_editor_lib::clipboard
