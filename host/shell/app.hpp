#pragma once
// Application setup shared by the window and the headless bridge.
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "bridge.hpp"
#include "scheme.hpp"
#include "state_registry.hpp"

namespace shell {

struct AppConfig {
  std::string product_name = "PellEditor";
  std::string version = PELL_VERSION;  // from the CMake project version
  std::string identifier = PELL_APP_ID;
  std::string title = "PellEditor";
  int width = 1440;
  int height = 900;
  int min_width = 900;
  int min_height = 600;
};

struct AppSetup {
  AppConfig config;
  CommandTable commands;
  StateRegistry states;
  // Schemes served beside the page (the window registers them; the headless
  // bridge has no use for them).
  std::vector<CustomScheme> schemes;
  // Runs once on the main thread after the window exists and before the page's
  // first command is served. An error aborts start-up.
  std::function<Result<void>(Context&)> on_startup;
  // Runs once when the loop has ended, before the event sink goes away.
  std::function<void(StateRegistry&)> on_shutdown;
};

struct WindowOptions {
  // Driven by WebKitWebDriver: the test navigates, the page is not loaded here.
  bool automation = false;
};

// Registers the shell's own services (dialog, application info) under their
// prefixed names.
void register_shell_services(CommandTable& table, const AppConfig& config);

// Prepares the process environment for the window; call it first, before any
// thread starts. The web view's remote inspector would expose the page (and the
// bridge) to anything that connects, so its variables are cleared unless
// PELL_DEVTOOLS asks for developer tools or WebDriver drives the window.
void prepare_window_environment(const WindowOptions& options);

// Takes the allocator switch the launcher made for the window program out of
// the environment, so no process it starts inherits it; call it first in
// every mode of that program (see window_app.cpp).
void keep_allocator_switch_to_this_process();

// Opens the window on the embedded page and runs the event loop. Returns the
// process exit code.
int run_window(AppSetup& setup, const WindowOptions& options);

// Serves the command table on JSON lines: requests on `in`, answers and events
// on `out`. Returns when `in` ends and every answer has been written.
int run_headless(AppSetup& setup, std::istream& in, std::ostream& out);

}  // namespace shell
