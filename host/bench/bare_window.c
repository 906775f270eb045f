/* The start-up baseline: a bare GTK window with one WebKitGTK view that loads a
 * small page. Once the page's first frame is drawn it prints
 * "PELL_MARK painted <monotonic ns>" on standard error, the same line the
 * application prints, and stays open until it is ended.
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

static void mark(const char* name) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  fprintf(stderr, "PELL_MARK %s %lld\n", name, (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  fflush(stderr);
}

static void on_message(WebKitUserContentManager* ucm, WebKitJavascriptResult* result, gpointer data) {
  (void)ucm;
  (void)result;
  (void)data;
  mark("painted");
}

int main(int argc, char** argv) {
  mark("main");
  gtk_init(&argc, &argv);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(ucm, "bench");
  g_signal_connect(ucm, "script-message-received::bench", G_CALLBACK(on_message), NULL);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(ucm);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "bare://page/");
  gtk_widget_show_all(window);
  mark("window-shown");
  gtk_main();
  return 0;
}
