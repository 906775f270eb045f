// Clipboard services: image recognition, copied-file lists, and the commands
// over a recording platform.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "clipboard/clipboard.hpp"
#include "shell/clipboard_data.hpp"
#include "support/bridge_harness.hpp"
#include "support/temp_dir.hpp"
#include "window/window_chrome.hpp"

using shell::ClipboardImage;
using shell::Json;
namespace cb = shell::clipboard;

namespace {

// Eight signature bytes followed by an arbitrary tail. The same value serves as the file body in
// the first_image_file test and as the expected bytes read back.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest-of-png";

TEST(ClipboardSniff, RecognisesImageSignatures) {
  struct Case {
    std::string bytes;
    std::optional<std::string> mime;
  };
  // RIFF with WEBP and RIFF with WAVE share a container, so only the form type decides. "BM" alone
  // or 4 of the 8 PNG bytes give nullopt, while "BM" plus 30 zero bytes counts as a bitmap.
  const std::vector<Case> cases = {
      {kPng, "image/png"},
      {std::string("\xff\xd8\xff\xe0", 4) + "jfif", "image/jpeg"},
      {"GIF89a....", "image/gif"},
      {"GIF87a....", "image/gif"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), std::nullopt},
      {"BM" + std::string(30, '\0'), "image/bmp"},
      {"BM", std::nullopt},
      {"<html>", std::nullopt},
      {"", std::nullopt},
      {std::string("\x89PNG", 4), std::nullopt},
  };
  // The bytes are streamed into the failure message so a failing case can be identified.
  for (const auto& c : cases) EXPECT_EQ(cb::sniff_image_mime(c.bytes), c.mime) << c.bytes;
}

TEST(ClipboardCopiedFiles, TakesLocalFilePathsOnly) {
  struct Case {
    std::string target;
    std::string data;
    std::vector<std::string> paths;
  };
  // In uri-list, CRLF and LF both end an entry and # lines are skipped. Percent escapes are
  // decoded, so %20 becomes a space and multi-byte escapes become UTF-8. The host localhost counts
  // as local. Other hosts, https and bare paths give nothing, and so do a truncated escape or one
  // that decodes to NUL. A gnome-copied-files list needs copy or cut as its first line.
  const std::vector<Case> cases = {
      {"text/uri-list", "file:///home/me/a.png\r\nfile:///home/me/b.jpg\r\n", {"/home/me/a.png", "/home/me/b.jpg"}},
      {"text/uri-list", "# comment\nfile:///a%20b/%E5%9B%BE.png\n", {"/a b/图.png"}},
      {"text/uri-list", "file://localhost/x.png", {"/x.png"}},
      {"text/uri-list", "file://other-host/x.png\nhttps://example.com/x.png\n/plain/path.png", {}},
      {"text/uri-list", "file:///bad%2", {}},
      {"text/uri-list", "file:///nul%00byte", {}},
      {"x-special/gnome-copied-files", "copy\nfile:///home/me/a.png", {"/home/me/a.png"}},
      {"x-special/gnome-copied-files", "cut\nfile:///home/me/a.png\nfile:///b.png", {"/home/me/a.png", "/b.png"}},
      {"x-special/gnome-copied-files", "file:///home/me/a.png", {}},
      {"x-special/gnome-copied-files", "", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    // The results are paths, turned into strings so they compare against the expected list.
    for (const auto& p : cb::copied_file_paths(c.target, c.data)) got.push_back(p.string());
    EXPECT_EQ(got, c.paths) << c.target << ": " << c.data;
  }
}

TEST(ClipboardCopiedFiles, ReadsTheFirstRegularImageFile) {
  test_support::TempDir dir;
  test_support::write_text(dir / "notes.txt", "not an image");
  test_support::write_text(dir / "empty.png", "");
  std::filesystem::create_directory(dir / "folder.png");
  // mkfifo with mode 0600 must succeed for the pipe case to test anything.
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  test_support::write_text(dir / "shot.png", kPng);
  test_support::write_text(dir / "later.gif", "GIF89a....");

  // The candidates come in order, and every one before shot.png fails for its own reason: it is
  // missing, not an image, zero bytes, a directory named .png, or a FIFO, which a plain
  // open-for-read would block on until a writer appears. The GIF after it is never reached, and
  // name holds only the file name.
  auto image = cb::first_image_file({dir / "missing.png", dir / "notes.txt", dir / "empty.png", dir / "folder.png",
                                     dir / "pipe.png", dir / "shot.png", dir / "later.gif"});
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->name, "shot.png");
  EXPECT_EQ(image->mime, "image/png");
  EXPECT_EQ(image->bytes, kPng);

  // With no regular image among the candidates, or no candidates at all, the result is empty.
  EXPECT_FALSE(cb::first_image_file({dir / "notes.txt", dir / "pipe.png"}).has_value());
  EXPECT_FALSE(cb::first_image_file({}).has_value());
}

