#include "tarn_editor.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent.hpp"
#include "agent/agent_state.hpp"
#include "clipboard/clipboard.hpp"
#include "endpoints/endpoints.hpp"
#include "launch/launch.hpp"
#include "shell/bench_marks.hpp"
#include "shell/paths.hpp"
#include "shell/platform.hpp"
#include "shell/updater/minisign.hpp"
#include "shell/updater/updater.hpp"
#include "themes/theme_watch.hpp"
#include "themes/themes.hpp"
#include "vault/image_scheme.hpp"
#include "vault/vault.hpp"
#include "vault/watch_state.hpp"
#include "vault/watcher.hpp"
#include "window/window_chrome.hpp"

namespace tarn_editor_lib {

namespace {

// Test hooks, registered only when PELL_TEST_HOOKS is set: "test_emit" emits an
// event from a worker thread, so end-to-end tests can see cross-thread
// delivery; "test_save_folder" makes the save dialog (a native window that
// WebDriver cannot reach) answer with that folder plus the suggested name.
void register_test_hooks(shell::CommandTable& table) {
  using namespace shell;
  table.add({"test_emit",
             Thread::Async,
             {{"event", Kind::String}, {"payload", Kind::Any}},
             [](const Args& args, Context& ctx) -> Result<Json> {
               ctx.emit(args.str("event"), args.json("payload"));
               return Json(nullptr);
             }});
  auto folder = std::make_shared<std::optional<std::string>>();
  table.add({"test_save_folder",
             Thread::Main,
             {{"folder", Kind::NullableString}},
             [folder](const Args& args, Context&) -> Result<Json> {
               *folder = args.opt_str("folder");
               return Json(nullptr);
             }});
  // Replaces the shell's save dialog command while a folder is set.
  table.replace({"plugin:dialog|save",
                 Thread::Main,
                 {{"title", Kind::String, true}, {"filters", Kind::Any, true}, {"defaultPath", Kind::String, true}},
                 [folder](const Args& args, Context& ctx) -> Result<Json> {
                   std::string suggested = args.opt_str("defaultPath").value_or("");
                   if (folder->has_value()) {
                     std::string name = std::filesystem::path(suggested).filename().string();
                     return Json((std::filesystem::path(**folder) / (name.empty() ? "untitled" : name)).string());
                   }
                   SaveDialogOptions options;
                   options.title = args.opt_str("title").value_or("");
                   options.default_path = suggested;
                   auto picked = ctx.platform.save_dialog(options);
                   if (!picked) return std::move(picked).take_error();
                   return picked->has_value() ? Json(**picked) : Json(nullptr);
                 }});
}

// Benchmark commands, registered only when PELL_BENCH_MARKS is set: the page
// reports its milestones ("script", "booted", "vault-loaded", "painted") and
// each is printed on standard error with the monotonic clock, which the
// benchmark's launcher reads; "bench_echo" answers its value back.
void register_bench_marks(shell::CommandTable& table) {
  using namespace shell;
  table.add({"bench_mark", Thread::Main, {{"name", Kind::String}}, [](const Args& args, Context&) -> Result<Json> {
               bench::mark(args.str("name"));
               return Json(nullptr);
             }});
  // The trivial command the bridge round trip is timed with.
  table.add({"bench_echo", Thread::Main, {{"value", Kind::Any, true}}, [](const Args& args, Context&) -> Result<Json> {
               return args.json("value");
             }});
}

bool test_hooks() {
  const char* hooks = std::getenv("PELL_TEST_HOOKS");
  return hooks && *hooks;
}

// The built-in release key; tests bring their own key pair.
std::string update_public_key() {
  const char* key = std::getenv("PELL_UPDATE_PUBKEY");
  if (test_hooks() && key && *key) return key;
  return PELL_UPDATE_PUBKEY;
}

}  // namespace

void register_commands(shell::CommandTable& table, Product& product) {
  config::register_commands(table, *product.settings);
  window::register_commands(table);
  vault::register_commands(table);
  launch::register_commands(table);
  themes::register_commands(table);
  agent::register_commands(table, *product.settings);
  auto addresses = endpoints::from_environment();
  shell::updater::register_service(table, {addresses.update_feed, update_public_key(), shell::AppConfig{}.version,
                                           shell::updater::default_target()});
  endpoints::register_commands(table, std::move(addresses));
  clipboard::register_commands(table, test_hooks());
  if (test_hooks()) register_test_hooks(table);
  if (shell::bench::enabled()) register_bench_marks(table);
}

Product build_commands(shell::AppSetup& setup) {
  Product product;
  product.secrets = shell::make_secret_store(shell::paths::kIdentifier);
  product.settings =
      std::make_unique<config::SettingsStore>(*product.secrets, [] { return shell::paths::config_dir(); });

  shell::register_shell_services(setup.commands, setup.config);
  setup.states.manage(std::make_unique<vault::WatchState>());
  setup.states.manage(std::make_unique<vault::OpenWorkspace>());
  setup.schemes.push_back(vault::image_scheme());
  setup.states.manage(std::make_unique<agent::AgentState>());
  setup.states.manage(std::make_unique<themes::ThemeWatch>());
  register_commands(setup.commands, product);
  return product;
}

Product build_app(shell::AppSetup& setup) {
  Product product = build_commands(setup);
  // The first Secret Service call opens a session (about 0.2 s): do it while the window starts.
  product.secrets->warm_up();
  setup.on_startup = [](shell::Context& ctx) -> shell::Result<void> {
    // The updater cannot work without a readable release key.
    if (auto key = shell::updater::parse_public_key(update_public_key()); !key) return std::move(key).take_error();
    agent::start_warm_path(ctx);
    themes::start_watch(ctx);
    return {};
  };
  // Watchers emit from their own threads; stop them while the event sink is
  // still alive.
  setup.on_shutdown = [](shell::StateRegistry& states) {
    // Closing the window ends every agent turn with its whole process group.
    agent::shutdown(states);
    vault::stop(states);
    themes::stop(states);
  };
  return product;
}

}  // namespace tarn_editor_lib
