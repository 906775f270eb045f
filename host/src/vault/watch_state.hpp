#pragma once
#include <mutex>

#include "shell/file_watcher.hpp"

namespace tarn_editor_lib::vault {

// The one workspace watcher; opening another workspace replaces it.
struct WatchState : shell::WatcherSlot {
  // Held for a whole installation (it runs on the worker pool): two never
  // overlap, so the one asked for last is the one that stays.
  std::mutex installing;
  // Set at shutdown (under `installing`): nothing is installed after it.
  bool stopped = false;
};

}  // namespace tarn_editor_lib::vault
