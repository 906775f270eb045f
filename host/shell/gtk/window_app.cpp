// The one window: GTK 3 + WebKitGTK 4.1, the page served from the embedded
// table under the app's own secure scheme, and the command bridge on a script
// message handler with reply.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "../answer_tickets.hpp"
#include "../app.hpp"
#include "../assets.hpp"
#include "../bench_marks.hpp"
#include "../json_writer.hpp"
#include "../log.hpp"
#include "../navigation_policy.hpp"
#include "../paths.hpp"
#include "../uploads.hpp"
#include "gtk_platform.hpp"
#include "main_poster.hpp"

namespace shell {
namespace {

constexpr const char* kScheme = "pell";
constexpr const char* kOrigin = "pell://app/";
constexpr const char* kHandler = "pell";
// Answers at least this large reach the page as response bodies it fetches
// (kAnswerPath + ticket + "/" + piece) instead of a script value: converting a
// value of many megabytes to and from JavaScript would hold the main thread.
constexpr std::size_t kTicketBytes = 256 * 1024;
constexpr std::string_view kAnswerPath = "/__answer/";
// The page posts large bytes here (with its token) and gets a ticket back.
constexpr std::string_view kUploadPath = "/__upload";
// What the product's own schemes serve are pictures, never documents that run.
constexpr const char* kSchemePolicy = "default-src 'none'; style-src 'unsafe-inline'; img-src data:; sandbox";

class ViewEvents final : public EventSink {
 public:
  ViewEvents(MainPoster& main) : main_(main) {}
  void set_view(WebKitWebView* view) { view_ = view; }
  void emit(const std::string& event, const Json& payload) override {
    std::string script =
        "window.__pellEmit&&window.__pellEmit(" + Json(event).dump() + "," + to_json_text(payload) + ")";
    main_.post([this, script = std::move(script)] {
      if (view_)
        webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  }

 private:
  MainPoster& main_;
  WebKitWebView* view_ = nullptr;
};

struct Window;

// One product scheme as registered with the web context.
struct SchemeSlot {
  Window* window;
  const CustomScheme* scheme;
};

struct Window {
  AppSetup* setup = nullptr;
  AssetTable assets = AssetTable::page();
  gtk::IdlePoster poster;
  ViewEvents events{poster};
  gtk::GtkPlatform platform;
  std::unique_ptr<Context> context;
  std::unique_ptr<WorkerPool> pool;
  // The product's schemes are served here, apart from the commands: a slow
  // remote picture never holds a command.
  std::unique_ptr<WorkerPool> scheme_pool;
  std::unique_ptr<Bridge> bridge;
  AnswerTickets tickets;
  std::vector<std::unique_ptr<SchemeSlot>> scheme_slots;
  // Cleared when the window goes away; late scheme answers then only let go.
  std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
  std::string token = random_token();
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Set once the application page has loaded; from then on the main frame
  // stays on it.
  bool page_loaded = false;
};

// Bytes handed to WebKit without a copy: they stay where they are, held by
// `owner`, until the stream lets go of them.
template <class Owner>
GBytes* held_bytes(const std::shared_ptr<Owner>& owner, const void* data, std::size_t size) {
  auto keep = std::make_unique<std::shared_ptr<Owner>>(owner);
  return g_bytes_new_with_free_func(
      data, size, [](gpointer p) { std::unique_ptr<std::shared_ptr<Owner>>(static_cast<std::shared_ptr<Owner>*>(p)); },
      keep.release());
}

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Answers a request with a body made of `pieces` (each released with the stream).
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& mime,
                    const std::vector<GBytes*>& pieces, const HeaderList& extra) {
  GInputStream* stream = g_memory_input_stream_new();
  gint64 length = 0;
  for (GBytes* piece : pieces) {
    length += static_cast<gint64>(g_bytes_get_size(piece));
    g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), piece);
    g_bytes_unref(piece);
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  if (status != 200) {
    std::string reason(status_text(status));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason.c_str());
  }
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : extra) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void finish_request(WebKitURISchemeRequest* request, int status, const std::string& mime, std::string body,
                    const HeaderList& extra) {
  auto owned = std::make_shared<std::string>(std::move(body));
  finish_request(request, status, mime, {held_bytes(owned, owned->data(), owned->size())}, extra);
}

// A request body being read: asynchronously, a piece at a time, so the main
// loop keeps running while tens of megabytes arrive.
struct UploadRead {
  Window* window;
  WebKitURISchemeRequest* request;
  GInputStream* body;
  std::string ticket;  // "" for a new body
  std::string bytes;
  ~UploadRead() {
    g_object_unref(body);
    g_object_unref(request);
  }
};

constexpr gsize kUploadPiece = 1 << 20;

void upload_piece_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<UploadRead> read(static_cast<UploadRead*>(data));
  const HeaderList headers = {{"Cache-Control", "no-store"}};
  GBytes* piece = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
  if (!piece) return finish_request(read->request, 400, "text/plain", std::string("读不了上传的内容"), headers);
  gsize size = 0;
  const auto* data_ptr = static_cast<const char*>(g_bytes_get_data(piece, &size));
  read->bytes.append(data_ptr, size);
  g_bytes_unref(piece);
  if (size > 0) {
    GInputStream* body = read->body;
    g_input_stream_read_bytes_async(body, kUploadPiece, G_PRIORITY_DEFAULT, nullptr, upload_piece_read, read.release());
    return;
  }
  if (!read->window->alive->load()) return;
  auto& uploads = read->window->setup->states.get<Uploads>();
  std::string ticket = read->ticket;
  if (ticket.empty()) {
    ticket = random_token();
    uploads.put(ticket, std::move(read->bytes));
  } else if (!uploads.append(ticket, read->bytes)) {
    return finish_request(read->request, 404, "text/plain", std::string("上传的前一段不见了"), headers);
  }
  finish_request(read->request, 200, "application/json", Json{{"ticket", ticket}}.dump(), headers);
}

