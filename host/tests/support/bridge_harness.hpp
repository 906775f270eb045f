#pragma once
// Runs commands of a table the way the window does, with async answers pumped
// on the calling thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/bridge.hpp"

namespace test_support {

class RecordingEvents final : public shell::EventSink {
 public:
  void emit(const std::string& event, const shell::Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({event, payload});
    cv_.notify_all();
  }
  std::vector<std::pair<std::string, shell::Json>> snapshot() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  // Waits until `pred` holds for the recorded events.
  bool wait_for(const std::function<bool(const std::vector<std::pair<std::string, shell::Json>>&)>& pred,
                std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return pred(events_); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, shell::Json>> events_;
};

class Pump final : public shell::MainPoster {
 public:
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    cv_.notify_one();
  }
  bool run_one(std::chrono::milliseconds wait) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      if (!cv_.wait_for(lock, wait, [this] { return !tasks_.empty(); })) return false;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
};

// A bridge kept across calls, whose shutdown the test controls as the
// window's does.
struct LiveBridge {
  shell::StateRegistry states;
  RecordingEvents events;
  shell::HeadlessPlatform platform;
  shell::Context context{states, events, platform};
  shell::WorkerPool pool{2};
  Pump pump;
  shell::CommandTable table;
  std::unique_ptr<shell::Bridge> bridge;

  // After the table is filled.
  void start() { bridge = std::make_unique<shell::Bridge>(table, context, pool, pump); }
  // The answer, or a failure once nothing happened for `quiet`.
  shell::Reply call(const std::string& name, const shell::Json& args = shell::Json::object(),
                    std::chrono::milliseconds quiet = std::chrono::seconds(10)) {
    std::optional<shell::Reply> got;
    bridge->dispatch(name, args, [&](shell::Reply r) { got = std::move(r); });
    while (!got && pump.run_one(quiet)) {
    }
    return got.value_or(shell::Reply::failure("no answer"));
  }
};

// Runs commands of a table as the window does, a fresh bridge per call.
struct BridgeHarness : LiveBridge {
  shell::Reply call(const std::string& name, const shell::Json& args = shell::Json::object()) {
    start();
    return LiveBridge::call(name, args);
  }
};

}  // namespace test_support
