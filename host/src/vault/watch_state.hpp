#pragma once
#include <memory>
#include <mutex>

#include "shell/file_watcher.hpp"

namespace tarn_editor_lib::vault {

// The one workspace watcher; installing a new one drops (and stops) the old.
struct WatchState {
  // Held for a whole installation (it runs on the worker pool): two never
  // overlap, so the one asked for last is the one that stays.
  std::mutex installing;
  // Set at shutdown (under `installing`): nothing is installed after it.
  bool stopped = false;
  std::mutex mutex;
  std::shared_ptr<shell::FileWatcher> active;
};

}  // namespace tarn_editor_lib::vault
