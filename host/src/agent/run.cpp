/*
 * Runs one agent turn as a child process tree: it feeds the prompt on standard input, forwards
 * each output line as an event, and tracks the run so it can be stopped or shut down. run_agent
 * checks the request, builds arguments and environment with build_args and build_env, and spawns
 * the tree. It then hands the stdin write and the two pipe readers to threads owned by AgentState.
 * A run sits in two sets under state.mutex: `running`, keyed by id so it can be stopped, and
 * `live`, holding runs not yet reaped. Whichever of the stdout reader, stop_agent or shutdown
 * erases the id from `running` first decides who waits on the tree. shutdown clears both sets,
 * fires every cancel and joins the threads, so no other call should follow it.
 */
#include "agent/run.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>

#include "shell/log.hpp"
#include "shell/text.hpp"
#include "vault/prefs.hpp"
#include "vault/text_io.hpp"

namespace tarn_editor_lib::agent {

namespace fs = std::filesystem;
using shell::fail;
using shell::format_message;
using shell::Json;
using shell::Result;

namespace {

// Shared by all runs; fetch_add hands each call a distinct number, so ids go "run-1", "run-2", and
// so on.
std::atomic<std::uint64_t> g_run_seq{1};

// Trims first, so a value of "  " counts as absent and adds no flag; otherwise the trimmed text is
// returned.
std::optional<std::string> non_blank(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string trimmed = shell::text::trim_space(*value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

Json event(const std::string& run_id, const std::string& kind, const char* stream, const std::string& line) {
  Json payload = Json::object();
  payload["runId"] = run_id;
  payload["kind"] = kind;
  payload["stream"] = stream;
  payload["line"] = line;
  return payload;
}

// How long a stopped tree may take beyond its grace before the turn ends anyway.
constexpr std::chrono::milliseconds kStopBound{3000};

// Reads the pipe to its end, one event per non-blank line. Bad UTF-8 is
// replaced and reading goes on, so the agent never blocks on a full pipe.
void read_lines(shell::proc::Fd fd, const shell::proc::Cancel& cancel, shell::EventSink& events,
                const std::string& run_id, const std::string& kind, const char* stream) {
  // Holds bytes already read that no newline has ended yet.
  std::string buffer;
  auto send = [&](std::string_view raw) {
    // Drops one trailing CR, so CRLF output gives the same lines as LF output.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string line = shell::text::utf8_lossy(raw);
    // Whitespace-only lines produce no event, but a line that is sent keeps its untrimmed text.
    if (shell::text::trim_space(line).empty()) return;
    events.emit(kEvent, event(run_id, kind, stream, line));
  };
  for (;;) {
    // Any status other than Data ends the reading, including cancellation through the run's
    // reading token.
    auto status = shell::proc::read_some(fd, buffer, 8192, cancel);
    if (status != shell::proc::ReadStatus::Data) break;
    std::size_t start = 0;
    for (;;) {
      std::size_t nl = buffer.find('\n', start);
      if (nl == std::string::npos) break;
      send(std::string_view(buffer).substr(start, nl - start));
      start = nl + 1;
    }
    // Removes the lines already sent and keeps the unterminated tail for the next read.
    buffer.erase(0, start);
    // Bounds memory when no newline arrives: once the tail reaches kMaxLine (4u << 20 = 4194304
    // bytes) it is sent as one event and the rest of that line follows as further events. A tail
    // can pass the bound by up to one read (8191 bytes) before it is sent.
    if (buffer.size() >= kMaxLine) {
      send(buffer);
      buffer.clear();
    }
  }
  // After the pipe ends, a last line without a newline is still sent.
  if (!buffer.empty()) send(buffer);
}

}  // namespace

// For example, kind "claude" with model "opus" and resume "abc" gives the seven fixed words
// followed by --model opus --resume abc.
std::vector<std::string> build_args(const RunRequest& r) {
  auto model = non_blank(r.model);
  auto effort = non_blank(r.effort);
  std::vector<std::string> args;
  if (r.kind == "claude") {
    args = {"-p",
            "--output-format",
            "stream-json",
            "--verbose",
            "--include-partial-messages",
            "--permission-mode",
            "bypassPermissions"};
    if (model) args.insert(args.end(), {"--model", *model});
    if (effort) args.insert(args.end(), {"--effort", *effort});
    if (r.resume) args.insert(args.end(), {"--resume", *r.resume});
    return args;
  }
  // Every kind except "claude" takes this exec form; run_agent only lets "codex" reach it.
  args = {"exec", "--json", "--skip-git-repo-check", "--dangerously-bypass-approvals-and-sandbox"};
  if (model) args.insert(args.end(), {"-m", *model});
  // The effort is passed as a quoted config value, so an effort of high becomes -c
  // model_reasoning_effort="high".
  if (effort) args.insert(args.end(), {"-c", "model_reasoning_effort=\"" + *effort + "\""});
  args.insert(args.end(), {"-C", r.dir});
  if (r.resume) args.insert(args.end(), {"resume", *r.resume});
  // The "-" is always the last word, after any resume id.
  args.push_back("-");
  return args;
}

// A name is the text before the first '=', or the whole entry if there is none. Example: kind
// codex, path "/a:/b", inherited {"PATH=/usr/bin", "HOME=/h", "OPENAI_API_KEY=x"} gives
// {"PATH=/a:/b", "HOME=/h"}.
std::vector<std::string> build_env(const std::string& kind, const std::vector<std::string>& inherited,
                                   const std::optional<std::string>& path) {
  std::vector<std::string> removed = kind == "claude"
                                         ? std::vector<std::string>{"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN",
                                                                    "ANTHROPIC_BASE_URL", "ANTHROPIC_CUSTOM_HEADERS"}
                                         : std::vector<std::string>{"OPENAI_API_KEY", "OPENAI_BASE_URL"};
  std::vector<std::string> out;
  bool path_set = false;
  for (const auto& entry : inherited) {
    std::string name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const auto& r : removed) drop = drop || name == r;
    if (drop) continue;
    // The first PATH entry is replaced in place and any later PATH entries are dropped. When no
    // path is given, inherited PATH entries pass through unchanged.
    if (name == "PATH" && path) {
      if (path_set) continue;
      out.push_back("PATH=" + *path);
      path_set = true;
      continue;
    }
    out.push_back(entry);
  }
  // If nothing inherited a PATH, the known path is appended.
  if (path && !path_set) out.push_back("PATH=" + *path);
  return out;
}

Result<std::string> run_agent(AgentState& state, shell::EventSink& events, const RunRequest& request,
                              const SettingLookup& settings) {
  const std::string& kind = request.kind;
  // The checks run in this order, and each one fails before anything is spawned.
  if (kind != "codex" && kind != "claude") return fail(format_message("不认识的 agent：{}", {kind}));
  if (shell::text::trim_space(request.prompt).empty()) return fail("要说点什么它才知道改哪儿");
  std::error_code ec;
  // Passing ec stops is_directory from throwing; an error counts as "not a directory".
  if (!fs::is_directory(request.dir, ec)) return fail(format_message("工作区不在了：{}", {request.dir}));
  auto found = resolve(kind, settings, state.cancel);
  if (!found)
    return fail(shell::ErrorCode::NotFound,
                format_message("没找到 {} —— PATH 和常见安装位置里都没有。装过的话，在终端里跑 `which "
                               "{}`，把那个路径填到面板上的输入框里。",
                               {kind, kind}));

  shell::proc::SpawnSpec spec;
  spec.program = found->bin;
  spec.args = build_args(request);
  spec.env = build_env(kind, shell::proc::current_environment(), login_path(state.cancel));
  spec.cwd = request.dir;
  auto started = shell::proc::spawn_tree(spec, kGrace);
  if (!started) return fail(started.code(), format_message("起不来 {}：{}", {found->bin, started.error()}));
  // Shared between the three threads and both sets, so the run outlives whichever holder releases
  // it first.
  auto run = std::make_shared<AgentRun>();
  run->tree = std::move(started->tree);

  // The prompt goes on standard input only, never on the command line.
  state.spawn_thread([in = std::move(started->in), prompt = request.prompt, run]() mutable {
    // The write uses run->reading as its cancel, so the firing in stop_agent or shutdown also ends
    // a blocked write.
    shell::proc::write_all(in, prompt, run->reading);
    in.reset();
  });

  std::string run_id = "run-" + std::to_string(g_run_seq.fetch_add(1, std::memory_order_relaxed));
  {
    std::lock_guard lock(state.mutex);
    // Registered before the readers start, so the stdout reader's erase can find the id.
    state.running[run_id] = run;
    state.live.insert(run);
  }
  shell::log::info(kLogTarget, format_message("agent_run {} {} @ {}", {kind, run_id, request.dir}));

  // The stderr reader only forwards lines; it never touches the run bookkeeping.
  state.spawn_thread([fd = std::move(started->err), run, &events, run_id, kind]() mutable {
    read_lines(std::move(fd), run->reading, events, run_id, kind, "stderr");
  });
  state.spawn_thread([fd = std::move(started->out), run, &state, &events, run_id, kind]() mutable {
    read_lines(std::move(fd), run->reading, events, run_id, kind, "stdout");
    bool ours = false;
    {
      std::lock_guard lock(state.mutex);
      // If stop_agent or shutdown has already taken the id, ours is false. This thread then leaves
      // the waiting and the `live` removal to them and reports "stopped".
      ours = state.running.erase(run_id) > 0;
    }
    std::string outcome = "stopped";
    if (ours) {
      // Waits for what the agent left behind too (ended after the grace).
      outcome = run->tree->wait();
      std::lock_guard lock(state.mutex);
      state.live.erase(run);
    }
    // Emitted exactly once per run, after stdout ends, whoever stopped it.
    events.emit(kEvent, event(run_id, kind, "exit", outcome));
  });
  return run_id;
}

// Taking the run out of `running` under the lock makes a second stop, or a stop after the output
// has ended, return at once.
void stop_agent(AgentState& state, const std::string& run_id, std::chrono::milliseconds grace) {
  std::shared_ptr<AgentRun> run;
  {
    std::lock_guard lock(state.mutex);
    auto it = state.running.find(run_id);
    if (it == state.running.end()) return;
    run = std::move(it->second);
    state.running.erase(it);
  }
  // Everything the run started ends, wherever it moved; the turn ends then,
  // or after a bounded wait whatever holds its pipes.
  run->tree->terminate(grace);
  // The wait runs on a module thread, so the caller never blocks. It lasts at most grace +
  // kStopBound (1500 + 3000 = 4500 ms by default), and state.cancel lets shutdown cut it short.
  state.spawn_thread([run, grace, &state] {
    bool ended = run->tree->wait_for(grace + kStopBound, &state.cancel);
    // Firing the token ends both readers even if some process still holds the pipes, so the stdout
    // thread emits its exit event.
    run->reading.fire();
    // A tree that has not ended stays in `live`, so shutdown kills it later.
    if (!ended) return;
    std::lock_guard lock(state.mutex);
    state.live.erase(run);
  });
  shell::log::info(kLogTarget, format_message("agent_stop {}", {run_id}));
}

void shutdown(AgentState& state, std::chrono::milliseconds grace) {
  std::vector<std::shared_ptr<AgentRun>> runs;
  {
    std::lock_guard lock(state.mutex);
    // Clearing `running` first means a stdout reader that finishes now reports "stopped" and
    // leaves its run in `live`.
    state.running.clear();
    runs.assign(state.live.begin(), state.live.end());
  }
  for (auto& run : runs) run->tree->terminate(grace);
  // One deadline covers all runs together: with the defaults every wait ends within 4500 ms in
  // total, not 4500 ms per run.
  auto deadline = std::chrono::steady_clock::now() + grace + kStopBound;
  for (auto& run : runs) {
    // The remaining time is clamped to zero once the deadline has passed, so later runs are only
    // polled.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    (void)run->tree->wait_for(std::max(left, std::chrono::milliseconds(0)));
  }
  for (auto& run : runs) {
    // Every run is killed whether it ended or not, and its readers are released.
    run->tree->kill();
    run->reading.fire();
  }
  // Fired before the join, so waits on state.cancel (stop_agent threads, resolve) return and the
  // threads can be joined.
  state.cancel.fire();
  for (auto& t : state.take_threads()) t.join();
  std::lock_guard lock(state.mutex);
  // Cleared only after every thread has finished, since the stdout readers may still erase from
  // `live`.
  state.live.clear();
}

}  // namespace tarn_editor_lib::agent
