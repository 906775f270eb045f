#pragma once
// What the product needs from the desktop. The GTK backend implements it for a
// real window; the headless backend answers errors for anything that needs a
// display.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "result.hpp"

namespace shell {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenDialogOptions {
  std::string title;
  std::vector<DialogFilter> filters;
  std::string default_path;
  bool directory = false;
  bool multiple = false;
};

struct SaveDialogOptions {
  std::string title;
  std::vector<DialogFilter> filters;
  std::string default_path;
};

struct MessageOptions {
  std::string title;
  std::string message;
  std::string kind = "info";  // info | warning | error
  std::string ok_label;
  std::string cancel_label;
};

// An image taken from the clipboard: its bytes as they were offered (PNG when
// converted), with a file name to store it under.
struct ClipboardImage {
  std::string name;
  std::string mime;
  std::string bytes;
};

// A smaller copy of a picture.
struct ScaledImage {
  std::string mime;
  std::string bytes;
};

// "light" or "dark".
using ColorScheme = std::string;

inline const char* kNeedsDisplay = "这个功能需要图形界面，命令行模式下用不了";

class Platform {
 public:
  virtual ~Platform() = default;
  virtual bool has_display() const = 0;
  // nullopt when the user cancels.
  virtual Result<std::optional<std::vector<std::string>>> open_dialog(const OpenDialogOptions&) = 0;
  virtual Result<std::optional<std::string>> save_dialog(const SaveDialogOptions&) = 0;
  virtual Result<void> message_dialog(const MessageOptions&) = 0;
  virtual Result<bool> confirm_dialog(const MessageOptions&) = 0;
  virtual Result<void> set_window_chrome(const std::string& caption, const std::string& text) = 0;
  virtual Result<void> open_url(const std::string& url) = 0;
  // Shows the item selected in the system file manager.
  virtual Result<void> reveal_path(const std::string& path) = 0;
  virtual Result<std::optional<std::string>> read_clipboard_text() = 0;
  // The clipboard and desktop members below have display-less defaults
  // (kNeedsDisplay, "light"); display backends override them.
  // Offers `html` as text/html and `text` under every plain-text target, byte
  // for byte; the process keeps serving them until another owner takes over.
  virtual Result<void> write_clipboard_html(const std::string& html, const std::string& text);
  // An image on the clipboard (image data, or a copied image file); nullopt
  // when there is none.
  virtual Result<std::optional<ClipboardImage>> read_clipboard_image();
  // The desktop's own light/dark preference, never the window's; "light" when
  // the desktop states none.
  virtual ColorScheme desktop_color_scheme() { return "light"; }
  // Calls `on_change` on the main thread whenever the desktop's preference
  // changes; a new call replaces the previous callback.
  virtual void watch_color_scheme(std::function<void(const ColorScheme&)> on_change) { (void)on_change; }
  // The image file scaled so that its longer edge is at most `max_edge`
  // pixels, decoded at about that size where the format allows (JPEG), never
  // larger than the original. Callable from any thread; fails where the
  // backend has no image decoder.
  virtual Result<ScaledImage> thumbnail(const std::string& path, int max_edge);
};

inline Result<void> Platform::write_clipboard_html(const std::string&, const std::string&) {
  return fail(ErrorCode::NotSupported, kNeedsDisplay);
}
inline Result<std::optional<ClipboardImage>> Platform::read_clipboard_image() {
  return fail(ErrorCode::NotSupported, kNeedsDisplay);
}
inline Result<ScaledImage> Platform::thumbnail(const std::string&, int) { return fail("这里做不了缩略图"); }

class HeadlessPlatform final : public Platform {
 public:
  bool has_display() const override { return false; }
  Result<std::optional<std::vector<std::string>>> open_dialog(const OpenDialogOptions&) override {
    return fail(ErrorCode::NotSupported, kNeedsDisplay);
  }
  Result<std::optional<std::string>> save_dialog(const SaveDialogOptions&) override {
    return fail(ErrorCode::NotSupported, kNeedsDisplay);
  }
  Result<void> message_dialog(const MessageOptions&) override { return fail(ErrorCode::NotSupported, kNeedsDisplay); }
  Result<bool> confirm_dialog(const MessageOptions&) override { return fail(ErrorCode::NotSupported, kNeedsDisplay); }
  Result<void> set_window_chrome(const std::string&, const std::string&) override { return {}; }
  Result<void> open_url(const std::string&) override { return fail(ErrorCode::NotSupported, kNeedsDisplay); }
  Result<void> reveal_path(const std::string&) override { return fail(ErrorCode::NotSupported, kNeedsDisplay); }
  Result<std::optional<std::string>> read_clipboard_text() override {
    return fail(ErrorCode::NotSupported, kNeedsDisplay);
  }
};

}  // namespace shell