TEST(ClipboardImageBytes, RefusesWhatIsNoImage) {
  auto ok = cb::image_from_bytes(kPng, "image.png");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->mime, "image/png");
  // A .png name does not decide the type. Bytes that are not recognised fail even under that name.
  auto bad = cb::image_from_bytes("<html>", "image.png");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "剪贴板里的图片认不出格式");
}

// A desktop stand-in: remembers what was written, hands out a set image.
class FakeDesktop final : public shell::Platform {
 public:
  // Dialogs give empty answers, confirm returns false, and the other desktop actions succeed
  // without doing anything.
  bool has_display() const override { return true; }
  shell::Result<std::optional<std::vector<std::string>>> open_dialog(const shell::OpenDialogOptions&) override {
    return std::optional<std::vector<std::string>>();
  }
  shell::Result<std::optional<std::string>> save_dialog(const shell::SaveDialogOptions&) override {
    return std::optional<std::string>();
  }
  shell::Result<void> message_dialog(const shell::MessageOptions&) override { return {}; }
  shell::Result<bool> confirm_dialog(const shell::MessageOptions&) override { return false; }
  shell::Result<void> set_window_chrome(const std::string&, const std::string&) override { return {}; }
  shell::Result<void> open_url(const std::string&) override { return {}; }
  shell::Result<void> reveal_path(const std::string&) override { return {}; }
  shell::Result<std::optional<std::string>> read_clipboard_text() override { return std::optional<std::string>(); }
  // When refuse is set, the call fails before recording, so written_html and written_text keep
  // their earlier values.
  shell::Result<void> write_clipboard_html(const std::string& html, const std::string& text) override {
    if (refuse) return shell::fail("taken");
    written_html = html;
    written_text = text;
    return {};
  }
  // When refuse is set, the call returns the same error text that ReadsAnImageAsBase64 expects.
  // Otherwise it hands back image, which starts empty, so the command answers null.
  shell::Result<std::optional<ClipboardImage>> read_clipboard_image() override {
    if (refuse) return shell::fail("剪贴板里的图片太大，超过 64 MB");
    return image;
  }
  shell::ColorScheme desktop_color_scheme() override { return scheme; }
  // The callback is kept so a test can fire a scheme change by hand.
  void watch_color_scheme(std::function<void(const shell::ColorScheme&)> on_change) override {
    notify = std::move(on_change);
  }

  // refuse is read by both clipboard methods. The other fields are what the tests set or inspect.
  bool refuse = false;
  std::string written_html, written_text;
  std::optional<ClipboardImage> image;
  std::string scheme = "light";
  std::function<void(const shell::ColorScheme&)> notify;
};

struct Harness {
  shell::StateRegistry states;
  test_support::RecordingEvents events;
  FakeDesktop desktop;
  // Members are initialised in declaration order, so context must come after the three objects it
  // is built from.
  shell::Context context{states, events, desktop};
  shell::WorkerPool pool{1};
  test_support::Pump pump;
  shell::CommandTable table;

  explicit Harness(bool hooks) {
    // The hooks flag decides whether test_clipboard_last is registered, as
    // TheRecordingHookExistsOnlyForTests shows.
    tarn_editor_lib::clipboard::register_commands(table, hooks);
    tarn_editor_lib::window::register_commands(table);
  }
  // Each call builds a fresh Bridge. The reply is used only if the callback has run by the time
  // dispatch returns; otherwise the result is a "no answer" failure.
  shell::Reply call(const std::string& name, const Json& args = Json::object()) {
    shell::Bridge bridge(table, context, pool, pump);
    std::optional<shell::Reply> got;
    bridge.dispatch(name, args, [&](shell::Reply r) { got = std::move(r); });
    return got.value_or(shell::Reply::failure("no answer"));
  }
};

