// Thumbnails through GdkPixbuf: its loaders decode JPEG at a fraction of the
// full size when asked for a small picture, so a photo of many megapixels is
// never held whole. Loading is thread-safe, so workers call this directly.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

#include "gtk_platform.hpp"

namespace shell::gtk {
namespace {

std::string error_text(GError* error) {
  std::string text = error && error->message ? error->message : "未知错误";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

Result<ScaledImage> GtkPlatform::thumbnail(const std::string& path, int max_edge) {
  if (max_edge <= 0) return fail("缩略图尺寸不对");
  int width = 0, height = 0;
  if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height) || width <= 0 || height <= 0)
    return fail("认不出图片格式");
  // Never scaled up: a small picture is its own thumbnail.
  if (width <= max_edge && height <= max_edge) return fail("图片本身就不大");
  GError* error = nullptr;
  std::unique_ptr<GdkPixbuf, GObjectDeleter> pixbuf(
      gdk_pixbuf_new_from_file_at_scale(path.c_str(), max_edge, max_edge, TRUE, &error));
  if (!pixbuf) return fail(error_text(error));
  bool alpha = gdk_pixbuf_get_has_alpha(pixbuf.get());
  gchar* buffer = nullptr;
  gsize size = 0;
  error = nullptr;
  gboolean saved =
      alpha ? gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", &error, nullptr)
            : gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "jpeg", &error, "quality", "85", nullptr);
  if (!saved) return fail(error_text(error));
  ScaledImage out{alpha ? "image/png" : "image/jpeg", std::string(buffer, size)};
  g_free(buffer);
  return out;
}

}  // namespace shell::gtk
