/*
 * Gives the GTK desktop its file pickers, message and confirm boxes, URL launching, showing a path
 * in the file manager, and plain-text clipboard reads. Each dialog is built with window_ as its
 * parent, run with gtk_dialog_run, which blocks in a nested main loop until the user answers, and
 * then destroyed, so every call returns only after the user is done. A cancelled pick comes back
 * as an empty optional rather than an error. Strings and errors allocated by GLib are held in
 * unique_ptr deleters, so each early return frees them. GLib failures become fail results carrying
 * the GError message, or a fixed fallback text when no error was set.
 */
#include "gtk_platform.hpp"

#include <gio/gio.h>

#include <memory>

namespace shell::gtk {
namespace {

// Owns strings that GLib allocates for the caller (paths, URIs, chooser filenames) and frees them
// with g_free.
struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFreeDeleter>;

// Adopts a GError left by a failed call, so its message can be read while building the result and
// the error is freed on return.
struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// Each DialogFilter becomes one named GTK filter with one glob per extension: "png" becomes
// "*.png", while "*" stays "*" and matches every file.
void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      std::string pattern = ext == "*" ? "*" : "*." + ext;
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes ownership
  }
}

}  // namespace

// Returns nullopt when the user cancels or closes the dialog, otherwise the chosen local paths.
// With directory set it picks folders, and multiple allows several to be chosen at once.
Result<std::optional<std::vector<std::string>>> GtkPlatform::open_dialog(const OpenDialogOptions& options) {
  GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(options.title.empty() ? nullptr : options.title.c_str(), window_, action, "取消",
                                  GTK_RESPONSE_CANCEL, "选择", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  // Start in the given folder, else the home folder rather than an empty "Recent" list.
  const char* start = options.default_path.empty() ? g_get_home_dir() : options.default_path.c_str();
  if (start) gtk_file_chooser_set_current_folder(chooser, start);
  add_filters(chooser, options.filters);
  std::optional<std::vector<std::string>> picked;
  // Any response other than ACCEPT (Cancel, Escape, closing the window) leaves picked empty, which
  // tells the caller the user backed out.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> paths;
    // The list and every filename in it are new allocations: each name is copied into paths and
    // freed, then the list itself is freed.
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* it = files; it; it = it->next) {
      paths.emplace_back(static_cast<char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
    picked = std::move(paths);
  }
  // The dialog is destroyed only after the filenames have been read from it, on both the accept
  // and the cancel path.
  gtk_widget_destroy(dialog);
  return picked;
}

Result<std::optional<std::string>> GtkPlatform::save_dialog(const SaveDialogOptions& options) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(options.title.empty() ? nullptr : options.title.c_str(), window_,
                                                  GTK_FILE_CHOOSER_ACTION_SAVE, "取消", GTK_RESPONSE_CANCEL, "保存",
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // GTK asks before replacing an existing file, so an accepted path may name a file the user
  // agreed to overwrite.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!options.default_path.empty()) {
    GString_ dirname(g_path_get_dirname(options.default_path.c_str()));
    GString_ basename(g_path_get_basename(options.default_path.c_str()));
    // Example: "/home/u/notes.md" opens in /home/u with the name notes.md filled in, while a
    // relative "notes.md" only fills in the name, because its dirname "." is not set as the
    // folder.
    if (g_path_is_absolute(options.default_path.c_str())) gtk_file_chooser_set_current_folder(chooser, dirname.get());
    gtk_file_chooser_set_current_name(chooser, basename.get());
  }
  add_filters(chooser, options.filters);
  std::optional<std::string> picked;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // A null filename leaves picked empty, so the caller sees the same result as a cancel.
    GString_ file(gtk_file_chooser_get_filename(chooser));
    if (file) picked = std::string(file.get());
  }
  gtk_widget_destroy(dialog);
  return picked;
}

namespace {

// Any kind other than "warning" or "error", including an empty one, gives an information dialog.
GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

}  // namespace

Result<void> GtkPlatform::message_dialog(const MessageOptions& options) {
  // The message goes in as the argument to "%s", so any % in it is shown as written rather than
  // read as a format directive.
  GtkWidget* dialog = gtk_message_dialog_new(window_, GTK_DIALOG_MODAL, message_type(options.kind), GTK_BUTTONS_NONE,
                                             "%s", options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), options.ok_label.empty() ? "好" : options.ok_label.c_str(),
                        GTK_RESPONSE_OK);
  // The response is ignored: the call only waits until the user dismisses the box.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return {};
}

// Returns true only when the OK button is chosen; Cancel, Escape or closing the window all give
// false.
Result<bool> GtkPlatform::confirm_dialog(const MessageOptions& options) {
  GtkWidget* dialog = gtk_message_dialog_new(window_, GTK_DIALOG_MODAL, message_type(options.kind), GTK_BUTTONS_NONE,
                                             "%s", options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), options.cancel_label.empty() ? "取消" : options.cancel_label.c_str(),
                        GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), options.ok_label.empty() ? "确定" : options.ok_label.c_str(),
                        GTK_RESPONSE_OK);
  // Making Cancel the default means that pressing Enter without choosing declines.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  bool ok = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
  gtk_widget_destroy(dialog);
  return ok;
}

Result<void> GtkPlatform::open_url(const std::string& url) {
  GError* raw = nullptr;
  // Opens the URL with the desktop's default handler for its scheme.
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
    ErrorPtr error(raw);
    return fail(error ? error->message : "打不开");
  }
  return {};
}

Result<void> GtkPlatform::reveal_path(const std::string& path) {
  GError* raw = nullptr;
  GString_ uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
  if (!uri) {
    ErrorPtr error(raw);
    return fail(error ? error->message : path);
  }
  // The freedesktop file-manager interface selects the item; without one, open
  // the containing folder with the default handler.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus) {
    const gchar* uris[] = {uri.get(), nullptr};
    // Asks the file manager to show the item in a call with a 5000 ms timeout, ignoring any error,
    // so a missing service or a timeout both fall through to opening the parent folder.
    GVariant* result = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    // Only the reference taken by g_bus_get_sync is released here.
    g_object_unref(bus);
    if (result) {
      g_variant_unref(result);
      return {};
    }
  }
  // Example: "/home/u/a.txt" opens "/home/u" in the default handler, without the item being
  // selected.
  GString_ parent(g_path_get_dirname(path.c_str()));
  GString_ parent_uri(g_filename_to_uri(parent.get(), nullptr, nullptr));
  // If the parent URI cannot be built, raw is still null, so the fixed text is reported instead of
  // a GError message.
  if (!parent_uri || !g_app_info_launch_default_for_uri(parent_uri.get(), nullptr, &raw)) {
    ErrorPtr error(raw);
    return fail(error ? error->message : "没有可用的文件管理器");
  }
  return {};
}

Result<std::optional<std::string>> GtkPlatform::read_clipboard_text() {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // Waits, spinning the main loop, for the owner to supply text; a clipboard with nothing
  // convertible to text gives nullopt.
  GString_ text(gtk_clipboard_wait_for_text(clipboard));
  if (!text) return std::optional<std::string>();
  return std::optional<std::string>(std::string(text.get()));
}

}  // namespace shell::gtk
