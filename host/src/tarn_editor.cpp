#include "tarn_editor.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <iostream>
#include <thread>

#include "agent/agent_state.hpp"
#include "endpoints/endpoints.hpp"
#include "shell/paths.hpp"
#include "shell/platform.hpp"
#include "themes/theme_watch.hpp"
#include "themes/themes.hpp"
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
  table.add({"test_emit", Thread::Async, {{"event", Kind::String}, {"payload", Kind::Any}},
             [](const Args& args, Context& ctx) -> Result<Json> {
               ctx.emit(args.str("event"), args.json("payload"));
               return Json(nullptr);
             }});
  auto folder = std::make_shared<std::optional<std::string>>();
  table.add({"test_save_folder", Thread::Main, {{"folder", Kind::NullableString}},
             [folder](const Args& args, Context&) -> Result<Json> {
               *folder = args.opt_str("folder");
               return Json(nullptr);
             }});
  // Replaces the shell's save dialog command while a folder is set.
  table.add({"plugin:dialog|save",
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

}  // namespace

void register_commands(shell::CommandTable& table, Product& product) {
  config::register_commands(table, *product.settings);
  window::register_commands(table);
  vault::register_commands(table);
  themes::register_commands(table);
  endpoints::register_commands(table, endpoints::from_environment());
  const char* hooks = std::getenv("PELL_TEST_HOOKS");
  if (hooks && *hooks) register_test_hooks(table);
}

Product build_app(shell::AppSetup& setup) {
  Product product;
  product.secrets = shell::make_secret_store(shell::paths::kIdentifier);
  product.settings = std::make_unique<config::SettingsStore>(*product.secrets, [] { return shell::paths::config_dir(); });

  shell::register_shell_services(setup.commands, setup.config);
  setup.states.manage(std::make_unique<vault::WatchState>());
  setup.states.manage(std::make_unique<agent::AgentState>());
  setup.states.manage(std::make_unique<themes::ThemeWatch>());
  setup.on_startup = [](shell::Context& ctx) -> shell::Result<void> {
    themes::start_watch(ctx);
    return {};
  };
  // Watchers emit from their own threads; stop them while the event sink is
  // still alive.
  setup.on_shutdown = [](shell::StateRegistry& states) {
    std::shared_ptr<vault::Watcher> vault_watcher;
    {
      auto& watch = states.get<vault::WatchState>();
      std::lock_guard lock(watch.mutex);
      vault_watcher = std::move(watch.active);
    }
    vault_watcher.reset();
    std::unique_ptr<themes::FolderWatcher> theme_watcher;
    {
      auto& watch = states.get<themes::ThemeWatch>();
      std::lock_guard lock(watch.mutex);
      theme_watcher = std::move(watch.watcher);
    }
    theme_watcher.reset();
  };
  register_commands(setup.commands, product);
  return product;
}

int run(int argc, char** argv) {
  bool bridge = false;
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--bridge") == 0) bridge = true;
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;
  }
  shell::AppSetup setup;
  Product product = build_app(setup);
  int code = bridge ? shell::run_headless(setup, std::cin, std::cout) : shell::run_window(setup, {automation});
  if (code != 0 && !bridge) std::cerr << "PellEditor could not be run\n";
  return code;
}

}  // namespace tarn_editor_lib
