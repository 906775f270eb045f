/*
 * Serves MCP over JSON-RPC, one line per message. A reader thread in serve_mcp posts each input
 * line to the host loop, where Server::handle_line validates it and records the request in
 * requests_, keyed by its id's JSON text. Tool calls answer through asynchronous host_.call
 * commands or host_.start jobs. Every answer passes through finish, which removes the entry and
 * suppresses the reply if a cancellation notification marked it. serve_mcp runs the loop until
 * input has ended and both requests_ and the host are idle.
 */
#include "mcp_server.hpp"

#include <iostream>
#include <istream>
#include <map>
#include <mutex>
#include <ostream>
#include <thread>

#include "input.hpp"
#include "mcp_tools.hpp"
#include "shell/fs_util.hpp"
#include "shell/json_writer.hpp"
#include "vault/paths_rules.hpp"
#include "vault/prefs.hpp"

namespace tarn_editor_lib::cli {

using shell::Json;
using shell::Reply;

namespace {

// JSON-RPC error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

// The id is null when the request's own id could not be used, as with parse errors.
Json rpc_error(const Json& id, int code, const std::string& message) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

class Server {
 public:
  Server(CoreRuntime& core, std::optional<std::string> workspace, std::ostream& out)
      : core_(core), host_(core.host()), workspace_(std::move(workspace)), out_(out) {}

  void handle_line(const std::string& line);
  // serve_mcp stops only when no request is pending and the host has no outstanding work.
  bool idle() const { return requests_.empty() && host_.idle(); }

 private:
  // A request still being worked on; its answer is dropped once cancelled.
  struct Request {
    // Stays 0 until run_job starts a host job; cancellation calls host_.cancel only for a nonzero
    // job.
    int job = 0;
    bool cancelled = false;
  };
  using Key = std::string;  // the request id as JSON text

