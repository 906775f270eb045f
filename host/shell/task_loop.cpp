/*
 * A single-consumer loop: post and post_after queue work under one mutex and wake the runner, and
 * run executes tasks one at a time on the calling thread until done() holds.
 */
#include "task_loop.hpp"

namespace shell {

void TaskLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TaskLoop::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    timed_.emplace(Clock::now() + delay, std::move(task));
  }
  wake_.notify_one();
}

void TaskLoop::run(const std::function<bool()>& done) {
  while (!done()) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        // A timed task whose deadline has passed, taken from the front of timed_, runs before
        // queued tasks.
        if (!timed_.empty() && timed_.begin()->first <= Clock::now()) {
          task = std::move(timed_.begin()->second);
          timed_.erase(timed_.begin());
          break;
        }
        if (!tasks_.empty()) {
          task = std::move(tasks_.front());
          tasks_.pop_front();
          break;
        }
        // Sleeps until a post wakes it or, with timed tasks pending, until the front deadline.
        if (timed_.empty())
          wake_.wait(lock);
        else
          wake_.wait_until(lock, timed_.begin()->first);
      }
    }
    // The task runs outside the lock, so it may post more work; done() is checked only between
    // tasks.
    task();
  }
}

}  // namespace shell
