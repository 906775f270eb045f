// The command line: argument parsing, and the real executable refusing bad
// inputs (each a clear message and a non-zero exit, nothing written) and
// rendering without a display.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/arguments.hpp"
#include "shell/base64.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using tarn_editor_lib::cli::Command;
using tarn_editor_lib::cli::parse_arguments;

namespace {

TEST(CliArguments, ReadsEachCommandAndItsOptions) {
  // Both the "--name value" and "--name=value" forms are read, and -o is the short form of the
  // output option.
  auto render = parse_arguments({"render", "a.md", "--theme", "ink", "--density=compact", "-o", "out.html"});
  ASSERT_TRUE(render) << render.error();
  EXPECT_EQ(render->command, Command::Render);
  EXPECT_EQ(render->file, "a.md");
  EXPECT_EQ(render->theme, "ink");
  EXPECT_EQ(render->density, "compact");
  EXPECT_EQ(render->output, "out.html");

  // Options may come before the file; the update value splits at its last colon, so "MEDIA:ID:2"
  // gives media id "MEDIA:ID" and index 2.
  auto publish = parse_arguments({"publish", "--cover", "c.png", "a.md", "--update", "MEDIA:ID:2"});
  ASSERT_TRUE(publish) << publish.error();
  EXPECT_EQ(publish->command, Command::Publish);
  EXPECT_EQ(publish->file, "a.md");
  EXPECT_EQ(publish->cover, "c.png");
  ASSERT_TRUE(publish->update);
  EXPECT_EQ(publish->update->media_id, "MEDIA:ID");
  EXPECT_EQ(publish->update->index, 2);

  auto mcp = parse_arguments({"mcp", "--workspace", "/w"});
  ASSERT_TRUE(mcp);
  EXPECT_EQ(mcp->command, Command::Mcp);
  EXPECT_EQ(mcp->workspace, "/w");

  // A file whose name starts with a dash, after "--".
  auto dashed = parse_arguments({"render", "--", "-draft.md"});
  ASSERT_TRUE(dashed);
  EXPECT_EQ(dashed->file, "-draft.md");

  // A help flag wins wherever it appears, even after a command and its file.
  for (const std::vector<std::string>& help :
       {std::vector<std::string>{"--help"}, {"-h"}, {"render", "--help"}, {"publish", "a.md", "-h"}}) {
    auto parsed = parse_arguments(help);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->command, Command::Help);
  }
}

TEST(CliArguments, RefusesMistakesWithTheReason) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // For the update option, the index must be a number from 0 to 7, and an empty media id such as
  // ":1" is refused with the usage form.
  const Case cases[] = {
      {{"render"}, "要一个 Markdown 文件"},
      {{"render", "a.md", "b.md"}, "多了参数「b.md」"},
      {{"render", "a.md", "--cover", "c.png"}, "不认识选项「--cover」"},
      {{"publish", "a.md", "--theme", "ink"}, "不认识选项「--theme」"},
      {{"render", "a.md", "--theme"}, "--theme 后面少了值"},
      {{"render", "a.md", "--theme="}, "--theme 不能是空的"},
      {{"publish", "a.md", "--update", "abc"}, "MEDIA_ID:INDEX"},
      {{"publish", "a.md", "--update", "abc:x"}, "INDEX"},
      {{"publish", "a.md", "--update", "abc:8"}, "0 到 7"},
      {{"publish", "a.md", "--update", ":1"}, "MEDIA_ID:INDEX"},
      {{"mcp", "a.md"}, "多了参数「a.md」"},
      {{"draw"}, "不认识的命令「draw」"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_arguments(c.args);
    ASSERT_FALSE(parsed) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_NE(parsed.error().find(c.says), std::string::npos) << parsed.error();
  }
}

TEST(CliArguments, TellsCommandsFromAPathToOpen) {
  using tarn_editor_lib::cli::is_command_line_arguments;
  // Only a known command or a help flag as the first argument counts as a command line; a plain
  // file, another flag, or a path that merely ends in a command name does not.
  EXPECT_TRUE(is_command_line_arguments({"render", "a.md"}));
  EXPECT_TRUE(is_command_line_arguments({"mcp"}));
  EXPECT_TRUE(is_command_line_arguments({"--help"}));
  EXPECT_FALSE(is_command_line_arguments({}));
  EXPECT_FALSE(is_command_line_arguments({"notes.md"}));
  EXPECT_FALSE(is_command_line_arguments({"--bridge"}));
  EXPECT_FALSE(is_command_line_arguments({"./render"}));
}

