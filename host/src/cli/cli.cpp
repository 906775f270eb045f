/*
 * Runs the command-line commands without a window. It parses the arguments, then renders,
 * publishes or serves MCP, each through a CoreRuntime. render and publish start the core only
 * after their draft and inputs check out. Failures print "pelleditor: " and the message on
 * standard error with exit code 1, and usage errors exit with 2. Results go to standard output and
 * progress lines to standard error.
 */
#include "cli.hpp"

#include <iostream>

#include "arguments.hpp"
#include "core_runtime.hpp"
#include "input.hpp"
#include "mcp_server.hpp"
#include "shell/bench_marks.hpp"
#include "shell/fs_util.hpp"
#include "vault/prefs.hpp"

namespace tarn_editor_lib::cli {

namespace fs = std::filesystem;
using shell::Json;

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

int failed(const std::string& message) {
  std::cerr << "pelleditor: " << message << "\n";
  return kFailed;
}

// What every job on a draft gets: the text, where it lives and the
// workspace's own choices (read only: nothing of the app's state is written).
Json draft_args(const Draft& draft) {
  Json prefs = Json::object();
  vault::PrefsMap map = vault::read_prefs_map();
  // The workspace's prefs are used only when its entry is an object; otherwise they are an empty
  // object.
  if (auto it = map.find(draft.dir); it != map.end() && it->second.is_object()) prefs = it->second;
  return Json{{"dir", draft.dir}, {"content", draft.content}, {"name", draft.name}, {"prefs", prefs}};
}

// On failure it prints the error, sets code to 1 and returns null.
std::unique_ptr<CoreRuntime> start_core(int& code) {
  auto runtime = CoreRuntime::start();
  shell::bench::mark("core-loaded");
  if (!runtime) {
    code = failed(runtime.error());
    return nullptr;
  }
  return std::move(runtime).value();
}

// endl flushes each progress line at once.
void progress_line(const std::string& text) { std::cerr << text << std::endl; }

int render(const Invocation& call) {
  auto draft = read_draft(call.file);
  if (!draft) return failed(draft.error());
  if (call.output) {
    // Never the article itself, nor a folder or a pipe (the write refuses those).
    std::error_code ec;
    // If the output does not exist yet, equivalent sets ec and answers false, so the check passes.
    if (fs::equivalent(*call.output, draft->path, ec)) return failed("不能把输出写到文章本身：" + *call.output);
  }
  int code = 0;
  auto core = start_core(code);
  if (!core) return code;
  Json args = draft_args(*draft);
  // A missing option is sent as null instead of being left out.
  args["theme"] = call.theme ? Json(*call.theme) : Json(nullptr);
  args["density"] = call.density ? Json(*call.density) : Json(nullptr);
  auto outcome = core->run_job("render", args, progress_line);
  shell::bench::mark("rendered");
  if (auto* failure = std::get_if<JobFailure>(&outcome)) return failed(failure->message);
  const Json& result = std::get<Json>(outcome);
  if (shell::bench::enabled()) shell::bench::mark("compile-ms:" + std::to_string(result.value("compileMs", 0)));
  const std::string html = result.value("html", "");
  // Unfetched images are only reported; the render still succeeds.
  if (int left = result.value("failed", 0); left > 0) std::cerr << left << " 张外链图没抓到，仍是外链\n";
  if (call.output) {
    if (auto written = shell::fs::write_file_atomic(*call.output, html); !written)
      return failed("写不了 " + *call.output + "：" + written.error());
    // When writing to a file, nothing goes to standard output.
    return 0;
  }
  // Written with the explicit size, so the HTML bytes go out unchanged; good() then catches a
  // failed write or flush.
  std::cout.write(html.data(), static_cast<std::streamsize>(html.size()));
  std::cout.flush();
  return std::cout.good() ? 0 : failed("写不了标准输出");
}

int publish(const Invocation& call) {
  auto draft = read_draft(call.file);
  if (!draft) return failed(draft.error());
  Json args = draft_args(*draft);
  if (call.cover) {
    auto cover = read_picture(*call.cover);
    if (!cover) return failed(cover.error());
    args["cover"] = Json{{"dataUrl", cover->data_url}, {"name", cover->name}};
  }
  if (call.update) args["update"] = Json{{"mediaId", call.update->media_id}, {"index", call.update->index}};
  int code = 0;
  auto core = start_core(code);
  if (!core) return code;
  auto outcome = core->run_job("publish", args, progress_line);
  if (auto* failure = std::get_if<JobFailure>(&outcome)) return failed(failure->message);
  const Json& result = std::get<Json>(outcome);
  std::cerr << result.value("toast", "") << "\n";
  if (result.contains("report") && result["report"].is_string())
    std::cerr << result["report"].get<std::string>() << "\n";
  // The media id is the only line on standard output; if it is missing, that line is empty.
  std::cout << result.value("mediaId", "") << std::endl;
  return 0;
}

}  // namespace

bool is_command_line(const std::vector<std::string>& args) { return cli::is_command_line_arguments(args); }

int run(const std::vector<std::string>& args) {
  shell::bench::mark("main");
  auto call = parse_arguments(args);
  if (!call) {
    std::cerr << "pelleditor: " << call.error() << "\n";
    return kUsage;
  }
  switch (call->command) {
    // Help exits with 0, including the default Help from empty arguments.
    case Command::Help: std::cout << help_text(); return 0;
    case Command::Render: return render(*call);
    case Command::Publish: return publish(*call);
    case Command::Mcp: {
      int code = 0;
      auto core = start_core(code);
      if (!core) return code;
      return serve_mcp(*core, call->workspace, std::cin, std::cout);
    }
  }
  // Reached only if the command has none of the four values.
  return kUsage;
}

}  // namespace tarn_editor_lib::cli