// A request body from the page, kept under a ticket or appended to one (see
// shell/uploads.hpp). Only the page that holds the token may send one.
void receive_upload(Window* w, WebKitURISchemeRequest* request) {
  const HeaderList headers = {{"Cache-Control", "no-store"}};
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string_view query = uri ? std::string_view(uri) : std::string_view();
  query = query.substr(std::min(query.size(), query.find('?')));
  auto target = upload_target(query, w->token);
  if (!method || std::string_view(method) != "POST" || !target)
    return finish_request(request, 403, "text/plain", std::string("只接受应用主页面的上传"), headers);
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return finish_request(request, 400, "text/plain", std::string("上传的内容是空的"), headers);
  g_object_ref(request);
  auto read = std::make_unique<UploadRead>(w, request, body, std::move(*target), std::string());
  g_input_stream_read_bytes_async(body, kUploadPiece, G_PRIORITY_DEFAULT, nullptr, upload_piece_read, read.release());
}

void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string_view path = raw_path ? raw_path : "/";
  if (bench::enabled()) bench::mark(std::string("serve:") + std::string(path));
  if (path.starts_with(kAnswerPath)) {
    HeaderList headers = {{"Cache-Control", "no-store"}};
    std::string_view rest = path.substr(kAnswerPath.size());
    std::size_t slash = rest.find('/');
    std::size_t index = 0;
    std::string_view digits = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    std::optional<AnswerPiece> piece;
    if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size())
      piece = w->tickets.take(std::string(rest.substr(0, slash)), index);
    if (!piece) return finish_request(request, 404, "text/plain", std::string(), headers);
    std::vector<GBytes*> parts;
    for (std::string_view span : piece->spans) parts.push_back(held_bytes(piece->body, span.data(), span.size()));
    finish_request(request, 200, "application/json", parts, headers);
    return;
  }
  if (path == kUploadPath) return receive_upload(w, request);
  ServedAsset asset = w->assets.serve(path);
  int status = asset.status;
  std::string mime = status == 200 ? asset.mime : std::string("text/plain");
  finish_request(request, status, mime, std::move(asset.body),
                 {{"Content-Security-Policy", kPagePolicy}, {"Cache-Control", "no-store"}});
}