  // Serialising happens outside the lock, so the mutex covers only the stream write. Each message
  // is kept as one whole, flushed line.
  void write(const Json& message) {
    std::string text = shell::to_json_text(message);
    std::lock_guard lock(mutex_);
    out_ << text << '\n';
    out_.flush();
  }
  void respond(const Json& id, Json result) {
    if (finish(id)) write(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
  }
  void respond_error(const Json& id, int code, const std::string& message) {
    if (finish(id)) write(rpc_error(id, code, message));
  }
  // Forgets the request; false when it was cancelled (then nothing is sent).
  bool finish(const Json& id) {
    auto it = requests_.find(shell::to_json_text(id));
    // An id with no entry is answered normally; only a present, cancelled entry suppresses the
    // reply.
    if (it == requests_.end()) return true;
    bool cancelled = it->second.cancelled;
    requests_.erase(it);
    return !cancelled;
  }
  // A tool outcome is wrapped as MCP text content. structuredContent is added only when a non-null
  // value is given.
  void tool_result(const Json& id, std::string text, Json structured = nullptr) {
    Json result = {{"content", Json::array({Json{{"type", "text"}, {"text", std::move(text)}}})}, {"isError", false}};
    if (!structured.is_null()) result["structuredContent"] = std::move(structured);
    respond(id, std::move(result));
  }
  // Tool failures go out as ordinary JSON-RPC results with isError true, unlike respond_error,
  // which sends a protocol-level error.
  void tool_error(const Json& id, const std::string& message) {
    respond(id, Json{{"content", Json::array({Json{{"type", "text"}, {"text", message}}})}, {"isError", true}});
  }

  void on_request(const Json& id, const std::string& method, const Json& params);
  void on_notification(const std::string& method, const Json& params);
  void initialize(const Json& id, const Json& params);
  void call_tool(const Json& id, const Json& params);

  // Tools.
  void list_drafts(const Json& id);
  void read_draft_tool(const Json& id, const Json& args);
  void write_draft_tool(const Json& id, const Json& args);
  void list_themes(const Json& id);
  void render_draft(const Json& id, const Json& args);
  void push_draft(const Json& id, const Json& args, const Json& progress_token);

  // The draft's text through the app's read (path rules), then `next`.
  void with_draft(const Json& id, const std::string& path, std::function<void(const Json& draft)> next);
  void run_job(const Json& id, const std::string& task, Json args, const Json& progress_token,
               std::function<void(const Json&)> done);
  Json job_args(const Json& draft) const;
  std::optional<std::string> workspace() const;

  CoreRuntime& core_;
  shell::script::Host& host_;
  std::optional<std::string> workspace_;
  std::ostream& out_;
  std::mutex mutex_;
  std::map<Key, Request> requests_;
};

// The command-line workspace wins; otherwise the remembered vault is read on every call, not
// cached.
std::optional<std::string> Server::workspace() const {
  if (workspace_) return workspace_;
  return vault::vault_recall();
}

// Order of checks: parse, then object with jsonrpc "2.0", then responses (no method) are dropped,
// then notifications (no id), then request validation.
void Server::handle_line(const std::string& line) {
  auto parsed = shell::parse_call(line);
  if (!parsed) return write(rpc_error(nullptr, kParseError, "Parse error: " + parsed.error()));
  const Json& message = *parsed;
  if (!message.is_object() || message.value("jsonrpc", "") != "2.0")
    return write(rpc_error(nullptr, kInvalidRequest, "Invalid Request"));
  const bool has_id = message.contains("id");
  // Messages with no method are responses to server-initiated requests, and this server sends
  // none, so they are ignored.
  if (!message.contains("method")) return;  // a response to a request of ours: we send none
  const Json& method = message["method"];
  Json params = message.value("params", Json::object());
  // Notifications never get a reply, even when their method is unknown or malformed.
  if (!has_id) {
    if (method.is_string()) on_notification(method.get<std::string>(), params);
    return;
  }
  const Json& id = message["id"];
  // Only string or integer ids are accepted. The error reply echoes the id only if it had one of
  // those types, else null.
  if (!(id.is_string() || id.is_number_integer()) || !method.is_string() || !params.is_object()) {
    Json reply_id = (id.is_string() || id.is_number_integer()) ? id : Json(nullptr);
    return write(rpc_error(reply_id, kInvalidRequest, "Invalid Request"));
  }
  // The entry must exist before dispatch, because respond, finish and run_job all look it up by
  // the same JSON-text key.
  requests_[shell::to_json_text(id)] = Request{};
  on_request(id, method.get<std::string>(), params);
}

// Only notifications/cancelled is acted on. A request still waiting on host_.call has job 0, so
// only the flag stops its answer.
void Server::on_notification(const std::string& method, const Json& params) {
  if (method != "notifications/cancelled" || !params.is_object() || !params.contains("requestId")) return;
  auto it = requests_.find(shell::to_json_text(params["requestId"]));
  if (it == requests_.end()) return;
  it->second.cancelled = true;
  if (it->second.job) host_.cancel(it->second.job);
}

// Unknown methods get kMethodNotFound; each handler is responsible for answering the id itself.
void Server::on_request(const Json& id, const std::string& method, const Json& params) {
  if (method == "initialize") return initialize(id, params);
  if (method == "ping") return respond(id, Json::object());
  if (method == "tools/list") return respond(id, Json{{"tools", mcp_tool_list()}});
  if (method == "tools/call") return call_tool(id, params);
  respond_error(id, kMethodNotFound, "Method not found: " + method);
}

// The client's protocol version is echoed if listed in kProtocolVersions; anything else, including
// absent, gets the first entry. For example, asking "2025-06-18" gets "2025-06-18", and asking
// "2024-01-01" gets "2025-11-25".
void Server::initialize(const Json& id, const Json& params) {
  std::string asked = params.value("protocolVersion", "");
  std::string version = kProtocolVersions[0];
  for (const char* known : kProtocolVersions)
    if (asked == known) version = known;
  Json info = {{"name", "pelleditor"}, {"title", "PellEditor"}, {"version", shell::AppConfig{}.version}};
  respond(id, Json{{"protocolVersion", version},
                   {"capabilities", {{"tools", {{"listChanged", false}}}}},
                   {"serverInfo", info},
                   {"instructions",
                    "PellEditor 的工作区：读写 Markdown 草稿，按作者的主题排成公众号 HTML，推到公众号草稿箱。"}});
}

// The progress token is taken from params._meta and passed only to push_draft. Every tool except
// list_themes needs a workspace. An unknown tool name is a protocol error (kInvalidParams), not a
// tool error.
void Server::call_tool(const Json& id, const Json& params) {
  const std::string name = params.value("name", "");
  Json args = params.value("arguments", Json::object());
  if (!args.is_object()) return respond_error(id, kInvalidParams, "arguments 要是对象");
  Json token = nullptr;
  if (params.contains("_meta") && params["_meta"].is_object())
    token = params["_meta"].value("progressToken", Json(nullptr));
  if (!workspace() && name != "list_themes")
    return tool_error(id, "没有工作区：用 pelleditor mcp --workspace 文件夹 指定，或先在应用里打开一个工作区");
  if (name == "list_drafts") return list_drafts(id);
  if (name == "read_draft") return read_draft_tool(id, args);
  if (name == "write_draft") return write_draft_tool(id, args);
  if (name == "list_themes") return list_themes(id);
  if (name == "render_draft") return render_draft(id, args);
  if (name == "push_draft") return push_draft(id, args, token);
  respond_error(id, kInvalidParams, "Unknown tool: " + name);
}

// ---- tools --------------------------------------------------------------------

void collect_drafts(const Json& entries, Json& out) {
  for (const auto& e : entries) {
    if (e.value("isDir", false)) {
      if (e.contains("children") && e["children"].is_array()) collect_drafts(e["children"], out);
      continue;
    }
    std::string path = e.value("path", "");
    if (!vault::is_draft_ext(vault::ext_of(path))) continue;
    out.push_back(Json{{"path", path},
                       {"name", vault::stem_of(e.value("name", ""))},
                       {"size", e["size"]},
                       {"updatedAt", e["updatedAt"]}});
  }
}

// The same JSON is sent twice: as the text content and as structuredContent.
void Server::list_drafts(const Json& id) {
  host_.call("vault_tree", Json{{"dir", *workspace()}}, [this, id](Reply reply) {
    if (!reply.ok) return tool_error(id, reply.error);
    Json drafts = Json::array();
    collect_drafts(reply.value, drafts);
    Json structured = {{"workspace", *workspace()}, {"drafts", drafts}};
    tool_result(id, shell::to_json_text(structured), structured);
  });
}

// Paths are relative to the workspace. The app's rules would read "/etc/x.md"
// as "etc/x.md" inside it; an agent meaning an absolute path is told instead.
std::optional<std::string> relative_path_problem(const std::string& path) {
  if (path.empty()) return "路径是空的";
  if (path.front() == '/' || path.find('\\') != std::string::npos)
    return "路径要相对于工作区（例如 \"文章/第一篇.md\"），不能是 " + path;
  return std::nullopt;
}

// Returns false when the key is missing or not a string; `out` is then left untouched.
bool string_arg(const Json& args, const char* key, std::string& out) {
  if (!args.contains(key) || !args[key].is_string()) return false;
  out = args[key].get<std::string>();
  return true;
}

// Path and extension are checked locally before any host call. `next` runs only on a successful
// draft_read; on a failure the error is answered as a tool error.
void Server::with_draft(const Json& id, const std::string& path, std::function<void(const Json& draft)> next) {
  if (auto problem = relative_path_problem(path)) return tool_error(id, *problem);
  if (!vault::is_draft_ext(vault::ext_of(path)))
    return tool_error(id, path + " 不是 Markdown 草稿（要 .md、.markdown 或 .txt 文件）");
  host_.call("draft_read", Json{{"dir", *workspace()}, {"id", path}}, [this, id, next = std::move(next)](Reply reply) {
    if (!reply.ok) return tool_error(id, reply.error);
    next(reply.value);
  });
}

// The text content is the raw Markdown; structuredContent adds the path and updatedAt.
void Server::read_draft_tool(const Json& id, const Json& args) {
  std::string path;
  if (!string_arg(args, "path", path)) return tool_error(id, "read_draft 要 path（草稿的相对路径）");
  with_draft(id, path, [this, id](const Json& draft) {
    Json structured = {{"path", draft["id"]}, {"content", draft["content"]}, {"updatedAt", draft["updatedAt"]}};
    tool_result(id, draft.value("content", ""), structured);
  });
}

// Whether the file exists decides the route. A missing file goes to draft_create. An existing one
// is read first, then sent to draft_write with a base time, and a "conflict" status in the reply
// becomes a tool error.
void Server::write_draft_tool(const Json& id, const Json& args) {
  std::string path;
  std::string content;
  if (!string_arg(args, "path", path) || !string_arg(args, "content", content))
    return tool_error(id, "write_draft 要 path 和 content");
  if (auto problem = relative_path_problem(path)) return tool_error(id, *problem);
  if (!vault::is_draft_ext(vault::ext_of(path)))
    return tool_error(id, path + " 不是 Markdown 草稿（要 .md、.markdown 或 .txt 文件）");
  if (auto ok = check_draft_text(content); !ok) return tool_error(id, ok.error());
  std::optional<double> expected;
  if (args.contains("expectedUpdatedAt") && args["expectedUpdatedAt"].is_number())
    expected = args["expectedUpdatedAt"].get<double>();
  const std::string dir = *workspace();
  // Shared by the create and the write routes. The reported path is the reply's id when present,
  // else the requested path.
  auto written = [this, id, path](Reply reply) {
    if (!reply.ok) return tool_error(id, reply.error);
    const Json& v = reply.value;
    if (v.value("status", "") == "conflict")
      return tool_error(id, "没有写：" + path + " 在磁盘上已经改过（先用 read_draft 读最新的内容）");
    std::string at = v.contains("id") ? v.value("id", path) : path;
    Json structured = {{"path", at}, {"updatedAt", v.value("updatedAt", 0.0)}};
    tool_result(id, "已写入 " + at, structured);
  };
  // The same commands the window saves and creates drafts with: the path
  // rules refuse anything outside the workspace, the write is atomic.
  auto full = vault::resolve(dir, path);
  if (!full) return tool_error(id, full.error());
  if (!shell::fs::entry_exists(*full)) {
    // A caller passing expectedUpdatedAt expects an existing file, so a vanished file is refused
    // instead of being created again.
    if (expected) return tool_error(id, "没有写：" + path + " 已经不在了");
    std::string name = vault::stem_of(vault::last_segment(path));
    return host_.call("draft_create",
                      Json{{"dir", dir}, {"parent", vault::parent_of(path)}, {"name", name}, {"content", content}},
                      written);
  }
  host_.call("draft_read", Json{{"dir", dir}, {"id", path}},
             [this, id, dir, path, content, expected, written](Reply read) {
               if (!read.ok) return tool_error(id, read.error);
               // Without expectedUpdatedAt, the just-read updatedAt becomes the base. The write
               // then conflicts only if the file changes between this read and draft_write.
               double base = expected.value_or(read.value.value("updatedAt", 0.0));
               host_.call("draft_write",
                          Json{{"dir", dir}, {"id", path}, {"content", content}, {"baseUpdatedAt", base}}, written);
             });
}

// Preferences are the entry for this workspace folder in the prefs map, or an empty object when it
// is missing or not an object.
Json Server::job_args(const Json& draft) const {
  const std::string dir = *workspace();
  Json prefs = Json::object();
  vault::PrefsMap map = vault::read_prefs_map();
  if (auto it = map.find(dir); it != map.end() && it->second.is_object()) prefs = it->second;
  return Json{{"dir", dir}, {"content", draft["content"]}, {"name", draft["name"]}, {"prefs", prefs}};
}

// Starts a host job for a tracked, uncancelled request and routes its events. "progress" becomes a
// notification only when a token was given, "result" goes to `done`, "error" becomes a tool error,
// and other event names are ignored.
void Server::run_job(const Json& id, const std::string& task, Json args, const Json& progress_token,
                     std::function<void(const Json&)> done) {
  auto it = requests_.find(shell::to_json_text(id));
  // A request cancelled before its job could start is dropped here without an answer.
  if (it == requests_.end() || it->second.cancelled) return (void)finish(id);
  // Shared by every event of this job, so progress numbers count 1, 2, 3 and so on.
  auto step = std::make_shared<int>(0);
  it->second.job = host_.start(
      task, args, [this, id, progress_token, step, done = std::move(done)](const std::string& name, const Json& data) {
        if (name == "progress") {
          if (progress_token.is_null()) return;
          write(Json{{"jsonrpc", "2.0"},
                     {"method", "notifications/progress"},
                     {"params", {{"progressToken", progress_token}, {"progress", ++*step}, {"message", data}}}});
        } else if (name == "result") {
          done(data);
        } else if (name == "error") {
          tool_error(id, failure_of(data).message);
        }
      });
}

// Runs without draft or workspace arguments, which is why call_tool lets it through without a
// workspace.
void Server::list_themes(const Json& id) {
  run_job(id, "themes", Json::object(), nullptr, [this, id](const Json& themes) {
    Json structured = {{"themes", themes}};
    tool_result(id, shell::to_json_text(structured), structured);
  });
}

// theme and density are passed as null when absent. The result's "failed" field is reported as
// remoteImagesLeft.
void Server::render_draft(const Json& id, const Json& args) {
  std::string path;
  if (!string_arg(args, "path", path)) return tool_error(id, "render_draft 要 path（草稿的相对路径）");
  with_draft(id, path, [this, id, args](const Json& draft) {
    Json job = job_args(draft);
    job["theme"] = args.value("theme", Json(nullptr));
    job["density"] = args.value("density", Json(nullptr));
    run_job(id, "render", std::move(job), nullptr, [this, id](const Json& result) {
      tool_result(id, result.value("html", ""),
                  Json{{"title", result["title"]}, {"html", result["html"]}, {"remoteImagesLeft", result["failed"]}});
    });
  });
}

// cover and update are validated before the draft is read. The cover path's own checks run after
// the read, and the cover bytes come through image_read before the publish job starts.
void Server::push_draft(const Json& id, const Json& args, const Json& progress_token) {
  std::string path;
  if (!string_arg(args, "path", path)) return tool_error(id, "push_draft 要 path（草稿的相对路径）");
  std::optional<std::string> cover;
  if (args.contains("cover")) {
    if (!args["cover"].is_string()) return tool_error(id, "cover 要是工作区里图片的相对路径");
    cover = args["cover"].get<std::string>();
  }
  Json update = nullptr;
  if (args.contains("update")) {
    const Json& u = args["update"];
    // update must be an object with a string mediaId and an integer index from 0 to 7, matching
    // the schema in mcp_tools.
    if (!u.is_object() || !u.contains("mediaId") || !u["mediaId"].is_string() || !u.contains("index") ||
        !u["index"].is_number_integer() || u["index"].get<int>() < 0 || u["index"].get<int>() > 7)
      return tool_error(id, "update 要写成 {\"mediaId\": \"…\", \"index\": 0 到 7}");
    update = Json{{"mediaId", u["mediaId"]}, {"index", u["index"]}};
  }
  with_draft(id, path, [this, id, cover, update, progress_token](const Json& draft) {
    Json job = job_args(draft);
    job["update"] = update;
    auto push = [this, id, progress_token](Json job) {
      run_job(id, "publish", std::move(job), progress_token, [this, id](const Json& r) {
        std::string text = "media_id: " + r.value("mediaId", "") + "\n" + r.value("toast", "");
        if (r.contains("report") && r["report"].is_string()) text += "\n\n" + r["report"].get<std::string>();
        tool_result(id, text,
                    Json{{"mediaId", r["mediaId"]},
                         {"updated", r["updated"]},
                         {"uploaded", r["uploaded"]},
                         {"smallestEdge", r["smallestEdge"]}});
      });
    };
    // Without a cover, the job is published right away with the draft's own content.
    if (!cover) return push(std::move(job));
    if (auto problem = relative_path_problem(*cover)) return tool_error(id, *problem);
    if (!vault::is_image_path(*cover)) return tool_error(id, *cover + " 不是图片");
    host_.call("image_read", Json{{"dir", *workspace()}, {"path", *cover}},
               [this, id, job, cover, push](Reply reply) mutable {
                 if (!reply.ok) return tool_error(id, reply.error);
                 job["cover"] = Json{{"dataUrl", reply.value}, {"name", vault::last_segment(*cover)}};
                 push(std::move(job));
               });
  });
}

}  // namespace

// Returns 1 with a message on standard error when the given workspace is not a folder; standard
// output is kept for protocol lines. Otherwise it returns 0 after input ends and all work is done.
int serve_mcp(CoreRuntime& core, const std::optional<std::string>& workspace, std::istream& in, std::ostream& out) {
  std::optional<std::string> dir = workspace;
  if (dir) {
    auto info = shell::fs::stat_path(*dir);
    if (!info || !info->is_dir) {
      std::cerr << "pelleditor: 工作区不是文件夹：" << *dir << "\n";
      return 1;
    }
  }
  Server server(core, dir, out);
  auto& loop = core.host().loop();
  bool input_done = false;
  // The reader captures server, loop and input_done by reference, which holds because it is joined
  // before they go out of scope.
  std::thread reader([&] {
    std::string line;
    while (std::getline(in, line)) {
      // Blank or whitespace-only lines are skipped instead of being answered with a parse error.
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      // Each line is handled on the loop thread, so requests_ is touched only from there.
      loop.post([&server, line] { server.handle_line(line); });
    }
    // Posted after every input line, so the flag is queued behind the last request rather than
    // being set from the reader thread.
    loop.post([&] { input_done = true; });
  });
  // The loop keeps running after input ends until every pending answer has been sent.
  core.host().run([&] { return input_done && server.idle(); });
  reader.join();
  return 0;
}

}  // namespace tarn_editor_lib::cli
