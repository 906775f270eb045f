#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/process.hpp"
#include "support/bridge_child.hpp"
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
    // The AppImage is mounted where this program lies.
    setenv("APPDIR", fs::read_symlink("/proc/self/exe").parent_path().c_str(), 1);
    (void)shell::process::restart();
    _exit(97);  // only reached when exec failed
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test_support::read_text(out), script.string() + "\n--automation\n/notes/a b.md\n");
}

// An AppImage that cannot be executed (here: not executable) is reported, not
// a silent failure.
TEST(ProcessRestart, AProgramThatCannotRunIsAnError) {
  test_support::TempDir dir;
  fs::path image = dir / "PellEditor.AppImage";
  test_support::write_text(image, "#!/bin/sh\n");
  fs::permissions(image, fs::perms::owner_read | fs::perms::owner_write);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string a0 = "pelleditor";
    char* argv[] = {a0.data()};
    shell::process::remember_command_line(1, argv);
    setenv("APPIMAGE", image.c_str(), 1);
    setenv("APPDIR", fs::read_symlink("/proc/self/exe").parent_path().c_str(), 1);
    auto done = shell::process::restart();
    _exit(!done && done.error().find("重启失败") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A program started by an AppImage-packaged parent inherits APPIMAGE: it
// restarts as itself, not as that other program.
TEST(ProcessRestart, AnInheritedAppImageIsNotThisProgram) {
  test_support::TempDir dir, elsewhere;
  fs::path other = dir / "Other.AppImage";
  test_support::write_text(other, "#!/bin/sh\n");
  std::string a0 = "pelleditor";
  char* argv[] = {a0.data()};
  shell::process::remember_command_line(1, argv);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  setenv("APPIMAGE", other.c_str(), 1);
  setenv("APPDIR", elsewhere.str().c_str(), 1);
  EXPECT_EQ(shell::process::restart_program(), self);
  setenv("APPDIR", fs::path(self).parent_path().c_str(), 1);
  EXPECT_EQ(shell::process::restart_program(), fs::canonical(other).string());
  unsetenv("APPDIR");
  EXPECT_EQ(shell::process::restart_program(), self);
  unsetenv("APPIMAGE");
}

// Restarting from the JSON-lines bridge while its reader waits for the next
// line: only the output streams are flushed, so the exec is not held up by
// standard input's lock.
TEST(ProcessRestart, TheHeadlessBridgeRestartsWhileItsReaderWaits) {
  test_support::TempDir dir, home;
  fs::path script = dir / "PellEditor.AppImage";
  fs::path out = dir / "args.txt";
  test_support::write_text(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + out.string() + ".tmp\"\nmv \"" +
                                       out.string() + ".tmp\" \"" + out.string() + "\"\n");
  fs::permissions(script, fs::perms::owner_all);
  // The reader may or may not be back on the next line when the restart runs:
  // several rounds, so that both orders are met.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    fs::remove(out);
    test_support::BridgeChild child({{"XDG_CONFIG_HOME", home.str()},
                                     {"APPIMAGE", script.string()},
                                     {"APPDIR", fs::path(PELL_EXECUTABLE).parent_path().string()}});
    // Once this is answered the reader is back, blocked on the next line.
    child.send(R"({"id":1,"cmd":"plugin:app|version","args":{}})");
    auto first = child.read_line();
    ASSERT_TRUE(first && (*first)["ok"] == true);
    child.send(R"({"id":2,"cmd":"plugin:process|restart","args":{}})");
    int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(test_support::read_text(out), "--bridge\n");
  }
}