// A product scheme: the handler runs on the scheme pool, the answer is sent
// back on the main thread.
void serve_custom(WebKitURISchemeRequest* request, gpointer data) {
  auto* slot = static_cast<SchemeSlot*>(data);
  Window* w = slot->window;
  const char* raw_uri = webkit_uri_scheme_request_get_uri(request);
  std::string uri = raw_uri ? raw_uri : "";
  g_object_ref(request);
  const CustomScheme* scheme = slot->scheme;
  auto alive = w->alive;
  w->scheme_pool->submit([w, scheme, request, uri = std::move(uri), alive] {
    SchemeResponse answer = alive->load() ? scheme->handler(uri, *w->context) : SchemeResponse::refuse(503, "");
    if (!answer.why.empty()) log::warn("shell", "不提供 " + uri + "：" + answer.why);
    auto shared = std::make_shared<SchemeResponse>(std::move(answer));
    w->poster.post([request, shared, alive] {
      if (alive->load()) {
        HeaderList headers = std::move(shared->headers);
        headers.emplace_back("Content-Security-Policy", kSchemePolicy);
        headers.emplace_back("X-Content-Type-Options", "nosniff");
        finish_request(request, shared->status, shared->mime, std::move(shared->body), headers);
      }
      g_object_unref(request);
    });
  });
}

// Keeps the view on the embedded page: dropped files, links, scripts and
// article markup (a meta refresh) cannot navigate or reload it. The page has
// no frames of its own, so every navigation action is treated as the main
// frame's.
gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(req);
    const char* current = webkit_web_view_get_uri(view);
    bool reload = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD;
    // A srcdoc document only ever loads into a frame (the draft reader's
    // sandboxed one); the frame name cannot tell subframes from the main view.
    std::string_view target = uri ? uri : "";
    if (target == "about:srcdoc" || allow_navigation(w->page_loaded, current ? current : "", target, reload)) {
      webkit_policy_decision_use(decision);
    } else {
      log::warn("shell", std::string("refused a navigation to ") + (uri ? uri : ""));
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  if (event == WEBKIT_LOAD_COMMITTED && uri && is_app_page(uri)) w->page_loaded = true;
}

// The window is going away: stop answering and join the workers while the
// view, the poster and the event sink still exist.
void on_window_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->alive->store(false);
  w->events.set_view(nullptr);
  if (w->bridge) w->bridge->shutdown();
  w->view = nullptr;
  gtk_main_quit();
}

