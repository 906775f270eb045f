/* The start-up baseline: a bare GTK window with one WebKitGTK view that loads a
 * small page. Once the page's first frame is drawn it prints
 * "PELL_MARK painted <monotonic ns>" on standard error, the same line the
 * application prints, and stays open until it is ended.
 *
 * With --echo it times instead WebKit's own script-message round trip (a reply
 * handler that answers its argument at once), the floor under any bridge:
 * 60 batches of 50 calls, printed as "PELL_ECHO <per-call ms of each batch>".
 *
 * With --automation it loads nothing and lets WebKitWebDriver drive its view,
 * drawn the way the application draws (on the CPU when there is no GPU render
 * node), so a benchmark can type into a bare page beside the application.
 *
 * cc bare_window.c $(pkg-config --cflags --libs webkit2gtk-4.1) -o bare_window */
#include <stdio.h>
#include <time.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset=utf-8><title>bare</title></head>"
    "<body><h1>Bare window</h1><p>A small page.</p>"
    "<script>requestAnimationFrame(() => requestAnimationFrame(() =>"
    " window.webkit.messageHandlers.bench.postMessage('painted')));</script>"
    "</body></html>";

static const char kEchoPage[] =
    "<!doctype html><html><head><meta charset=utf-8><title>echo</title></head><body><p>echo</p><script>"
    "(async () => { const h = window.webkit.messageHandlers.echo; const out = [];"
    " for (let i = 0; i < 100; i++) await h.postMessage({ cmd: 'echo', args: { value: i } });"
    " for (let k = 0; k < 60; k++) { const t0 = performance.now();"
    "  for (let i = 0; i < 50; i++) await h.postMessage({ cmd: 'echo', args: { value: i } });"
    "  out.push((performance.now() - t0) / 50); }"
    " window.webkit.messageHandlers.bench.postMessage(out.join(' ')); })();"
    "</script></body></html>";

static gboolean echo_mode = FALSE;
static GtkWidget* the_view = NULL;

static WebKitWebView* create_view_for_automation(WebKitAutomationSession* session, gpointer data) {
  (void)session;
  (void)data;
  return WEBKIT_WEB_VIEW(the_view);
}

static void on_automation_started(WebKitWebContext* ctx, WebKitAutomationSession* session, gpointer data) {
  (void)ctx;
  (void)data;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare_window");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(create_view_for_automation), NULL);
}

/* A DRM render node is how a GPU is reached; the application draws on the CPU without one. */
static gboolean has_gpu_render_node(void) {
  GDir* dir = g_dir_open("/dev/dri", 0, NULL);
  if (!dir) return FALSE;
  gboolean found = FALSE;
  const char* name;
  while (!found && (name = g_dir_read_name(dir)) != NULL) found = g_str_has_prefix(name, "renderD");
  g_dir_close(dir);
  return found;
}

static gboolean on_echo(WebKitUserContentManager* ucm, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  (void)ucm;
  (void)data;
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

static void mark(const char* name) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  fprintf(stderr, "PELL_MARK %s %lld\n", name, (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  fflush(stderr);
}

static void on_message(WebKitUserContentManager* ucm, WebKitJavascriptResult* result, gpointer data) {
  (void)ucm;
  (void)data;
  if (!echo_mode) {
    mark("painted");
    return;
  }
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  fprintf(stderr, "PELL_ECHO %s\n", text);
  fflush(stderr);
  g_free(text);
  gtk_main_quit();
}

int main(int argc, char** argv) {
  mark("main");
  gtk_init(&argc, &argv);
  echo_mode = argc > 1 && g_strcmp0(argv[1], "--echo") == 0;
  gboolean automation = argc > 1 && g_strcmp0(argv[1], "--automation") == 0;
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(ucm, "bench");
  g_signal_connect(ucm, "script-message-received::bench", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "echo", NULL);
  g_signal_connect(ucm, "script-message-with-reply-received::echo", G_CALLBACK(on_echo), NULL);
  GtkWidget* view;
  if (automation) {
    WebKitWebContext* ctx = webkit_web_context_new();
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), NULL);
    view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm,
                                   "is-controlled-by-automation", TRUE, NULL));
    if (!has_gpu_render_node())
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_main_quit), NULL);
  } else {
    view = webkit_web_view_new_with_user_content_manager(ucm);
  }
  the_view = view;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  if (!automation) webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), echo_mode ? kEchoPage : kPage, "bare://page/");
  gtk_widget_show_all(window);
  mark("window-shown");
  gtk_main();
  return 0;
}
