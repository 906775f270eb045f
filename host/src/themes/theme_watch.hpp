#pragma once
#include "shell/file_watcher.hpp"

namespace tarn_editor_lib::themes {

// The themes-folder watcher, installed once at start-up.
struct ThemeWatch : shell::WatcherSlot {};

}  // namespace tarn_editor_lib::themes
