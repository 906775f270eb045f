#include "tarn_editor.hpp"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "agent/agent.hpp"
#include "agent/agent_state.hpp"
#include "endpoints/endpoints.hpp"
#include "shell/paths.hpp"
#include "themes/theme_watch.hpp"
#include "themes/themes.hpp"
#include "vault/vault.hpp"
#include "vault/watch_state.hpp"
#include "vault/watcher.hpp"
#include "window/window_chrome.hpp"

namespace tarn_editor_lib {

namespace {

// Test hook: emits an event from a worker thread, so end-to-end tests can see
// cross-thread delivery. Registered only when PELL_TEST_HOOKS is set.
void register_test_hooks(shell::CommandTable& table) {
  using namespace shell;
  table.add({"test_emit", Thread::Async, {{"event", Kind::String}, {"payload", Kind::Any}},
             [](const Args& args, Context& ctx) -> Result<Json> {
               ctx.emit(args.str("event"), args.json("payload"));
               return Json(nullptr);
             }});
}

}  // namespace

void register_commands(shell::CommandTable& table, Product& product) {
  config::register_commands(table, *product.settings);
  window::register_commands(table);
  vault::register_commands(table);
  themes::register_commands(table);
  agent::register_commands(table, *product.settings);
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
    agent::start_warm_path(ctx);
    themes::start_watch(ctx);
    return {};
  };
  // Watchers emit from their own threads; stop them while the event sink is
  // still alive.
  setup.on_shutdown = [](shell::StateRegistry& states) {
    // Closing the window ends every agent turn with its whole process group.
    agent::shutdown(states);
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
