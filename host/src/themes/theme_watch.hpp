#pragma once
#include <memory>
#include <mutex>

#include "shell/file_watcher.hpp"

namespace tarn_editor_lib::themes {

// The themes-folder watcher, installed once at start-up; replacing it stops
// the earlier one.
struct ThemeWatch {
  std::mutex mutex;
  std::unique_ptr<shell::FileWatcher> watcher;
};

}  // namespace tarn_editor_lib::themes
