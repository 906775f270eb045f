#pragma once
#include <memory>
#include <mutex>

#include "shell/file_watcher.hpp"

namespace tarn_editor_lib::vault {

// The one workspace watcher; installing a new one drops (and stops) the old.
struct WatchState {
  std::mutex mutex;
  std::shared_ptr<shell::FileWatcher> active;
};

}  // namespace tarn_editor_lib::vault
