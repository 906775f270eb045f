/*
 * Runs a call in three steps: dispatch_call checks that it is a JSON object with a string cmd,
 * dispatch looks the command up in the CommandTable, and check_args tests the arguments against
 * the command's Params before any handler runs. Each handler runs inside run_handler, which turns
 * a thrown std::exception into a failure reply. Main-thread commands answer at once; async ones
 * run on the WorkerPool and post their answer back through the MainPoster. The shared closed_
 * flag, set by shutdown, silences every later answer, including answers already posted.
 */
#include "bridge.hpp"

#include "base64.hpp"
#include "bench_marks.hpp"
#include "json_limits.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace shell {

// A missing or non-string key reads as an empty string, so an absent key and "" look the same
// here; opt_str keeps them apart.
std::string Args::str(const char* key) const {
  auto it = raw_.find(key);
  return it != raw_.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::string> Args::opt_str(const char* key) const {
  auto it = raw_.find(key);
  if (it == raw_.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

double Args::num(const char* key) const {
  auto it = raw_.find(key);
  return it != raw_.end() && it->is_number() ? it->get<double>() : 0.0;
}

bool Args::boolean(const char* key, bool fallback) const {
  auto it = raw_.find(key);
  return it != raw_.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// A missing key yields a reference to one static null value, so the reference stays valid in every
// case.
const Json& Args::json(const char* key) const {
  static const Json null_value;
  auto it = raw_.find(key);
  return it == raw_.end() ? null_value : *it;
}

// check_args has already validated parameters declared as Base64; text that fails to decode anyway
// yields empty bytes.
std::string Args::bytes(const char* key) const {
  auto it = raw_.find(key);
  if (it == raw_.end() || !it->is_string()) return {};
  auto decoded = base64_decode(it->get_ref<const std::string&>());
  return decoded ? std::move(*decoded) : std::string();
}

// A key set to JSON null counts as absent, the same way check_args lets an optional parameter be
// null.
bool Args::has(const char* key) const {
  auto it = raw_.find(key);
  return it != raw_.end() && !it->is_null();
}

void CommandTable::add(Command command) {
  std::string name = command.name;
  if (commands_.count(name)) {
    // Two modules claiming one name is a programming error; replacing the
    // earlier command silently would hide it.
    std::fprintf(stderr, "command %s was already registered\n", name.c_str());
    std::abort();
  }
  commands_.emplace(std::move(name), std::move(command));
}

void CommandTable::replace(Command command) {
  std::string name = command.name;
  commands_.insert_or_assign(std::move(name), std::move(command));
}

void CommandTable::on_close(std::function<void()> hook) { close_hooks_.push_back(std::move(hook)); }

void CommandTable::run_close_hooks() const {
  for (const auto& hook : close_hooks_) hook();
}

const Command* CommandTable::find(const std::string& name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

// The map's iteration order is unspecified, so the names are sorted to give a stable list.
std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : commands_) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

Json Reply::envelope() const {
  Json out = Json::object();
  out["ok"] = ok;
  if (ok)
    out["value"] = value;
  else {
    out["error"] = error;
    out["code"] = code_name(code);
  }
  return out;
}

namespace {

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::String: return "字符串";
    case Kind::Number: return "数字";
    case Kind::Bool: return "布尔值";
    case Kind::Any: return "JSON 值";
    case Kind::NullableString: return "字符串或 null";
    case Kind::Base64: return " Base64 文本";
    case Kind::Object: return "对象";
  }
  return "?";
}

// Base64 text is decoded in full here only to check it; Args::bytes decodes it again when the
// handler asks for it.
bool matches(Kind kind, const Json& v) {
  switch (kind) {
    case Kind::String: return v.is_string();
    case Kind::Number: return v.is_number();
    case Kind::Bool: return v.is_boolean();
    case Kind::Any: return true;
    case Kind::NullableString: return v.is_string() || v.is_null();
    case Kind::Object: return v.is_object();
    case Kind::Base64: return v.is_string() && base64_decode(v.get_ref<const std::string&>()).ok();
  }
  return false;
}

}  // namespace

// Only declared parameters are checked, so extra keys pass. A present null is skipped for an
// optional parameter, while for a required one it must match the kind, which only Any and
// NullableString allow.
std::optional<std::string> check_args(const Command& command, const Json& args) {
  if (!args.is_object()) return format_message("命令 {} 的参数必须是一个对象", {command.name});
  for (const Param& p : command.params) {
    auto it = args.find(p.key);
    if (it == args.end()) {
      if (p.optional) continue;
      return format_message("命令 {} 缺少参数 {}", {command.name, p.key});
    }
    if (p.optional && it->is_null()) continue;
    if (!matches(p.kind, *it)) {
      return format_message("命令 {} 的参数 {} 类型不对，应为{}", {command.name, p.key, kind_name(p.kind)});
    }
  }
  return std::nullopt;
}

namespace {

// Only std::exception is caught; its text becomes a failure with the default Failed code.
Reply run_handler(const Command& command, const Json& args, Context& context) {
  try {
    Result<Json> result = command.handler(Args(args), context);
    if (result.ok()) return Reply::success(std::move(result).value());
    return Reply::failure(std::move(result).take_error());
  } catch (const std::exception& e) {
    return Reply::failure(format_message("命令 {} 出错：{}", {command.name, e.what()}));
  }
}

}  // namespace

Bridge::Bridge(const CommandTable& table, Context& context, WorkerPool& pool, MainPoster& main)
    : table_(table), context_(context), pool_(pool), main_(main) {}

void Bridge::dispatch(const std::string& name, const Json& args, ReplyFn reply) {
  // After shutdown nothing is answered, not even a rejection.
  if (closed_->load()) return;
  const Command* command = table_.find(name);
  if (!command) {
    reply(Reply::failure(format_message("没有这个命令：{}", {name}), ErrorCode::InvalidRequest));
    return;
  }
  if (auto problem = check_args(*command, args)) {
    reply(Reply::failure(*problem, ErrorCode::InvalidRequest));
    return;
  }
  if (command->thread == Thread::Main) {
    auto started = std::chrono::steady_clock::now();
    Reply answer = run_handler(*command, args, context_);
    // Only a main-thread command slower than 20 ms is marked, e.g. one taking 35 ms gives
    // "main-command:<name>:35".
    if (bench::enabled()) {
      auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      if (took.count() > 20) bench::mark("main-command:" + name + ":" + std::to_string(took.count()));
    }
    // A handler running a nested loop (a dialog) may outlive the window.
    if (!closed_->load()) reply(std::move(answer));
    return;
  }
  // The arguments are copied because the caller's Json is only borrowed for this call, while the
  // task runs after dispatch returns.
  auto shared_args = std::make_shared<Json>(args);
  auto shared_reply = std::make_shared<ReplyFn>(std::move(reply));
  pool_.submit([this, command, shared_args, shared_reply]() mutable {
    auto answer = std::make_shared<Reply>(run_handler(*command, *shared_args, context_));
    // A worker that finishes after shutdown began keeps the reply in dropped_ instead of
    // destroying it, so the reply is released on the main thread in shutdown.
    if (closed_->load()) {
      std::lock_guard lock(dropped_mutex_);
      dropped_.push_back(std::move(shared_reply));
      return;
    }
    // The reply moves into the task so its last reference goes on the main
    // thread, never here.
    main_.post([closed = closed_, reply = std::move(shared_reply), answer] {
      // Checked again on the main thread, because shutdown may come between posting and running.
      if (!closed->load()) (*reply)(std::move(*answer));
    });
  });
}

Result<Json> parse_call(std::string_view text) {
  // Nesting depth is checked on the raw text before parsing; the parse runs with exceptions turned
  // off, so malformed text does not throw.
  if (json_too_deep(text)) return fail(ErrorCode::InvalidRequest, format_message("请求的 {}", {kJsonTooDeep}));
  return Json::parse(text, nullptr, false);
}

void Bridge::dispatch_call(const Json& message, ReplyFn reply) {
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    if (!closed_->load()) reply(Reply::failure("请求必须是带 cmd 的 JSON 对象", ErrorCode::InvalidRequest));
    return;
  }
  // A missing or null args becomes an empty object, so check_args then only complains about
  // required parameters.
  auto args = message.find("args");
  dispatch(message["cmd"].get<std::string>(), args != message.end() && !args->is_null() ? *args : Json::object(),
           std::move(reply));
}

// Order matters: closed_ is set first so workers finishing from now on drop their replies, the
// close hooks cancel work so that pool_.stop() can join, and the dropped replies are swapped out
// under the lock and released at the end of this scope, on the main thread.
void Bridge::shutdown() {
  closed_->store(true);
  table_.run_close_hooks();
  pool_.stop();
  std::vector<std::shared_ptr<ReplyFn>> dropped;
  {
    std::lock_guard lock(dropped_mutex_);
    dropped.swap(dropped_);
  }
}

}  // namespace shell
