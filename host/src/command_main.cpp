// The command-line program: render, publish and the MCP server. It links no
// window toolkit, so it starts in a fraction of the window program's time.
#include <string>
#include <vector>

#include "cli/cli.hpp"

int main(int argc, char** argv) { return tarn_editor_lib::cli::run(std::vector<std::string>(argv + 1, argv + argc)); }
