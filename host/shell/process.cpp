/*
 * Keeps the command line and the executable's path in file-level globals from start-up, then uses
 * them to restart. restart_program prefers a verified AppImage over the remembered executable.
 * restart flushes the output streams and hands the program and arguments to replace_process.
 * remember_command_line must run first; otherwise arguments() is empty and restart passes the
 * program alone as args[0].
 */
#include "process.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "bridge.hpp"
#include "paths.hpp"

namespace shell::process {
namespace {

// Empty until remember_command_line runs; until then running_appimage asks the system for the
// executable on each call.
std::string g_executable;
std::vector<std::string> g_args;

}  // namespace

void remember_command_line(int argc, char** argv) {
  g_args.assign(argv, argv + argc);
  auto exe = paths::executable_path();
  // Falls back to argv[0] when the system gives no path, and to an empty string when argc is 0,
  // which restart then reports as an unknown program.
  g_executable = exe ? exe->string() : (argc > 0 ? std::string(argv[0]) : std::string());
}

std::optional<std::filesystem::path> running_appimage() {
  namespace fs = std::filesystem;
  const char* appimage = std::getenv("APPIMAGE");
  const char* appdir = std::getenv("APPDIR");
  // Both variables must be set and non-empty before anything is checked on disk.
  if (!appimage || !*appimage || !appdir || !*appdir) return std::nullopt;
  std::error_code ec;
  fs::path image = fs::canonical(appimage, ec);
  if (ec || !fs::is_regular_file(image, ec)) return std::nullopt;
  fs::path mount = fs::canonical(appdir, ec);
  if (ec) return std::nullopt;
  auto exe = g_executable.empty() ? paths::executable_path() : std::optional<fs::path>(g_executable);
  if (!exe) return std::nullopt;
  fs::path program = fs::weakly_canonical(*exe, ec);
  if (ec) return std::nullopt;
  // Inside the mount, not merely beside it ("/tmp/.mount_x" vs "/tmp/.mount_xy").
  auto rel = program.lexically_relative(mount);
  // Example: mount /tmp/.mount_x and program /tmp/.mount_xy/bin give rel "../.mount_xy/bin", whose
  // first element is "..", so the answer is nullopt; a program equal to the mount gives "." and is
  // refused too.
  if (rel.empty() || *rel.begin() == ".." || rel == ".") return std::nullopt;
  return image;
}

std::string restart_program() {
  if (auto appimage = running_appimage()) return appimage->string();
  return g_executable;
}

const std::vector<std::string>& arguments() { return g_args; }

Result<void> restart() {
  std::string program = restart_program();
  if (program.empty()) return fail("重启失败：不知道应用程序在哪里");
  // Without remembered arguments the program alone becomes args[0].
  std::vector<std::string> args = g_args.empty() ? std::vector<std::string>{program} : g_args;
  std::cout.flush();
  // Only the output streams: flushing every stream would wait for standard
  // input's lock, which a reader blocked on the next line holds (--bridge).
  std::fflush(stdout);
  std::fflush(stderr);
  auto replaced = replace_process(program, args);
  // Reached only when replace_process came back; its system text follows the program's path in the
  // message.
  return fail(format_message("重启失败：{}：{}", {program, replaced.error()}));
}

void register_service(CommandTable& table) {
  // restart returns only with an error, so the page receives that error with its code.
  table.add({"plugin:process|restart", Thread::Main, {}, [](const Args&, Context&) -> Result<Json> {
               auto done = restart();
               if (!done) return std::move(done).take_error();
               return Json(nullptr);
             }});
}

}  // namespace shell::process
