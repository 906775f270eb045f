/*
 * Registers the clipboard commands on the main thread. Writing passes HTML and plain text to the
 * platform, and reading returns the clipboard image as Base64 JSON. With test hooks, a LastWrite
 * shared by the write command and test_clipboard_last records each successful write so a test can
 * read it back.
 */
#include "clipboard.hpp"

#include <memory>
#include <mutex>
#include <optional>

#include "shell/base64.hpp"

namespace tarn_editor_lib::clipboard {

namespace {

// Holds the last (html, text) pair; the mutex guards it between the two commands that share it.
struct LastWrite {
  std::mutex mutex;
  std::optional<std::pair<std::string, std::string>> value;
};

}  // namespace

void register_commands(shell::CommandTable& table, bool test_hooks) {
  using namespace shell;
  // Null without test hooks, so the write command records nothing.
  auto last = test_hooks ? std::make_shared<LastWrite>() : nullptr;
  // The page's bytes go to the platform clipboard unchanged; the web view's own
  // clipboard would re-serialise them with computed styles.
  table.add({"clipboard_write_html",
             Thread::Main,
             {{"html", Kind::String}, {"text", Kind::String}},
             [last](const Args& args, Context& ctx) -> Result<Json> {
               std::string html = args.str("html");
               std::string text = args.str("text");
               auto written = ctx.platform.write_clipboard_html(html, text);
               if (!written) return std::move(written).take_error();
               // Recorded only after the platform write succeeds.
               if (last) {
                 std::lock_guard lock(last->mutex);
                 last->value.emplace(std::move(html), std::move(text));
               }
               return Json(nullptr);
             }});
  // {name, type, data (Base64)} or null when the clipboard holds no image.
  table.add({"clipboard_read_image", Thread::Main, {}, [](const Args&, Context& ctx) -> Result<Json> {
               auto image = ctx.platform.read_clipboard_image();
               if (!image) return std::move(image).take_error();
               // A failed read is an error, while an empty clipboard is a normal null answer.
               if (!image->has_value()) return Json(nullptr);
               const ClipboardImage& found = **image;
               std::string data;
               // Reserves the exact encoded size so appending never reallocates.
               data.reserve(shell::base64_size(found.bytes.size()));
               shell::base64_append(data, found.bytes);
               return Json{{"name", found.name}, {"type", found.mime}, {"data", std::move(data)}};
             }});
  if (last) {
    table.add({"test_clipboard_last", Thread::Main, {}, [last](const Args&, Context&) -> Result<Json> {
                 std::lock_guard lock(last->mutex);
                 if (!last->value) return Json(nullptr);
                 return Json{{"html", last->value->first}, {"text", last->value->second}};
               }});
  }
}

}  // namespace tarn_editor_lib::clipboard
