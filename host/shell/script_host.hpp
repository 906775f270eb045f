#pragma once
// Runs a bundled script core against the command table without a window: the
// script reaches the host commands through the same Bridge dispatch as the
// page, on a loop of its own (TaskLoop), with timers and a few helpers the
// engine lacks (SHA-256, logging to standard error).
//
// Script side, one global function each way, JSON text both ways:
//   __pellHost(message)    invoke {id, cmd, args} | timer {id, ms} | log {text}
//                          | sha256 {data (Base64)} -> Base64 | event {job, name, data}
//   __pellDeliver(message) answer {id, ok, value | error, code} | timer {id}
//                          | run {job, task, args}
//                          | cancel {job}
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app.hpp"
#include "script_engine.hpp"
#include "task_loop.hpp"

namespace shell::script {

// A job's events: "progress" and the like while it runs, then exactly one
// "result" or "error".
using JobListener = std::function<void(const std::string& name, const Json& data)>;

class Host {
 public:
  Host(AppSetup& setup, std::unique_ptr<Engine> engine);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Evaluates the core. Call on the loop's thread before run().
  Result<void> load(std::string_view source, const std::string& url);
  // Starts `task` in the core; its events reach `listener` on the loop.
  // Returns the job's number.
  int start(const std::string& task, const Json& args, JobListener listener);
  // Asks the core to abort a job; it still ends with one "result" or "error".
  void cancel(int job);
  // Calls a command of the table through the same dispatch the script uses;
  // `reply` runs on the loop.
  void call(const std::string& cmd, const Json& args, ReplyFn reply);
  // Jobs not yet ended.
  std::size_t running() const { return jobs_.size(); }
  // No job running and every command the script asked for answered (settings
  // it wrote without waiting included).
  bool idle() const { return jobs_.empty() && pending_calls_ == 0; }
  TaskLoop& loop() { return loop_; }
  // Runs the loop until `done` holds.
  void run(const std::function<bool()>& done) { loop_.run(done); }

 private:
  std::string on_message(std::string_view text);
  void deliver(const std::string& text);

  class Sink final : public EventSink {
   public:
    void emit(const std::string&, const Json&) override {}
  };

  AppSetup& setup_;
  std::unique_ptr<Engine> engine_;
  Sink events_;
  HeadlessPlatform platform_;
  TaskLoop loop_;
  Context context_;
  std::unique_ptr<WorkerPool> pool_;
  std::unique_ptr<Bridge> bridge_;
  std::map<int, JobListener> jobs_;
  int next_job_ = 1;
  long pending_calls_ = 0;
};

}  // namespace shell::script