struct ReplyHandle {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  AnswerTickets& tickets;
  ReplyHandle(WebKitScriptMessageReply* r, JSCContext* c, AnswerTickets& t)
      : reply(webkit_script_message_reply_ref(r)), js(static_cast<JSCContext*>(g_object_ref(c))), tickets(t) {}
  ~ReplyHandle() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  }
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;
  void send(Reply answer) {
    std::string text;
    if (answer.ok && is_raw_json(answer.value) && raw_json_text(answer.value).size() >= kTicketBytes) {
      // Written ahead of time: the text moves into the ticket as it is.
      auto body = std::make_shared<AnswerBody>();
      body->head = "{\"ok\":true,\"value\":";
      body->raw = std::move(answer.value.get_binary());
      body->tail = "}";
      text = ticket_reply(std::move(body));
    } else {
      text = envelope_text(answer);
      // The page fetches a large answer as a body (see kTicketBytes).
      if (text.size() >= kTicketBytes) {
        auto body = std::make_shared<AnswerBody>();
        body->head = std::move(text);
        text = ticket_reply(std::move(body));
      }
    }
    JSCValue* value = jsc_value_new_from_json(js, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }

 private:
  std::string ticket_reply(std::shared_ptr<AnswerBody> body) {
    if (bench::enabled()) bench::mark("ticket:" + std::to_string(body->size()));
    auto ticket = tickets.put(std::move(body));
    std::string address = std::string(kOrigin).append(kAnswerPath.substr(1)) + ticket.id;
    return "{\"ok\":true,\"body\":" + Json(address).dump() + ",\"pieces\":" + std::to_string(ticket.pieces) + "}";
  }
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!w->view) return FALSE;
  auto handle = std::make_shared<ReplyHandle>(reply, jsc_value_get_context(value), w->tickets);
  char* raw = jsc_value_to_json(value, 0);
  auto message = parse_call(raw ? raw : "null");
  g_free(raw);
  if (!message) {
    handle->send(Reply::failure(std::move(message).take_error()));
    return TRUE;
  }
  const char* uri = webkit_web_view_get_uri(w->view);
  bool from_page = uri && std::string(uri).rfind(kOrigin, 0) == 0;
  // The token exists only in the top frame of our page; frames from elsewhere
  // cannot read it.
  bool token_ok = message->is_object() && message->contains("token") && (*message)["token"].is_string() &&
                  (*message)["token"].get<std::string>() == w->token;
  if (!from_page || !token_ok) {
    handle->send(Reply::failure("只接受应用主页面的调用", ErrorCode::InvalidRequest));
    return TRUE;
  }
  w->bridge->dispatch_call(*message, [handle](Reply answer) { handle->send(std::move(answer)); });
  return TRUE;
}

// A DRM render node is how a GPU is reached; with none, GL is software.
bool has_gpu_render_node() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  return false;
}

WebKitWebView* create_view_for_automation(WebKitAutomationSession*, gpointer data) {
  return static_cast<Window*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* w = static_cast<Window*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, w->setup->config.product_name.c_str());
  webkit_application_info_set_version(info, 0, 1, 3);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(create_view_for_automation), w);
}

WebKitWebContext* make_context(Window& w, bool automation) {
  std::string data_dir, cache_dir;
  if (auto d = paths::data_dir()) data_dir = (*d / "webview").string();
  if (auto c = paths::cache_dir()) cache_dir = (*c / "webview").string();
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(),
                                      "base-cache-directory", cache_dir.empty() ? nullptr : cache_dir.c_str(), nullptr);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(ctx, kScheme, serve_scheme, &w, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  for (const CustomScheme& scheme : w.setup->schemes) {
    auto slot = std::make_unique<SchemeSlot>(SchemeSlot{&w, &scheme});
    webkit_web_context_register_uri_scheme(ctx, scheme.name.c_str(), serve_custom, slot.get(), nullptr);
    // Pictures for a secure page: not mixed content.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.name.c_str());
    w.scheme_slots.push_back(std::move(slot));
  }
  if (automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), &w);
  }
  return ctx;
}

// The window icon comes from the embedded page like everything else.
void set_window_icon(GtkWindow* window, const AssetTable& assets) {
  ServedAsset icon = assets.serve("/apple-touch-icon.png");
  if (icon.status != 200) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon.body.data()), icon.body.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

// Benchmarks: a tick every 5 ms on the main loop; a gap over 50 ms between
// two ticks is a stall of the window, reported as "stall:<ms>".
void watch_stalls() {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point last = Clock::now();
  g_timeout_add(
      5,
      [](gpointer) -> gboolean {
        auto now = Clock::now();
        auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
        if (gap > 50) bench::mark("stall:" + std::to_string(gap));
        last = now;
        return G_SOURCE_CONTINUE;
      },
      nullptr);
}

}  // namespace

void keep_allocator_switch_to_this_process() {
  // WebKit's allocator (libpas) in the window's process: its scavenger thread
  // holds the heap lock while it walks every thread's cache, and after the
  // megabytes of a large answer the main thread and the IPC thread spun on
  // that lock for 100-240 ms. The launcher sets "Malloc" (read by WebKit
  // before main) so this process uses the C library's allocator; the web and
  // network processes, agents and every other child keep their own.
  if (g_getenv("PELL_WINDOW_MALLOC")) {
    g_unsetenv("Malloc");
    g_unsetenv("PELL_WINDOW_MALLOC");
  }
}

