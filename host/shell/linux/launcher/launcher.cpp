// `pelleditor`: hands the run to the command-line program or to the window
// program, installed beside it (build tree) or in ../libexec/pelleditor.
// It links nothing but the C library, so neither path pays for the other's
// libraries; exec keeps the process id, its arguments and environment.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/command_names.hpp"

namespace {

std::string own_folder() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  bool command = argc > 1 && tarn_editor_lib::cli::starts_command_line(argv[1]);
  const char* program = command ? "pelleditor-command" : "pelleditor-window";
  std::string folder = own_folder();
  std::string candidates[] = {folder + "/" + program, folder + "/../libexec/pelleditor/" + program};
  // The window's process runs WebKit on the C library's allocator (see
  // keep_allocator_switch_to_this_process): WebKit reads "Malloc" before main, so it is
  // set here and the window takes it out again for the processes it starts.
  if (!command && !getenv("Malloc")) {
    setenv("Malloc", "1", 1);
    setenv("PELL_WINDOW_MALLOC", "1", 1);
  }
  int error = ENOENT;
  for (const std::string& target : candidates) {
    if (access(target.c_str(), X_OK) != 0) continue;
    execv(target.c_str(), argv);
    error = errno;
  }
  std::fprintf(stderr, "pelleditor: 启动不了 %s：%s\n", program, std::strerror(error));
  return 127;
}
