// Clipboard services on GTK: rich text offered byte for byte under the targets
// browsers and other applications ask for, and images read for the editor.
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "../clipboard_data.hpp"
#include "gtk_platform.hpp"

namespace shell::gtk {
namespace {

enum Info : guint { kHtml = 1, kText = 2 };

struct Payload {
  std::string html;
  std::string text;
};

void serve_payload(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto* payload = static_cast<const Payload*>(data);
  GdkAtom target = gtk_selection_data_get_target(selection);
  gchar* name = gdk_atom_name(target);
  // UTF-8 targets get the text byte for byte (GTK would turn line feeds into CRLF).
  bool utf8_text = g_strcmp0(name, "UTF8_STRING") == 0 || g_ascii_strcasecmp(name, "text/plain;charset=utf-8") == 0;
  g_free(name);
  if (info == kHtml) {
    gtk_selection_data_set(selection, target, 8, reinterpret_cast<const guchar*>(payload->html.data()),
                           static_cast<gint>(payload->html.size()));
  } else if (utf8_text) {
    gtk_selection_data_set(selection, target, 8, reinterpret_cast<const guchar*>(payload->text.data()),
                           static_cast<gint>(payload->text.size()));
  } else {
    // Converts to the legacy text targets (STRING, TEXT, COMPOUND_TEXT, text/plain).
    gtk_selection_data_set_text(selection, payload->text.data(), static_cast<gint>(payload->text.size()));
  }
}

void drop_payload(GtkClipboard*, gpointer data) { std::unique_ptr<Payload>(static_cast<Payload*>(data)); }

struct TargetListDeleter {
  void operator()(GtkTargetList* list) const { gtk_target_list_unref(list); }
};

struct SelectionDeleter {
  void operator()(GtkSelectionData* data) const { gtk_selection_data_free(data); }
};
using SelectionPtr = std::unique_ptr<GtkSelectionData, SelectionDeleter>;

std::string selection_bytes(GtkSelectionData* data) {
  gint length = 0;
  const guchar* raw = gtk_selection_data_get_data_with_length(data, &length);
  if (!raw || length <= 0) return {};
  return std::string(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(length));
}

std::vector<std::string> target_names(GtkClipboard* clipboard) {
  std::vector<std::string> out;
  GdkAtom* atoms = nullptr;
  gint count = 0;
  if (!gtk_clipboard_wait_for_targets(clipboard, &atoms, &count)) return out;
  for (gint i = 0; i < count; ++i) {
    gchar* name = gdk_atom_name(atoms[i]);
    if (name) out.emplace_back(name);
    g_free(name);
  }
  g_free(atoms);
  return out;
}

bool has(const std::vector<std::string>& names, const std::string& name) {
  for (const auto& n : names)
    if (n == name) return true;
  return false;
}

SelectionPtr contents(GtkClipboard* clipboard, const char* target) {
  return SelectionPtr(gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(target, FALSE)));
}

}  // namespace

Result<void> GtkPlatform::write_clipboard_html(const std::string& html, const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  std::unique_ptr<GtkTargetList, TargetListDeleter> list(gtk_target_list_new(nullptr, 0));
  gtk_target_list_add(list.get(), gdk_atom_intern_static_string("text/html"), 0, kHtml);
  gtk_target_list_add_text_targets(list.get(), kText);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list.get(), &count);
  auto payload = std::make_unique<Payload>(Payload{html, text});
  // The clipboard owns the payload from here and frees it when another owner
  // takes over; on failure it is still ours.
  gboolean owned = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), serve_payload,
                                               drop_payload, payload.get());
  if (owned) {
    payload.release();
    // A clipboard manager may keep the content after the process ends.
    gtk_clipboard_set_can_store(clipboard, targets, count);
  }
  gtk_target_table_free(targets, count);
  if (!owned) return fail("复制失败：剪贴板被别的程序占着");
  return {};
}

Result<std::optional<ClipboardImage>> GtkPlatform::read_clipboard_image() {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  std::vector<std::string> targets = target_names(clipboard);
  if (targets.empty()) return std::optional<ClipboardImage>();
  // Image bytes as offered: PNG first (screenshots), then the other common types.
  for (const char* target : {"image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp"}) {
    if (!has(targets, target)) continue;
    SelectionPtr data = contents(clipboard, target);
    if (!data) continue;
    std::string bytes = selection_bytes(data.get());
    if (bytes.empty()) continue;
    auto image = clipboard::image_from_bytes(std::move(bytes), "image");
    if (!image) return std::move(image).take_error();
    image->name += image->mime == "image/jpeg" ? ".jpg" : "." + image->mime.substr(6);
    return std::optional<ClipboardImage>(std::move(*image));
  }
  // Any other image type GTK can decode, handed on as PNG.
  bool other_image = false;
  for (const auto& t : targets) other_image = other_image || t.rfind("image/", 0) == 0;
  if (other_image) {
    if (GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(clipboard)) {
      gchar* buffer = nullptr;
      gsize size = 0;
      gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
      g_object_unref(pixbuf);
      if (saved) {
        std::string bytes(buffer, size);
        g_free(buffer);
        auto image = clipboard::image_from_bytes(std::move(bytes), "image.png");
        if (!image) return std::move(image).take_error();
        return std::optional<ClipboardImage>(std::move(*image));
      }
    }
  }
  // A copied image file (file managers).
  for (const char* target : {"x-special/gnome-copied-files", "text/uri-list"}) {
    if (!has(targets, target)) continue;
    SelectionPtr data = contents(clipboard, target);
    if (!data) continue;
    auto paths = clipboard::copied_file_paths(target, selection_bytes(data.get()));
    if (auto image = clipboard::first_image_file(paths)) return std::optional<ClipboardImage>(std::move(*image));
  }
  return std::optional<ClipboardImage>();
}

}  // namespace shell::gtk
