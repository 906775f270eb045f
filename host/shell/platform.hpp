#pragma once
// What the product needs from the desktop. The GTK backend implements it for a
// real window; the headless backend answers errors for anything that needs a
// display.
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
};

class HeadlessPlatform final : public Platform {
 public:
  bool has_display() const override { return false; }
  Result<std::optional<std::vector<std::string>>> open_dialog(const OpenDialogOptions&) override {
    return fail(kNeedsDisplay);
  }
  Result<std::optional<std::string>> save_dialog(const SaveDialogOptions&) override { return fail(kNeedsDisplay); }
  Result<void> message_dialog(const MessageOptions&) override { return fail(kNeedsDisplay); }
  Result<bool> confirm_dialog(const MessageOptions&) override { return fail(kNeedsDisplay); }
  Result<void> set_window_chrome(const std::string&, const std::string&) override { return {}; }
  Result<void> open_url(const std::string&) override { return fail(kNeedsDisplay); }
  Result<void> reveal_path(const std::string&) override { return fail(kNeedsDisplay); }
  Result<std::optional<std::string>> read_clipboard_text() override { return fail(kNeedsDisplay); }
};

}  // namespace shell
