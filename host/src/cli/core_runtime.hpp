#pragma once
// The command line's script core: the product's command table served to the
// bundled rendering core running in the script engine, without a window.
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "shell/app.hpp"
#include "shell/script_host.hpp"
#include "tarn_editor.hpp"

namespace tarn_editor_lib::cli {

// A job that failed: the core's message, and whether it was cancelled.
struct JobFailure {
  std::string message;
  bool cancelled = false;
};

class CoreRuntime {
 public:
  // Builds the command table and loads the embedded core.
  static shell::Result<std::unique_ptr<CoreRuntime>> start();
  ~CoreRuntime();

  shell::script::Host& host() { return *host_; }
  // Runs one job to its end (and every command it asked for) on this thread.
  // `progress` hears the job's progress lines.
  std::variant<shell::Json, JobFailure> run_job(const std::string& task, const shell::Json& args,
                                                const std::function<void(const std::string&)>& progress);

 private:
  CoreRuntime() = default;
  shell::AppSetup setup_;
  Product product_;
  std::unique_ptr<shell::script::Host> host_;
};

// A job's "error" data as a failure.
JobFailure failure_of(const shell::Json& data);

}  // namespace tarn_editor_lib::cli
