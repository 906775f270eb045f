#pragma once
// A small non-recursive folder watcher on inotify: one thread reads the events
// and hands each entry name to a callback.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "shell/result.hpp"

namespace tarn_editor_lib::themes {

class FolderWatcher {
 public:
  // Called on the watcher's thread with the name of the entry an event is
  // about ("" for events on the folder itself).
  using Callback = std::function<void(const std::string& name)>;

  static shell::Result<std::unique_ptr<FolderWatcher>> create();
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Watches `dir` (its direct entries only) and starts the thread; once only.
  shell::Result<void> watch(const std::filesystem::path& dir, Callback callback);

 private:
  FolderWatcher(int inotify_fd, int wake_fd) : inotify_fd_(inotify_fd), wake_fd_(wake_fd) {}
  void loop();

  int inotify_fd_ = -1;
  int wake_fd_ = -1;
  Callback callback_;
  std::thread thread_;
};

}  // namespace tarn_editor_lib::themes