struct CliRun {
  // Stays -1 when the process did not exit normally, such as on a signal.
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Wraps s in single quotes for the shell, turning each quote into a close, an escaped quote and a
// reopen, so a'b becomes 'a'\''b'.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs the executable with a fresh configuration home and no display.
CliRun run_cli(const std::vector<std::string>& args, const fs::path& config_home) {
  // The command's stdin is /dev/null so nothing waits for input; stdout and stderr go to files in
  // a temporary folder and are read back after it ends.
  test_support::TempDir io;
  std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME=" + quoted(config_home.string()) + " " +
                    quoted(PELL_EXECUTABLE);
  for (const auto& a : args) cmd += " " + quoted(a);
  cmd += " < /dev/null > " + quoted((io / "out").string()) + " 2> " + quoted((io / "err").string());
  CliRun run;
  // std::system returns a wait status, which WIFEXITED and WEXITSTATUS unpack into the exit code.
  int status = std::system(cmd.c_str());
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = test_support::read_text(io / "out");
  run.err = test_support::read_text(io / "err");
  return run;
}

// 1×1 PNG.
std::string png_bytes() {
  return *shell::base64_decode(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8/5+hHgAHggJ/PchI7wAAAABJRU5ErkJggg==");
}

// home serves as the fresh configuration folder for each run, and work holds the input and output
// files.
class CliFiles : public ::testing::Test {
 protected:
  test_support::TempDir home;
  test_support::TempDir work;
};

TEST_F(CliFiles, RefusesEachBadInputAndWritesNothing) {
  fs::create_directories(work / "folder.md");
  ASSERT_EQ(::mkfifo((work / "pipe.md").c_str(), 0600), 0);
  // A lone 0xE9 byte is Latin-1 text and not valid UTF-8.
  test_support::write_text(work / "latin1.md", "caf\xe9 au lait\n");
  // The content is Markdown text, so only the extension can get it refused.
  test_support::write_text(work / "photo.png", "# 不是图\n");
  test_support::write_text(work / "huge.md", "# 大\n");
  // Resizing makes the file one byte over 8 MiB without writing its content.
  fs::resize_file(work / "huge.md", (8u << 20) + 1);
  struct Case {
    const char* file;
    const char* says;
  };
  const Case cases[] = {
      {"missing.md", "找不到文件"},     {"folder.md", "是文件夹"}, {"pipe.md", "不是普通文件"},
      {"latin1.md", "不是 UTF-8 文本"}, {"huge.md", "太大"},       {"photo.png", "不是 Markdown 草稿"},
  };
  for (const auto& c : cases) {
    const std::string file = (work / c.file).string();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"render", file, "-o", (work / "out.html").string()}, {"publish", file}}) {
      CliRun run = run_cli(args, home.path());
      EXPECT_EQ(run.exit_code, 1) << args[0] << " " << c.file;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << args[0] << " " << c.file << ": " << run.err;
      // A refused input leaves stdout empty and no output file.
      EXPECT_EQ(run.out, "") << c.file;
      EXPECT_FALSE(fs::exists(work / "out.html")) << c.file;
    }
  }
  // The pipe was never opened for reading (that would have blocked).
  EXPECT_TRUE(fs::is_fifo(work / "pipe.md"));
}

TEST_F(CliFiles, NeverWritesOverTheArticleOrIntoAFolder) {
  const std::string article = "# 标题\n\n正文\n";
  test_support::write_text(work / "a.md", article);
  fs::create_directories(work / "out");
  // Output and input name the same file; the refusal must leave the article's bytes untouched.
  CliRun self = run_cli({"render", (work / "a.md").string(), "-o", (work / "a.md").string()}, home.path());
  EXPECT_EQ(self.exit_code, 1);
  EXPECT_NE(self.err.find("不能把输出写到文章本身"), std::string::npos) << self.err;
  EXPECT_EQ(test_support::read_text(work / "a.md"), article);

  // An existing folder as the output path is refused, and nothing is written into it.
  CliRun folder = run_cli({"render", (work / "a.md").string(), "-o", (work / "out").string()}, home.path());
  EXPECT_EQ(folder.exit_code, 1);
  EXPECT_NE(folder.err.find("写不了"), std::string::npos) << folder.err;
  EXPECT_TRUE(fs::is_directory(work / "out"));
  EXPECT_TRUE(fs::is_empty(work / "out"));
}

TEST_F(CliFiles, RendersWithoutADisplayWithWorkspaceImagesAsData) {
  // The image is stored at a path relative to the article, which refers to it by that path.
  test_support::write_text(work / "images" / "dot.png", png_bytes());
  test_support::write_text(work / "a.md", "# 标题\n\n一段 **粗体**。\n\n![点](images/dot.png)\n");
  CliRun printed = run_cli({"render", (work / "a.md").string(), "--theme", "classic"}, home.path());
  ASSERT_EQ(printed.exit_code, 0) << printed.err;
  EXPECT_NE(printed.out.find("data:image/png;base64,"), std::string::npos);
  EXPECT_NE(printed.out.find("<strong"), std::string::npos);
  // The image must appear inline as a data URI, and the printed page carries no data-line
  // attributes.
  EXPECT_EQ(printed.out.find("data-line"), std::string::npos);

  // -o writes the same bytes.
  CliRun written = run_cli({"render", (work / "a.md").string(), "--theme", "classic", "-o", (work / "a.html").string()},
                           home.path());
  ASSERT_EQ(written.exit_code, 0) << written.err;
  EXPECT_EQ(written.out, "");
  // The file written with -o holds exactly what the printed run sent to stdout, while stdout stays
  // empty.
  EXPECT_EQ(test_support::read_text(work / "a.html"), printed.out);

  CliRun unknown = run_cli({"render", (work / "a.md").string(), "--theme", "no-such"}, home.path());
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.err.find("没有这个主题：no-such"), std::string::npos) << unknown.err;
  EXPECT_EQ(unknown.out, "");
}

TEST_F(CliFiles, HelpListsEveryCommandAndOptionAndUsageErrorsExitTwo) {
  CliRun help = run_cli({"--help"}, home.path());
  EXPECT_EQ(help.exit_code, 0);
  for (const char* word : {"render", "publish", "mcp", "--theme", "--density", "-o, --output", "--cover", "--update",
                           "--workspace", "--help"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  CliRun usage = run_cli({"render"}, home.path());
  // A usage mistake exits with 2, unlike the exit code 1 of the input errors above.
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_NE(usage.err.find("要一个 Markdown 文件"), std::string::npos);
}

}  // namespace
