#pragma once
#include <memory>
#include <mutex>

namespace tarn_editor_lib::vault {

class Watcher;

// The one workspace watcher; installing a new one drops (and stops) the old.
struct WatchState {
  std::mutex mutex;
  std::shared_ptr<Watcher> active;
};

}  // namespace tarn_editor_lib::vault
