#include "process.hpp"

#include <linux/close_range.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "bridge.hpp"

namespace shell::process {
namespace {

std::string g_executable;
std::vector<std::string> g_args;

}  // namespace

void remember_command_line(int argc, char** argv) {
  g_args.assign(argv, argv + argc);
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  g_executable = ec ? (argc > 0 ? std::string(argv[0]) : std::string()) : exe.string();
}

std::string restart_program() {
  const char* appimage = std::getenv("APPIMAGE");
  if (appimage && *appimage) return appimage;
  return g_executable;
}

const std::vector<std::string>& arguments() { return g_args; }

Result<void> restart() {
  std::string program = restart_program();
  if (program.empty()) return fail("重启失败：不知道应用程序在哪里");
  std::vector<std::string> args = g_args.empty() ? std::vector<std::string>{program} : g_args;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::cout.flush();
  std::fflush(nullptr);
  // Descriptors of this run (sockets, watchers, pipes) must not leak into the
  // next one; close-on-exec keeps them usable if exec fails.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execv(program.c_str(), argv.data());
  return fail(format_message("重启失败：{}：{}", {program, std::strerror(errno)}));
}

void register_service(CommandTable& table) {
  table.add({"plugin:process|restart", Thread::Main, {}, [](const Args&, Context&) -> Result<Json> {
               auto done = restart();
               if (!done) return std::move(done).take_error();
               return Json(nullptr);
             }});
}

}  // namespace shell::process
