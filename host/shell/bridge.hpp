#pragma once
// The command bridge: one table of named commands, argument decoding by key
// before a handler runs, main-thread or worker-pool dispatch, and the error
// transport (a message and a stable code).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json.hpp"
#include "platform.hpp"
#include "result.hpp"
#include "state_registry.hpp"
#include "worker_pool.hpp"

namespace shell {

enum class Thread { Main, Async };

enum class Kind {
  String,
  Number,
  Bool,
  Any,             // any JSON value, null included
  NullableString,  // a string or null
  Base64,          // bytes as standard padded Base64 text, never an array of numbers
  Object,
};

struct Param {
  std::string key;  // camelCase wire key
  Kind kind;
  bool optional = false;  // may be missing (or null)
};

// Decoded arguments. Accessors cannot fail: the bridge checked every key first.
class Args {
 public:
  explicit Args(const Json& raw) : raw_(raw) {}
  std::string str(const char* key) const;
  std::optional<std::string> opt_str(const char* key) const;
  double num(const char* key) const;
  bool boolean(const char* key, bool fallback = false) const;
  const Json& json(const char* key) const;
  // The bytes of a Base64 parameter.
  std::string bytes(const char* key) const;
  bool has(const char* key) const;

 private:
  const Json& raw_;
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Callable from any thread.
  virtual void emit(const std::string& event, const Json& payload) = 0;
};

class MainPoster {
 public:
  virtual ~MainPoster() = default;
  // Runs the task on the main thread, later.
  virtual void post(std::function<void()> task) = 0;
};

struct Context {
  StateRegistry& states;
  EventSink& events;
  Platform& platform;

  void emit(const std::string& event, const Json& payload) { events.emit(event, payload); }
  template <class T>
  T& state() {
    return states.get<T>();
  }
};

using Handler = std::function<Result<Json>(const Args&, Context&)>;

struct Command {
  std::string name;
  Thread thread = Thread::Main;
  std::vector<Param> params;
  Handler handler;
};

class CommandTable {
 public:
  // A name registered twice aborts the process.
  void add(Command command);
  // Swaps a registered command for a stand-in on purpose (test hooks only).
  void replace(Command command);
  const Command* find(const std::string& name) const;
  std::vector<std::string> names() const;
  // Work a service must end when the application closes (cancel requests in
  // flight); run by Bridge::shutdown before the worker pool is joined.
  void on_close(std::function<void()> hook);
  void run_close_hooks() const;

 private:
  std::unordered_map<std::string, Command> commands_;
  std::vector<std::function<void()>> close_hooks_;
};

struct Reply {
  bool ok = true;
  Json value;
  std::string error;
  ErrorCode code = ErrorCode::Failed;

  static Reply success(Json value) { return Reply{true, std::move(value), {}}; }
  static Reply failure(std::string message, ErrorCode code = ErrorCode::Failed) {
    return Reply{false, nullptr, std::move(message), code};
  }
  static Reply failure(Error error) { return failure(std::move(error.message), error.code); }
  // {ok:true,value} or {ok:false,error,code}
  Json envelope() const;
};

using ReplyFn = std::function<void(Reply)>;

// Checks the arguments against the command's parameters in order; the first
// failure is the bridge's rejection.
std::optional<std::string> check_args(const Command& command, const Json& args);

// Parses a call as it arrives from outside (the window's script message, a
// line of the headless bridge). The value need not be a well-formed call yet:
// the caller may read its own members (a token, an id) before dispatch_call.
Result<Json> parse_call(std::string_view text);

class Bridge {
 public:
  Bridge(const CommandTable& table, Context& context, WorkerPool& pool, MainPoster& main);

  // Dispatches a parsed call {cmd, args}; a null or missing "args" means no
  // arguments. Anything else is answered with a rejection.
  void dispatch_call(const Json& message, ReplyFn reply);

  // Called on the main thread. `reply` is called exactly once, on the main
  // thread: at once for main-thread commands and rejections, later for async
  // ones.
  void dispatch(const std::string& name, const Json& args, ReplyFn reply);

  // Called on the main thread when the application closes, before the poster,
  // the event sink or the window go away: answers not yet given are dropped,
  // the table's close hooks cancel work in flight and the worker pool is
  // joined. Later dispatches answer nothing. Safe to call twice.
  void shutdown();

 private:
  const CommandTable& table_;
  Context& context_;
  WorkerPool& pool_;
  MainPoster& main_;
  // Shared with answers already posted, which may outlive the bridge.
  std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
  // Replies dropped on a worker; released on the main thread at shutdown,
  // since a reply may hold objects of the window.
  std::mutex dropped_mutex_;
  std::vector<std::shared_ptr<ReplyFn>> dropped_;
};

}  // namespace shell
