#include "window_chrome.hpp"

namespace tarn_editor_lib::window {

void register_commands(shell::CommandTable& table) {
  using namespace shell;
  // Colouring the caption is best effort; the page never waits for it.
  table.add({"window_chrome",
             Thread::Main,
             {{"caption", Kind::String}, {"text", Kind::String}},
             [](const Args& args, Context& ctx) -> Result<Json> {
               (void)ctx.platform.set_window_chrome(args.str("caption"), args.str("text"));
               return Json(nullptr);
             }});
  // The desktop's own preference ("light" or "dark"), independent of the
  // window's caption. From the first call on, changes arrive as the event
  // "appearance:change" with the new value.
  table.add({"appearance_read", Thread::Main, {}, [](const Args&, Context& ctx) -> Result<Json> {
               ctx.platform.watch_color_scheme(
                   [&ctx](const ColorScheme& scheme) { ctx.emit("appearance:change", Json(scheme)); });
               return Json(ctx.platform.desktop_color_scheme());
             }});
}

}  // namespace tarn_editor_lib::window
