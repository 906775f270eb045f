/*
 * Builds the command table and script host, loads the embedded core script, and runs jobs one at a
 * time. Each job runs on the calling thread, which pumps the host until the job has reported a
 * result or an error and the host is idle. The destructor releases the host before the setup and
 * product it serves.
 */
#include "core_runtime.hpp"

#include <optional>

#include "shell/assets.hpp"

namespace tarn_editor_lib::cli {

shell::Result<std::unique_ptr<CoreRuntime>> CoreRuntime::start() {
  // Uses plain new because the constructor is private and make_unique cannot reach it.
  std::unique_ptr<CoreRuntime> runtime(new CoreRuntime());
  runtime->product_ = build_commands(runtime->setup_);
  runtime->host_ = std::make_unique<shell::script::Host>(runtime->setup_, shell::script::make_engine());
  auto core = shell::AssetTable::script_core().serve("/core.js");
  // A status other than 200 means the asset table has no core script.
  if (core.status != 200) return shell::fail("程序里缺了排版核心（core.js），请重新构建");
  if (auto loaded = runtime->host_->load(core.body, "pell://core/core.js"); !loaded)
    return shell::fail("排版核心启动失败：" + loaded.error());
  return runtime;
}

CoreRuntime::~CoreRuntime() {
  // The host's bridge and workers go before the command table they serve.
  host_.reset();
}

JobFailure failure_of(const shell::Json& data) {
  JobFailure failure;
  if (data.is_object()) {
    failure.message = data.value("message", "");
    failure.cancelled = data.value("cancelled", false);
  }
  // A non-object, or data without a message, still yields a readable message.
  if (failure.message.empty()) failure.message = "出错了";
  return failure;
}

std::variant<shell::Json, JobFailure> CoreRuntime::run_job(const std::string& task, const shell::Json& args,
                                                           const std::function<void(const std::string&)>& progress) {
  std::optional<std::variant<shell::Json, JobFailure>> outcome;
  // Only string progress data is forwarded. A later result or error overwrites an earlier one.
  host_->start(task, args, [&](const std::string& name, const shell::Json& data) {
    if (name == "progress" && data.is_string())
      progress(data.get<std::string>());
    else if (name == "result")
      outcome = data;
    else if (name == "error")
      outcome = failure_of(data);
  });
  // The stop condition needs idleness as well as an outcome, so the commands the job started
  // finish before the answer is returned.
  host_->run([&] { return outcome.has_value() && host_->idle(); });
  return std::move(*outcome);
}

}  // namespace tarn_editor_lib::cli
