/*
 * Declares GtkPlatform, the GTK implementation of Platform, together with a deleter that releases
 * GObject references held in unique_ptr. Dialogs are parented to the window passed to set_window,
 * which stays borrowed rather than owned. The private fields keep the desktop colour-scheme state:
 * the bus and settings objects opened by open_scheme_sources, the ids of their signal connections,
 * the callback passed to watch_color_scheme and the last scheme seen.
 * color_scheme_may_have_changed is public so that the preference signals can reach the object.
 */
#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "../platform.hpp"

namespace shell::gtk {

// Drops one reference with g_object_unref, letting unique_ptr hold any GObject.
struct GObjectDeleter {
  void operator()(gpointer p) const { g_object_unref(p); }
};

class GtkPlatform final : public Platform {
 public:
  GtkPlatform() = default;
  ~GtkPlatform() override;
  GtkPlatform(const GtkPlatform&) = delete;
  GtkPlatform& operator=(const GtkPlatform&) = delete;

  // Dialogs opened before this call, or after it is given null, have no parent window.
  void set_window(GtkWindow* window) { window_ = window; }
  // Always true, since this platform runs only with a GTK display.
  bool has_display() const override { return true; }
  Result<std::optional<std::vector<std::string>>> open_dialog(const OpenDialogOptions&) override;
  Result<std::optional<std::string>> save_dialog(const SaveDialogOptions&) override;
  Result<void> message_dialog(const MessageOptions&) override;
  Result<bool> confirm_dialog(const MessageOptions&) override;
  Result<void> set_window_chrome(const std::string& caption, const std::string& text) override;
  Result<void> open_url(const std::string& url) override;
  Result<void> reveal_path(const std::string& path) override;
  Result<std::optional<std::string>> read_clipboard_text() override;
  Result<void> write_clipboard_html(const std::string& html, const std::string& text) override;
  Result<std::optional<ClipboardImage>> read_clipboard_image() override;
  ColorScheme desktop_color_scheme() override;
  void watch_color_scheme(std::function<void(const ColorScheme&)> on_change) override;
  Result<ScaledImage> thumbnail(const std::string& path, int max_edge) override;

  // Called by the desktop-preference signals.
  void color_scheme_may_have_changed();

 private:
  GtkWindow* window_ = nullptr;
  // Holds one reference to a CSS provider, released when the platform is destroyed.
  std::unique_ptr<GtkCssProvider, GObjectDeleter> chrome_css_;
  // Desktop preference sources, opened on first use.
  bool sources_opened_ = false;
  std::unique_ptr<GDBusConnection, GObjectDeleter> bus_;
  std::unique_ptr<GSettings, GObjectDeleter> interface_settings_;
  // Zero means no subscription and no handler is connected.
  guint portal_subscription_ = 0;
  gulong settings_handler_ = 0;
  std::function<void(const ColorScheme&)> on_scheme_change_;
  ColorScheme last_scheme_;
  void open_scheme_sources();
};

}  // namespace shell::gtk
