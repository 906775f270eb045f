#pragma once
#include <memory>
#include <mutex>

namespace tarn_editor_lib::themes {

// The themes-folder watcher, installed once at start-up.
struct ThemeWatch {
  std::mutex mutex;
  std::shared_ptr<void> watcher;
};

}  // namespace tarn_editor_lib::themes
