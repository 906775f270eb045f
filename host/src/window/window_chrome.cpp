#include "window_chrome.hpp"

namespace tarn_editor_lib::window {

void register_commands(shell::CommandTable& table) {
  using namespace shell;
  // Colouring the caption is best effort; the page never waits for it.
  table.add({"window_chrome", Thread::Main, {{"caption", Kind::String}, {"text", Kind::String}},
             [](const Args& args, Context& ctx) -> Result<Json> {
               (void)ctx.platform.set_window_chrome(args.str("caption"), args.str("text"));
               return Json(nullptr);
             }});
}

}  // namespace tarn_editor_lib::window
