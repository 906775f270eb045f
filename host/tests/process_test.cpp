#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/process.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

// Restart replaces the process with the AppImage (when running from one) and
// the arguments the app was started with. Done in a child, which the exec
// replaces with a script that records what it was given.
TEST(ProcessRestart, ReExecutesTheAppImageWithTheSameArguments) {
  test_support::TempDir dir;
  fs::path script = dir / "PellEditor.AppImage";
  fs::path out = dir / "args.txt";
  test_support::write_text(script, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"" + out.string() + "\"\n");
  fs::permissions(script, fs::perms::owner_all);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::vector<std::string> args = {"pelleditor", "--automation", "/notes/a b.md"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    shell::process::remember_command_line(static_cast<int>(argv.size()), argv.data());
    setenv("APPIMAGE", script.c_str(), 1);
    (void)shell::process::restart();
    _exit(97);  // only reached when exec failed
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test_support::read_text(out), script.string() + "\n--automation\n/notes/a b.md\n");
}

TEST(ProcessRestart, AMissingProgramIsAnError) {
  test_support::TempDir dir;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string a0 = "pelleditor";
    char* argv[] = {a0.data()};
    shell::process::remember_command_line(1, argv);
    setenv("APPIMAGE", (dir / "gone.AppImage").c_str(), 1);
    auto done = shell::process::restart();
    _exit(!done && done.error().find("重启失败") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
