#pragma once
#include "shell/file_watcher.hpp"

namespace tarn_editor_lib::vault {

// The one workspace watcher; opening another workspace replaces it.
struct WatchState : shell::WatcherSlot {};

}  // namespace tarn_editor_lib::vault
