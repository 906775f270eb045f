#pragma once
// Runs tasks on the GLib main loop's thread. Tasks are always queued (an idle
// source), never run on the posting thread, even when no thread runs the loop
// yet (before start-up) or any more (while shutting down).
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "../bridge.hpp"

namespace shell::gtk {

class IdlePoster final : public MainPoster {
 public:
  // The constructing thread is the main thread; debug builds assert that every
  // task runs there.
  IdlePoster();
  void post(std::function<void()> task) override;
  // Tasks still queued, and tasks posted later, are dropped without running.
  void close();

 private:
  std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(true);
  std::thread::id main_thread_;
};

}  // namespace shell::gtk
