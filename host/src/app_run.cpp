// The window program's entry: the window, or the JSON-lines bridge with
// --bridge (and the command line, for a direct call of this program).
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "launch/launch.hpp"
#include "shell/bench_marks.hpp"
#include "shell/platform.hpp"
#include "shell/process.hpp"
#include "tarn_editor.hpp"

namespace tarn_editor_lib {

int run(int argc, char** argv) {
  shell::keep_allocator_switch_to_this_process();
  // The command line never builds the window (nor initialises GTK).
  if (std::vector<std::string> args(argv + 1, argv + argc); cli::is_command_line(args)) return cli::run(args);
  shell::bench::mark("main");
  bool bridge = false;
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--bridge") == 0) bridge = true;
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;
  }
  if (!bridge) shell::prepare_window_environment({automation});
  shell::process::remember_command_line(argc, argv);
  if (auto path = launch::path_argument(argc, argv); path && !bridge) {
    // A path that cannot be opened still starts the app on its last workspace.
    if (auto opened = launch::open_path(*path); !opened) std::cerr << opened.error() << "\n";
  }
  shell::AppSetup setup;
  Product product = build_app(setup);
  shell::bench::mark("built");
  int code = bridge ? shell::run_headless(setup, std::cin, std::cout) : shell::run_window(setup, {automation});
  if (code != 0 && !bridge) std::cerr << "PellEditor could not be run\n";
  return code;
}

}  // namespace tarn_editor_lib
