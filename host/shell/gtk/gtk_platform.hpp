#pragma once
#include <gtk/gtk.h>

#include "../platform.hpp"

namespace shell::gtk {

class GtkPlatform final : public Platform {
 public:
  void set_window(GtkWindow* window) { window_ = window; }
  bool has_display() const override { return true; }
  Result<std::optional<std::vector<std::string>>> open_dialog(const OpenDialogOptions&) override;
  Result<std::optional<std::string>> save_dialog(const SaveDialogOptions&) override;
  Result<void> message_dialog(const MessageOptions&) override;
  Result<bool> confirm_dialog(const MessageOptions&) override;
  Result<void> set_window_chrome(const std::string& caption, const std::string& text) override;
  Result<void> open_url(const std::string& url) override;
  Result<void> reveal_path(const std::string& path) override;
  Result<std::optional<std::string>> read_clipboard_text() override;

 private:
  GtkWindow* window_ = nullptr;
};

}  // namespace shell::gtk
