#pragma once
// The running agent turns of this process.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/child_process.hpp"

namespace tarn_editor_lib::agent {

// One turn: the agent's process tree, and a wake-up that ends the reading of
// its pipes even when something outside the tree still holds them.
struct AgentRun {
  std::unique_ptr<shell::proc::ProcessTree> tree;
  shell::proc::Cancel reading;
};

struct AgentState {
  std::mutex mutex;
  // Run id → run. A run is here from just after it started until it is
  // reaped or stopped.
  std::map<std::string, std::shared_ptr<AgentRun>> running;
  // Every run whose tree has not ended yet, stopped ones too; ended when the
  // application closes.
  std::set<std::shared_ptr<AgentRun>> live;
  // Every thread the module started (readers, prompt writers, stoppers, the
  // PATH warm-up); joined when the application closes so none outlives the
  // event sink.
  struct Tracked {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Tracked> threads;
  // Fired when the application closes: every wait of the module returns.
  shell::proc::Cancel cancel;

  // Starts a tracked thread.
  template <class F>
  void spawn_thread(F body) {
    std::vector<std::thread> finished;
    {
      std::lock_guard lock(mutex);
      // Finished threads keep their stacks until joined.
      for (auto it = threads.begin(); it != threads.end();) {
        if (it->done->load()) {
          finished.push_back(std::move(it->thread));
          it = threads.erase(it);
        } else {
          ++it;
        }
      }
      auto done = std::make_shared<std::atomic<bool>>(false);
      threads.push_back({std::thread([body = std::move(body), done]() mutable {
                           body();
                           done->store(true);
                         }),
                         done});
    }
    for (auto& t : finished) t.join();
  }
  // Takes every tracked thread (to join them outside the lock).
  std::vector<std::thread> take_threads() {
    std::lock_guard lock(mutex);
    std::vector<std::thread> out;
    for (auto& t : threads) out.push_back(std::move(t.thread));
    threads.clear();
    return out;
  }
};

}  // namespace tarn_editor_lib::agent