void prepare_window_environment(const WindowOptions& options) {
  if (options.automation || g_getenv("PELL_DEVTOOLS")) return;
  for (const char* name : {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"}) g_unsetenv(name);
}

int run_window(AppSetup& setup, const WindowOptions& options) {
  // WM_CLASS ("com.tarn-editor.app", "PellEditor") and the Wayland app id, which
  // the desktop entry's name and StartupWMClass match.
  g_set_prgname(setup.config.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "PellEditor 运行不了：打不开显示\n");
    return 1;
  }
  // Set after initialisation, which derives a class from the program name.
  gdk_set_program_class(setup.config.product_name.c_str());
  Window w;
  w.setup = &setup;
  setup.states.manage(std::make_unique<Uploads>());
  w.context = std::make_unique<Context>(Context{setup.states, w.events, w.platform});
  w.pool = std::make_unique<WorkerPool>(4);
  w.scheme_pool = std::make_unique<WorkerPool>(4);
  w.bridge = std::make_unique<Bridge>(setup.commands, *w.context, *w.pool, w.poster);

  WebKitWebContext* web_context = make_context(w, options.automation);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandler, nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::pell", G_CALLBACK(on_message), &w);
  std::string token_script = "Object.defineProperty(window,'__pellToken',{value:'" + w.token +
                             "',enumerable:false,configurable:false,writable:false});";
  // Benchmarks ask the page to report its milestones.
  if (bench::enabled()) token_script += "window.__pellBench=" + Json(bench::mode()).dump() + ";";
  WebKitUserScript* script = webkit_user_script_new(token_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);

  w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", ucm,
                                        "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(ucm);
  WebKitSettings* settings = webkit_web_view_get_settings(w.view);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("PELL_DEVTOOLS") != nullptr);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Without a GPU, WebKit composites through Mesa's software GL, which costs
  // seconds of start-up and over 100 MB on a 2-core machine; its own CPU
  // drawing is faster there.
  if (!has_gpu_render_node())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(decide_policy), &w);
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
  w.events.set_view(w.view);
  // Loading starts the web process, the longest step of the start: begin it
  // before the window and the start-up hooks are set up.
  if (!options.automation) webkit_web_view_load_uri(w.view, std::string(kAppPage).c_str());

  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w.window), setup.config.title.c_str());
  set_window_icon(GTK_WINDOW(w.window), w.assets);
  gtk_window_set_default_size(GTK_WINDOW(w.window), setup.config.width, setup.config.height);
  GdkGeometry hints{};
  hints.min_width = setup.config.min_width;
  hints.min_height = setup.config.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(w.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  g_signal_connect(w.window, "destroy", G_CALLBACK(on_window_destroy), &w);
  // WebDriver's DELETE /session closes the view; closing the window ends the app.
  g_signal_connect_swapped(w.view, "close", G_CALLBACK(gtk_widget_destroy), w.window);
  w.platform.set_window(GTK_WINDOW(w.window));

  if (setup.on_startup) {
    bench::mark("startup-hooks");
    auto started = setup.on_startup(*w.context);
    if (!started) {
      std::fprintf(stderr, "PellEditor 启动失败：%s\n", started.error().c_str());
      return 1;
    }
  }
  gtk_widget_show_all(w.window);
  gtk_widget_grab_focus(GTK_WIDGET(w.view));
  bench::mark("window-shown");
  if (bench::enabled()) watch_stalls();
  gtk_main();
  w.alive->store(false);
  w.events.set_view(nullptr);
  w.scheme_pool->stop();
  w.bridge->shutdown();
  if (setup.on_shutdown) setup.on_shutdown(setup.states);
  w.poster.close();
  w.bridge.reset();
  w.pool.reset();
  w.scheme_pool.reset();
  g_object_unref(web_context);
  return 0;
}

}  // namespace shell
