#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace shell {

// Fixed pool for the async commands, so slow work never holds the main loop.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads = 4);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> job);
  // Blocks until the queue is empty and no job runs.
  void wait_idle();
  // Drops the jobs that have not started (destroying them on the calling
  // thread), waits for the running ones and ends the threads. Later submits
  // are dropped. The destructor does the same.
  void stop();

 private:
  void loop();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  unsigned running_ = 0;
  bool stopping_ = false;
};

}  // namespace shell
