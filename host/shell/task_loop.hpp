#pragma once
// A main loop without a window: tasks posted from any thread run one at a
// time on the thread that calls run(), timed tasks once their time has come.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "bridge.hpp"

namespace shell {

class TaskLoop final : public MainPoster {
 public:
  using Clock = std::chrono::steady_clock;

  void post(std::function<void()> task) override;
  // Runs the task on the loop once `delay` has passed.
  void post_after(std::chrono::milliseconds delay, std::function<void()> task);
  // Runs tasks until `done` holds (checked before each task).
  void run(const std::function<bool()>& done);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  // Due time and arrival order, so equal times keep their order.
  std::multimap<Clock::time_point, std::function<void()>> timed_;
};

}  // namespace shell
