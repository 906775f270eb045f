// The desktop's own light/dark preference, and the title bar's colours. The
// process-wide GTK dark preference is never set: WebKit would report it to the
// page as the system's preference.
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cctype>
#include <optional>
#include <string>

#include "gtk_platform.hpp"

namespace shell::gtk {
namespace {

// D-Bus names for the desktop portal's Settings interface, plus the appearance namespace that
// holds "color-scheme".
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";

// Accepts only "#rgb" or "#rrggbb", so nothing else reaches the style sheet built in
// set_window_chrome.
bool is_hex_colour(const std::string& s) {
  if ((s.size() != 7 && s.size() != 4) || s[0] != '#') return false;
  for (std::size_t i = 1; i < s.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// Weighted luma on 0–255 channels, e.g. "#336699" gives 0.2126·51 + 0.7152·102 + 0.0722·153 ≈
// 94.8, which is below 128, so dark. The short "#rgb" form is never called dark.
bool is_dark_colour(const std::string& hex) {
  if (hex.size() != 7) return false;
  auto channel = [&](int i) { return std::stoi(hex.substr(i, 2), nullptr, 16); };
  double luminance = 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
  return luminance < 128;
}

// The portal's value: 1 = prefer dark, 2 = prefer light, 0 = no preference.
std::optional<ColorScheme> scheme_of_portal_value(GVariant* value) {
  GVariant* v = g_variant_ref(value);
  // The value may be wrapped in several variant layers; each is peeled off, with references
  // balanced so only the innermost is left to release.
  while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  std::optional<ColorScheme> out;
  // Only 1 means dark; 0 and 2 both give light, and a value of another type gives nullopt so the
  // caller falls back.
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(v) == 1 ? "dark" : "light";
  g_variant_unref(v);
  return out;
}

std::optional<ColorScheme> portal_scheme(GDBusConnection* bus) {
  if (!bus) return std::nullopt;
  // A synchronous call with a 2000 ms timeout; with no portal, or when the call fails, the answer
  // is nullopt.
  GVariant* reply = g_dbus_connection_call_sync(bus, kPortal, kPortalPath, kPortalSettings, "Read",
                                                g_variant_new("(ss)", kAppearance, "color-scheme"),
                                                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!reply) return std::nullopt;
  GVariant* value = g_variant_get_child_value(reply, 0);
  auto scheme = scheme_of_portal_value(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return scheme;
}

void on_portal_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                      gpointer data) {
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  // The subscription already filters on the namespace; the key is checked here so other appearance
  // settings do not cause a re-read.
  g_variant_get_child(params, 0, "&s", &ns);
  g_variant_get_child(params, 1, "&s", &key);
  if (ns && key && g_strcmp0(ns, kAppearance) == 0 && g_strcmp0(key, "color-scheme") == 0)
    static_cast<GtkPlatform*>(data)->color_scheme_may_have_changed();
}

void on_settings_changed(GSettings*, const gchar*, gpointer data) {
  static_cast<GtkPlatform*>(data)->color_scheme_may_have_changed();
}

}  // namespace

// Both callbacks carry `this` as their data, so they are detached here and neither can run on a
// destroyed platform.
GtkPlatform::~GtkPlatform() {
  if (bus_ && portal_subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), portal_subscription_);
  if (interface_settings_ && settings_handler_)
    g_signal_handler_disconnect(interface_settings_.get(), settings_handler_);
  if (chrome_css_) {
    if (GdkScreen* screen = gdk_screen_get_default())
      gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(chrome_css_.get()));
  }
}

void GtkPlatform::open_scheme_sources() {
  // Opened lazily, once, on the first read of the scheme; later calls return at once.
  if (sources_opened_) return;
  sources_opened_ = true;
  bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (bus_) {
    portal_subscription_ =
        g_dbus_connection_signal_subscribe(bus_.get(), kPortal, kPortalSettings, "SettingChanged", kPortalPath,
                                           kAppearance, G_DBUS_SIGNAL_FLAGS_NONE, on_portal_signal, this, nullptr);
  }
  // GNOME's own key, looked up first: GSettings aborts on a missing schema or key.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
  if (schema) {
    if (g_settings_schema_has_key(schema, "color-scheme")) {
      interface_settings_.reset(g_settings_new_full(schema, nullptr, nullptr));
      settings_handler_ =
          g_signal_connect(interface_settings_.get(), "changed::color-scheme", G_CALLBACK(on_settings_changed), this);
    }
    g_settings_schema_unref(schema);
  }
}

ColorScheme GtkPlatform::desktop_color_scheme() {
  // Sources are tried in order: the portal, then GNOME's color-scheme key, then the GTK theme
  // name.
  open_scheme_sources();
  if (auto scheme = portal_scheme(bus_.get())) return *scheme;
  if (interface_settings_) {
    gchar* value = g_settings_get_string(interface_settings_.get(), "color-scheme");
    // Only "prefer-dark" counts as dark; any other value gives light.
    bool dark = g_strcmp0(value, "prefer-dark") == 0;
    g_free(value);
    return dark ? "dark" : "light";
  }
  // Desktops without either: a theme named "…-dark" is the only hint.
  gchar* theme = nullptr;
  if (GtkSettings* settings = gtk_settings_get_default()) g_object_get(settings, "gtk-theme-name", &theme, nullptr);
  std::string name = theme ? theme : "";
  g_free(theme);
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The match ignores case after lowering, and the name must be longer than the suffix, so
  // "Adwaita-dark" is dark but "-dark" alone is not.
  bool dark = name.size() > 5 && name.compare(name.size() - 5, 5, "-dark") == 0;
  return dark ? "dark" : "light";
}

void GtkPlatform::watch_color_scheme(std::function<void(const ColorScheme&)> on_change) {
  on_scheme_change_ = std::move(on_change);
  // The current scheme becomes the baseline, so on_change is called only when a later read differs
  // from it.
  last_scheme_ = desktop_color_scheme();
}

void GtkPlatform::color_scheme_may_have_changed() {
  ColorScheme now = desktop_color_scheme();
  // Both the portal and GSettings may signal the same change, and a signal may not change the
  // answer; comparing with last_scheme_ reports each real change once.
  if (now == last_scheme_) return;
  last_scheme_ = now;
  if (on_scheme_change_) on_scheme_change_(now);
}

Result<void> GtkPlatform::set_window_chrome(const std::string& caption, const std::string& text) {
  // The colours go into a style sheet: anything but a plain hex colour is ignored.
  if (!window_ || !is_hex_colour(caption) || !is_hex_colour(text)) return {};
  GtkWidget* widget = GTK_WIDGET(window_);
  // The provider is created and added for the screen only once; the "pell-window" class limits its
  // rules to this window, and later calls only reload its data.
  if (!chrome_css_) {
    chrome_css_.reset(gtk_css_provider_new());
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(widget), GTK_STYLE_PROVIDER(chrome_css_.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), "pell-window");
  }
  // A title bar GTK draws itself (client-side decorations, as on Wayland).
  std::string css =
      ".pell-window .titlebar, .pell-window headerbar { background: " + caption + "; color: " + text +
      "; border-color: " + caption + "; box-shadow: none; }\n" +
      ".pell-window .titlebar .title, .pell-window .titlebar button, .pell-window headerbar button { color: " + text +
      "; }\n";
  // Loading replaces the provider's earlier rules, so repeated calls do not pile up; parse errors
  // are not collected.
  gtk_css_provider_load_from_data(chrome_css_.get(), css.c_str(), -1, nullptr);
#ifdef GDK_WINDOWING_X11
  // A title bar the X11 window manager draws follows this window's own variant hint.
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  // A light caption passes null, which clears the hint.
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window))
    gdk_x11_window_set_theme_variant(gdk_window, is_dark_colour(caption) ? const_cast<char*>("dark") : nullptr);
#endif
  return {};
}

}  // namespace shell::gtk