TEST(ClipboardCommands, WritesThePageBytesUnchanged) {
  Harness h(true);
  // Bytes a web view would rewrite: percentage widths, hex colours, runs of spaces.
  const std::string html =
      "<section style=\"width:100%;color:#333\"><table style=\"width:100%\"></table>a  b</section>";
  const std::string text = "line one\n    code line\n";
  auto reply = h.call("clipboard_write_html", {{"html", html}, {"text", text}});
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(h.desktop.written_html, html);
  EXPECT_EQ(h.desktop.written_text, text);
  auto last = h.call("test_clipboard_last");
  ASSERT_TRUE(last.ok);
  EXPECT_EQ(last.value["html"], html);
  EXPECT_EQ(last.value["text"], text);
}

// The platform's error text comes back unchanged, and the hook reports null because nothing was
// recorded. A call without text also fails.
TEST(ClipboardCommands, ReportsAFailedWriteAndRecordsNothing) {
  Harness h(true);
  h.desktop.refuse = true;
  auto reply = h.call("clipboard_write_html", {{"html", "<p>x</p>"}, {"text", "x"}});
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, "taken");
  EXPECT_TRUE(h.call("test_clipboard_last").value.is_null());
  auto missing = h.call("clipboard_write_html", {{"html", "<p>x</p>"}});
  EXPECT_FALSE(missing.ok);
}

TEST(ClipboardCommands, TheRecordingHookExistsOnlyForTests) {
  Harness h(false);
  ASSERT_TRUE(h.call("clipboard_write_html", {{"html", "<p>x</p>"}, {"text", "x"}}).ok);
  EXPECT_FALSE(h.call("test_clipboard_last").ok);
}

TEST(ClipboardCommands, ReadsAnImageAsBase64) {
  Harness h(false);
  auto none = h.call("clipboard_read_image");
  ASSERT_TRUE(none.ok);
  EXPECT_TRUE(none.value.is_null());

  // The braces fill name, mime and bytes in that order.
  h.desktop.image = ClipboardImage{"image.png", "image/png", std::string("\x89PNG\r\n\x1a\n", 8)};
  auto some = h.call("clipboard_read_image");
  ASSERT_TRUE(some.ok);
  // The reply names the mime field "type", and data is the base64 of the 8 bytes set above.
  EXPECT_EQ(some.value, (Json{{"name", "image.png"}, {"type", "image/png"}, {"data", "iVBORw0KGgo="}}));

  h.desktop.refuse = true;
  auto refused = h.call("clipboard_read_image");
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "剪贴板里的图片太大，超过 64 MB");
}

TEST(AppearanceCommand, AnswersTheDesktopPreferenceAndItsChanges) {
  Harness h(false);
  h.desktop.scheme = "dark";
  auto reply = h.call("appearance_read");
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, "dark");
  // By this point a scheme watcher has been handed to the desktop. Firing it emits exactly one
  // appearance:change event with the new scheme as its payload.
  ASSERT_TRUE(h.desktop.notify);
  h.desktop.notify("light");
  auto events = h.events.snapshot();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "appearance:change");
  EXPECT_EQ(events[0].second, "light");
}

TEST(AppearanceCommand, HeadlessDesktopIsLight) {
  // This uses BridgeHarness's own platform instead of FakeDesktop. Appearance falls back to light,
  // the write fails with shell::kNeedsDisplay, and reading an image fails too.
  test_support::BridgeHarness h;
  tarn_editor_lib::window::register_commands(h.table);
  tarn_editor_lib::clipboard::register_commands(h.table, false);
  EXPECT_EQ(h.call("appearance_read").value, "light");
  auto write = h.call("clipboard_write_html", {{"html", "<p>x</p>"}, {"text", "x"}});
  ASSERT_FALSE(write.ok);
  EXPECT_EQ(write.error, shell::kNeedsDisplay);
  EXPECT_FALSE(h.call("clipboard_read_image").ok);
}

}  // namespace
