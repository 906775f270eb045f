/*
 * Tests the agent layer: querying and caching a login shell's PATH, finding agent programs,
 * reading model lists from home config files, building argument lists and environments, running
 * turns as child process groups whose output arrives as events, stopping and shutdown, and
 * per-folder session storage. Helpers read /proc to see whether single processes or whole process
 * groups are still alive, polling every 20 ms up to a limit. AgentRunFixture points HOME and
 * FAKE_AGENT_LOG at temporary folders and maps the bin settings to the programs under kFakes. On
 * teardown it shuts down every run before it forgets the remembered PATH. Each run records its
 * argv, env, cwd, stdin and pids in one folder under the log folder, which record() finds again.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "agent/agent.hpp"
#include "agent/discovery.hpp"
#include "agent/run.hpp"
#include "agent/sessions.hpp"
#include "support/bridge_child.hpp"
#include "support/bridge_harness.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace tarn_editor_lib;
using namespace std::chrono_literals;
using shell::Json;
using test_support::read_text;
using test_support::RecordingEvents;
using test_support::ScopedConfigHome;
using test_support::TempDir;
using test_support::write_text;
namespace fs = std::filesystem;

using test_support::ScopedEnv;

namespace {

// Folder of the agent programs that the settings lookups point to; its path comes from the
// FAKE_AGENTS_DIR macro.
const fs::path kFakes = FAKE_AGENTS_DIR;

// Marks the script 0755 because the shell and agent lookups accept only executable files; an empty
// body still gives a runnable script.
void write_script(const fs::path& path, const std::string& body) {
  write_text(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// Splits on NUL, the separator the scripts use when they record "$@" with printf '%s\0'. A
// trailing NUL ends a field without starting a new one, so "a\0b\0" gives {"a","b"}, while
// "a\0\0b" keeps its empty middle field and gives {"a","","b"}; empty text gives no fields.
std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Live (not zombie) processes whose process group is `pgid`, from /proc.
// Zombies are left out: orphans are reaped by whatever init the machine has.
std::vector<int> group_members(int pgid) {
  std::vector<int> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    // Only entries whose names are all digits are processes; names such as self are skipped.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The command name in parentheses may itself contain spaces or ')', so fields are taken after
    // the last ')' instead of splitting the whole line.
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    // close + 2 skips the ')' and the space after it; the next three fields are state, ppid and
    // pgrp, in the order proc(5) gives them.
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    int ppid = 0, pgrp = 0;
    fields >> state >> ppid >> pgrp;
    if (pgrp == pgid && state != "Z") out.push_back(std::stoi(name));
  }
  return out;
}

// Polls every 20 ms until group_members finds nobody left, and returns false if limit passes
// first; callers pass either a recorded pgid or the pid of a process that leads its own group.
bool group_gone(int pgid, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (group_members(pgid).empty()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A missing or unreadable stat file reads as empty and counts as gone, and so does state Z, so a
// zombie still waiting to be reaped already counts as dead.
bool pid_alive(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  if (text.empty()) return false;
  auto close = text.rfind(')');
  return close != std::string::npos && text.compare(close + 2, 1, "Z") != 0;
}

// Same 20 ms polling as group_gone, but for one pid.
bool pid_gone(int pid, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (!pid_alive(pid)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Fields of /proc/<pid>/stat after the name: state, ppid, pgrp, session.
int stat_field(int pid, int index) {
  // A missing file gives empty text, no ')' is found, and the result is -1.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // Reads fields up to and including index, leaving the last one read in field: index 1 is ppid, 2
  // is pgrp and 3 is the session.
  for (int i = 0; i <= index && fields >> field; ++i) {
  }
  // Index 0 is the state letter, which is not a number, so it is reported as -1.
  return index == 0 ? -1 : std::atoi(field.c_str());
}

// Waits for a pid file the fake agent writes.
int wait_pid_file(const fs::path& file) {
  // Waits up to 1000 polls of 20 ms (20 s) for the file to exist and be non-empty, because the
  // writer may create it before writing the pid; the result is -1 if the file never appears, and
  // atoi of an empty file gives 0.
  for (int i = 0; i < 1000 && !(fs::exists(file) && fs::file_size(file) > 0); ++i) std::this_thread::sleep_for(20ms);
  return fs::exists(file) ? std::atoi(read_text(file).c_str()) : -1;
}

// --- the login shell -----------------------------------------------------------

TEST(AgentShell, QueryCommandDependsOnTheShellsFileName) {
  // Only a final path component of exactly fish picks the fish query; fish4, and a bash inside a
  // fish folder, still get the printf query, so the choice goes by the file name and not by a
  // substring.
  struct Case {
    std::string shell, query;
  } cases[] = {
      {"/bin/sh", "printf %s \"$PATH\""},
      {"/usr/bin/zsh", "printf %s \"$PATH\""},
      {"/opt/homebrew/bin/fish", "string join : $PATH"},
      {"fish", "string join : $PATH"},
      {"/usr/bin/fish4", "printf %s \"$PATH\""},
      {"/usr/local/fish/bash", "printf %s \"$PATH\""},
  };
  for (const auto& c : cases) EXPECT_EQ(agent::shell_query(c.shell), c.query) << c.shell;
}

TEST(AgentShell, UnsetShellMeansBinSh) {
  ScopedEnv shell("SHELL", std::nullopt);
  EXPECT_EQ(agent::user_shell(), "/bin/sh");
}

TEST(AgentShell, PicksTheLastLineWithASlash) {
  // The answer is the last line that contains a slash, trimmed of spaces and CR; banners before it
  // and blank lines after it are ignored, and output with no slash, empty output included, is no
  // answer.
  struct Case {
    std::string output;
    std::optional<std::string> path;
  } cases[] = {
      {"Welcome back!\n/usr/bin:/bin:/home/u/.local/bin\n\n", "/usr/bin:/bin:/home/u/.local/bin"},
      {"/first/bin\nbanner\n/second/bin:/usr/bin\n", "/second/bin:/usr/bin"},
      {"  /spaced/bin:/usr/bin  \r\n", "/spaced/bin:/usr/bin"},
      {"no slash here\nnor here\n", std::nullopt},
      {"", std::nullopt},
      {"/usr/bin:/bin", "/usr/bin:/bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(agent::pick_path_line(c.output), c.path) << c.output;
}

TEST(AgentShell, AsksALoginInteractiveShellAndSkipsItsBanner) {
  TempDir dir;
  fs::path shell = dir / "bash";
  // The script records its arguments NUL-separated in args, prints a banner and then the PATH
  // followed by a blank line, so the argument list and the banner skipping are checked in one run.
  write_script(shell, "printf '%s\\0' \"$@\" > \"" + (dir / "args").string() +
                          "\"\necho 'Hello from your profile'\nprintf '/fake/one:/fake/two\\n\\n'\n");
  ScopedEnv env("SHELL", shell.string());
  shell::proc::Cancel cancel;
  EXPECT_EQ(agent::ask_shell(5000ms, cancel), "/fake/one:/fake/two");
  // -l and -i make a login, interactive shell, which reads the profile files that usually set PATH
  // before -c runs the query.
  EXPECT_EQ(split_nul(read_text(dir / "args")), (std::vector<std::string>{"-l", "-i", "-c", "printf %s \"$PATH\""}));
}

TEST(AgentShell, FishGetsItsOwnQuery) {
  TempDir dir;
  fs::path shell = dir / "fish";
  // The script is named fish, so it must get the fish query.
  write_script(shell, "printf '%s\\0' \"$@\" > \"" + (dir / "args").string() + "\"\necho /fish/bin:/usr/bin\n");
  ScopedEnv env("SHELL", shell.string());
  shell::proc::Cancel cancel;
  EXPECT_EQ(agent::ask_shell(5000ms, cancel), "/fish/bin:/usr/bin");
  EXPECT_EQ(split_nul(read_text(dir / "args")), (std::vector<std::string>{"-l", "-i", "-c", "string join : $PATH"}));
}

TEST(AgentShell, AHangingShellIsNoAnswerAndIsKilledWithWhatItStarted) {
  TempDir dir;
  fs::path shell = dir / "zsh";
  // Prints a PATH, then hangs in a child that ignores SIGTERM.
  write_script(shell, "echo $$ > \"" + (dir / "pid").string() +
                          "\"\necho /half/bin\nsh -c 'trap \"\" TERM; while :; do sleep 1; done' &\nwait\n");
  ScopedEnv env("SHELL", shell.string());
  shell::proc::Cancel cancel;
  // 300 ms is far shorter than the hang, so the timeout path runs: the /half/bin already printed
  // is dropped and the result is nullopt.
  EXPECT_EQ(agent::ask_shell(300ms, cancel), std::nullopt);
  int pid = std::stoi(read_text(dir / "pid"));
  // The whole group, the TERM-ignoring loop included, has to disappear within 10 s.
  EXPECT_TRUE(group_gone(pid, 10s));
}

TEST(AgentShell, AShellThatCannotStartIsNoAnswer) {
  // A shell that cannot start gives no answer rather than an error.
  ScopedEnv env("SHELL", "/nonexistent/shell");
  shell::proc::Cancel cancel;
  EXPECT_EQ(agent::ask_shell(1000ms, cancel), std::nullopt);
}

TEST(AgentShell, WarmUpUsesTheStoredPathThenWritesTheShellsAnswer) {
  ScopedConfigHome config;
  TempDir dir;
  fs::path shell = dir / "bash";
  write_script(shell, "echo /from/shell:/usr/bin\n");
  ScopedEnv env("SHELL", shell.string());
  // Drops the PATH held in memory, so warm_path starts from the stored file.
  agent::forget_path_for_tests();
  // The stored value has leading blanks and a trailing newline; the shell's answer replaces both
  // the cached value and the file, and the file is written without a newline.
  write_text(config.app_dir() / "agent-path", "  /stored/bin:/usr/bin\n");
  shell::proc::Cancel cancel;
  agent::warm_path(cancel);
  EXPECT_EQ(agent::cached_path(), "/from/shell:/usr/bin");
  EXPECT_EQ(read_text(config.app_dir() / "agent-path"), "/from/shell:/usr/bin");
  // With the shell answering the same, login_path needs no shell at all.
  write_script(shell, "echo /changed/bin\n");
  // The result is the cached value, not /changed/bin, so the script does not run while a value is
  // held.
  EXPECT_EQ(agent::login_path(cancel), "/from/shell:/usr/bin");
  agent::forget_path_for_tests();
  // Once the cache is forgotten the shell is asked again and its new answer wins, even though the
  // file still holds the earlier one.
  EXPECT_EQ(agent::login_path(cancel), "/changed/bin");
  // Leaves no cached PATH behind for later tests in this process.
  agent::forget_path_for_tests();
}

// --- discovery -----------------------------------------------------------------

struct Discovery : ::testing::Test {
  // Three candidate places: a file named by a setting, one in a PATH folder and one in a common
  // folder; only the common folder has codex.
  TempDir root;
  fs::path setting_bin = root / "custom/claude";
  fs::path path_dir = root / "path-bin";
  fs::path common_dir = root / "common-bin";

  void SetUp() override {
    write_script(setting_bin, "");
    write_script(path_dir / "claude", "");
    write_script(common_dir / "claude", "");
    write_script(common_dir / "codex", "");
  }
};

TEST_F(Discovery, SettingThenPathThenCommonFolders) {
  // The first PATH entry does not exist and is skipped.
  std::string path = "/nonexistent:" + path_dir.string();
  std::vector<fs::path> folders = {root / "missing", common_dir};
  // The setting value is trimmed first, so the spaces and newline around it still find the file.
  auto hit = agent::resolve_with("claude", "  " + setting_bin.string() + "\n", path, folders);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->bin, setting_bin.string());
  // This label is the source reported when the setting supplies the file.
  EXPECT_EQ(hit->source, "设置");

  hit = agent::resolve_with("claude", std::nullopt, path, folders);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->bin, (path_dir / "claude").string());
  EXPECT_EQ(hit->source, "PATH");

  hit = agent::resolve_with("codex", std::nullopt, path, folders);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->bin, (common_dir / "codex").string());
  EXPECT_EQ(hit->source, "常见位置");

  // codex is in no PATH folder and the only common folder is missing, so nothing is found.
  EXPECT_FALSE(agent::resolve_with("codex", std::nullopt, path, {root / "missing"}));
}

TEST_F(Discovery, ASettingNamingAFolderOrNothingIsPassedOver) {
  // root is a directory, the second value is blank and the third names a missing file; each is
  // passed over and the PATH copy is found.
  for (std::string setting : {root.str(), std::string("   "), (root / "nope").string()}) {
    auto hit = agent::resolve_with("claude", setting, path_dir.string(), {});
    ASSERT_TRUE(hit) << setting;
    EXPECT_EQ(hit->source, "PATH") << setting;
  }
}

TEST_F(Discovery, AFolderNamedLikeTheAgentIsNotAFile) {
  // A directory named codex in a PATH folder is not taken as the program.
  fs::create_directories(root / "odd/codex");
  EXPECT_FALSE(agent::resolve_with("codex", std::nullopt, (root / "odd").string(), {}));
}

TEST_F(Discovery, CommonFoldersInOrderWithNvmVersions) {
  TempDir home;
  fs::create_directories(home / ".nvm/versions/node/v20.1.0/bin");
  write_script(home / ".nvm/versions/node/v20.1.0/bin/codex", "");
  // The home folders follow the two fixed ones in this order and are listed whether or not they
  // exist, for example .bun/bin, which is never created; nvm bins come from the versions actually
  // on disk.
  auto folders = agent::common_folders(home.str());
  std::vector<fs::path> expected = {"/opt/homebrew/bin",
                                    "/usr/local/bin",
                                    home / ".local/bin",
                                    home / ".bun/bin",
                                    home / ".cargo/bin",
                                    home / ".npm-global/bin",
                                    home / ".volta/bin",
                                    home / ".deno/bin",
                                    home / ".local/share/pnpm",
                                    home / ".local/share/fnm/aliases/default/bin",
                                    home / ".nvm/versions/node/v20.1.0/bin"};
  EXPECT_EQ(folders, expected);
  auto hit = agent::resolve_with("codex", std::nullopt, std::nullopt, folders);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->source, "常见位置");
  // Without a home only the two fixed folders remain.
  EXPECT_EQ(agent::common_folders(std::nullopt), (std::vector<fs::path>{"/opt/homebrew/bin", "/usr/local/bin"}));
}

TEST_F(Discovery, ProbeReportsBothKindsInOrder) {
  TempDir home;
  ScopedEnv env("HOME", home.str());
  // A remembered PATH makes probe search path_dir without asking a login shell.
  agent::remember_path(path_dir.string());
  shell::proc::Cancel cancel;
  auto rows = agent::probe(
      [&](const std::string& key) -> std::optional<std::string> {
        if (key == "agent.bin.codex") return (common_dir / "codex").string();
        return std::nullopt;
      },
      cancel);
  agent::forget_path_for_tests();
  Json expected =
      Json::array({Json::object({{"kind", "claude"}, {"bin", (path_dir / "claude").string()}, {"source", "PATH"}}),
                   Json::object({{"kind", "codex"}, {"bin", (common_dir / "codex").string()}, {"source", "设置"}})});
  // Rows come claude first and then codex, each with kind, bin and source.
  EXPECT_EQ(rows, expected);
}

TEST_F(Discovery, NothingInstalledGivesNullRows) {
  TempDir home;
  ScopedEnv env("HOME", home.str());
  // PATH names a folder that does not exist, HOME is empty, and the null lookup means no settings
  // at all.
  agent::remember_path((root / "empty").string());
  shell::proc::Cancel cancel;
  auto rows = agent::probe(nullptr, cancel);
  agent::forget_path_for_tests();
  // Each agent that is not found still has a row, with a null bin and an empty source.
  for (const auto& row : rows) {
    EXPECT_TRUE(row["bin"].is_null());
    EXPECT_EQ(row["source"], "");
  }
}

// --- models --------------------------------------------------------------------

TEST(AgentModels, TomlTopLevelKeys) {
  // Only keys before any [table] header count, and full-line and trailing comments are skipped.
  // The first line with the key decides, so a single-quoted value gives nullopt even though a
  // later line has a double-quoted one. An unclosed quote takes the rest of the line without the
  // CR. Backslashes are not escapes, so "a\"b" stops at the quote after the backslash. models and
  // model_catalog_json do not match model.
  struct Case {
    std::string text, key;
    std::optional<std::string> value;
  } cases[] = {
      {"model = \"gpt-5\"\n", "model", "gpt-5"},
      {"# model = \"no\"\nmodel=\"yes\" # trailing\n", "model", "yes"},
      {"[profiles]\nmodel = \"gpt-5\"\n", "model", std::nullopt},
      {"model = 'single'\nmodel = \"later\"\n", "model", std::nullopt},
      {"model = \"unclosed\r\n", "model", "unclosed"},
      {"model = \"\"\n", "model", ""},
      {"models = \"x\"\nmodel = \"y\"\n", "model", "y"},
      {"model_catalog_json = \"cat.json\"\n", "model", std::nullopt},
      {"model = \"a\\\"b\"\n", "model", "a\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(agent::toml_top_key(c.text, c.key), c.value) << c.text;
}

TEST(AgentModels, ClaudeFixedListAndCurrentModel) {
  TempDir home;
  write_text(home / ".claude/settings.json", R"({"model": "sonnet"})");
  Json out = agent::models("claude", home.str());
  EXPECT_EQ(out["models"].size(), 4u);
  EXPECT_EQ(out["models"][3], Json::object({{"id", "fable"}, {"label", "Fable"}}));
  EXPECT_EQ(out["current"], "sonnet");
  Json bare = agent::models("claude", std::nullopt);
  EXPECT_EQ(bare["models"].size(), 4u);
  EXPECT_TRUE(bare["current"].is_null());
}

TEST(AgentModels, CodexCatalogAndConfig) {
  TempDir home;
  write_text(home / ".codex/config.toml", "model_catalog_json = \"mine.json\"\nmodel = \"gpt-x\"\n[other]\n");
  write_text(home / ".codex/mine.json",
             R"({"models": [{"slug": "a", "display_name": "A 模型"}, {"slug": "b"}, {"display_name": "no slug"}, 3]})");
  // The cache is ignored while the named catalog exists.
  write_text(home / ".codex/models_cache.json", R"({"models": [{"slug": "cached"}]})");
  Json out = agent::models("codex", home.str());
  EXPECT_EQ(out["models"], Json::array({Json::object({{"id", "a"}, {"label", "A 模型"}}),
                                        Json::object({{"id", "b"}, {"label", "b"}})}));
  EXPECT_EQ(out["current"], "gpt-x");
  // A missing named catalog falls back to the cache; other kinds act as codex.
  write_text(home / ".codex/config.toml", "model_catalog_json = \"gone.json\"\n");
  // An unknown kind is read as codex; the named catalog is missing, so models_cache.json gives the
  // list, and a config with no model gives a null current.
  out = agent::models("something", home.str());
  EXPECT_EQ(out["models"], Json::array({Json::object({{"id", "cached"}, {"label", "cached"}})}));
  EXPECT_TRUE(out["current"].is_null());
  // With no home the list is empty.
  out = agent::models("codex", std::nullopt);
  EXPECT_TRUE(out["models"].empty());
}

// --- run -----------------------------------------------------------------------

TEST(AgentRun, ArgumentLists) {
  // For claude a model is trimmed and left out when blank, an empty effort is left out, and resume
  // is added whenever present, even empty. For codex a blank model is left out, effort becomes a
  // -c model_reasoning_effort setting, the folder follows -C, resume and its id follow untrimmed,
  // and - ends the list so the prompt is read from stdin.
  struct Case {
    std::string kind;
    std::optional<std::string> model, effort, resume;
    std::vector<std::string> args;
  } cases[] = {
      {"claude",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages", "--permission-mode",
        "bypassPermissions"}},
      {"claude",
       " sonnet ",
       "high",
       "sess-1",
       {"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages", "--permission-mode",
        "bypassPermissions", "--model", "sonnet", "--effort", "high", "--resume", "sess-1"}},
      {"claude",
       "  ",
       "",
       "",
       {"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages", "--permission-mode",
        "bypassPermissions", "--resume", ""}},
      {"codex",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"exec", "--json", "--skip-git-repo-check", "--dangerously-bypass-approvals-and-sandbox", "-C", "/w s", "-"}},
      {"codex",
       " ",
       "xhigh",
       " t-1",
       {"exec", "--json", "--skip-git-repo-check", "--dangerously-bypass-approvals-and-sandbox", "-c",
        "model_reasoning_effort=\"xhigh\"", "-C", "/w s", "resume", " t-1", "-"}},
      {"codex",
       "gpt-5",
       "low",
       std::nullopt,
       {"exec", "--json", "--skip-git-repo-check", "--dangerously-bypass-approvals-and-sandbox", "-m", "gpt-5", "-c",
        "model_reasoning_effort=\"low\"", "-C", "/w s", "-"}},
  };
  for (const auto& c : cases) {
    // The prompt never shows up in any expected argument list.
    agent::RunRequest r{"/w s", c.kind, "prompt text", c.resume, c.model, c.effort};
    EXPECT_EQ(agent::build_args(r), c.args) << c.kind;
  }
}

TEST(AgentRun, EnvironmentDropsKeysAndReplacesPath) {
  std::vector<std::string> inherited = {"HOME=/h",
                                        "PATH=/usr/bin",
                                        "ANTHROPIC_API_KEY=k",
                                        "ANTHROPIC_AUTH_TOKEN=t",
                                        "ANTHROPIC_BASE_URL=u",
                                        "ANTHROPIC_CUSTOM_HEADERS=h",
                                        "OPENAI_API_KEY=o",
                                        "OPENAI_BASE_URL=b",
                                        "ANTHROPIC_API_KEY_EXTRA=keep"};
  // For claude the four listed ANTHROPIC_ keys go, a longer key that only shares their prefix
  // stays, PATH becomes the login path, and the remaining keys keep their order.
  EXPECT_EQ(agent::build_env("claude", inherited, "/login/bin"),
            (std::vector<std::string>{"HOME=/h", "PATH=/login/bin", "OPENAI_API_KEY=o", "OPENAI_BASE_URL=b",
                                      "ANTHROPIC_API_KEY_EXTRA=keep"}));
  // For codex OPENAI_API_KEY and OPENAI_BASE_URL go, and with no login path the inherited PATH
  // stays.
  EXPECT_EQ(
      agent::build_env("codex", inherited, std::nullopt),
      (std::vector<std::string>{"HOME=/h", "PATH=/usr/bin", "ANTHROPIC_API_KEY=k", "ANTHROPIC_AUTH_TOKEN=t",
                                "ANTHROPIC_BASE_URL=u", "ANTHROPIC_CUSTOM_HEADERS=h", "ANTHROPIC_API_KEY_EXTRA=keep"}));
  // When nothing called PATH is inherited, the login path is added at the end.
  EXPECT_EQ(agent::build_env("codex", {"HOME=/h"}, "/p"), (std::vector<std::string>{"HOME=/h", "PATH=/p"}));
}

using Events = std::vector<std::pair<std::string, Json>>;

// The events of one run (callable inside wait_for, which holds the recorder's lock).
Events only(const Events& all, const std::string& run_id) {
  Events out;
  for (const auto& e : all)
    if (e.second["runId"] == run_id) out.push_back(e);
  return out;
}

struct AgentRunFixture : ::testing::Test {
  TempDir work;
  TempDir log;
  TempDir home;
  // Each run records its files in a folder of its own under log, which record() reads.
  ScopedEnv log_env{"FAKE_AGENT_LOG", log.str()};
  // HOME points at an empty folder, so nothing from the running user's home is read for models or
  // common folders.
  ScopedEnv home_env{"HOME", home.str()};
  agent::AgentState state;
  RecordingEvents events;
  // Maps each kind's bin setting to its program in kFakes, so runs never depend on PATH discovery.
  agent::SettingLookup settings = [](const std::string& key) -> std::optional<std::string> {
    if (key == "agent.bin.claude") return (kFakes / "claude").string();
    if (key == "agent.bin.codex") return (kFakes / "codex").string();
    return std::nullopt;
  };

  // The remembered PATH keeps run_agent from asking a login shell, and it is also the PATH each
  // child's env has to show.
  AgentRunFixture() { agent::remember_path("/usr/bin:/bin"); }
  ~AgentRunFixture() override {
    // Running turns are ended before the cached PATH is forgotten, so no child outlives the test.
    agent::shutdown(state, 200ms);
    agent::forget_path_for_tests();
  }

  std::string start(const std::string& kind, const std::string& prompt,
                    std::optional<std::string> resume = std::nullopt) {
    // Model and effort are left unset, so only the base flags appear.
    agent::RunRequest r{work.str(), kind, prompt, std::move(resume), std::nullopt, std::nullopt};
    auto id = agent::run_agent(state, events, r, settings);
    // On failure the error is printed and an empty id returned, so the test goes on and fails on
    // the expectations that follow.
    EXPECT_TRUE(id.ok()) << (id.ok() ? "" : id.error());
    return id.ok() ? *id : "";
  }

  Events of(const std::string& run_id) { return only(events.snapshot(), run_id); }

  Events wait_exit(const std::string& run_id) {
    // Blocks until this run's exit event arrives or 30 s pass; the events are returned either way,
    // so a timeout shows up as a missing exit line.
    events.wait_for(
        [&](const Events& all) {
          for (const auto& e : all)
            if (e.second["runId"] == run_id && e.second["stream"] == "exit") return true;
          return false;
        },
        30s);
    return of(run_id);
  }

  // The single recorded run's folder.
  fs::path record() {
    // Returns the first entry under log, or an empty path while there is none; it only picks the
    // right folder while a single run has recorded.
    for (const auto& entry : fs::directory_iterator(log.path())) return entry.path();
    return {};
  }
};

// Collects the line field of each event on the given stream, in arrival order.
std::vector<std::string> lines_of(const Events& events, const std::string& stream) {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (e.second["stream"] == stream) out.push_back(e.second["line"]);
  return out;
}

TEST_F(AgentRunFixture, RefusalsInOrder) {
  struct Case {
    std::string kind, prompt, dir, message;
  } cases[] = {
      {"Claude", "hi", work.str(), "不认识的 agent：Claude"},
      {"claude", " \n\t ", "/nonexistent", "要说点什么它才知道改哪儿"},
      {"codex", "hi", (work / "gone").string(), "工作区不在了：" + (work / "gone").string()},
  };
  for (const auto& c : cases) {
    agent::RunRequest r{c.dir, c.kind, c.prompt, std::nullopt, std::nullopt, std::nullopt};
    auto id = agent::run_agent(state, events, r, settings);
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error(), c.message);
  }
  // PATH now names a folder that does not exist and no settings lookup is passed, so codex cannot
  // be found in this setup.
  agent::remember_path((work / "empty").string());
  agent::RunRequest r{work.str(), "codex", "hi", std::nullopt, std::nullopt, std::nullopt};
  auto id = agent::run_agent(state, events, r, nullptr);
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error(),
            "没找到 codex —— PATH 和常见安装位置里都没有。装过的话，在终端里跑 `which codex`，"
            "把那个路径填到面板上的输入框里。");
  // A file that is not a program cannot start.
  write_text(work / "notexec", "plain");
  // The lookup names a plain file without the execute bit, so the start itself fails.
  id = agent::run_agent(state, events, r, [&](const std::string&) { return (work / "notexec").string(); });
  ASSERT_FALSE(id.ok());
  // rfind at position 0 checks that the error starts with the start-failure text and the path; the
  // system's reason follows it.
  EXPECT_EQ(id.error().rfind("起不来 " + (work / "notexec").string() + "：", 0), 0u) << id.error();
  // No refusal or failed start sends any event.
  EXPECT_TRUE(events.snapshot().empty());
}

TEST_F(AgentRunFixture, ClaudeTurnRecordsArgumentsFolderEnvironmentAndStdin) {
  // These keys must not reach a claude child; OPENAI_API_KEY must, since only codex drops it.
  ScopedEnv key("ANTHROPIC_API_KEY", "secret-from-app");
  ScopedEnv url("ANTHROPIC_BASE_URL", "http://127.0.0.1:9/");
  ScopedEnv openai("OPENAI_API_KEY", "kept-for-claude");
  // Leading blanks, CR LF, Chinese, quotes and a dash that looks like a flag.
  std::string prompt = "  （我正在编辑器里看着「a.md」这篇。）\n\n--help \"改\" 一下\r\n\ttab  ";
  agent::RunRequest r{work.str(), "claude", prompt, "sess-9", " opus ", "max"};
  auto id = agent::run_agent(state, events, r, settings);
  ASSERT_TRUE(id.ok()) << id.error();
  Events got = wait_exit(*id);
  fs::path rec = record();
  // stdin gets the prompt byte for byte, with blanks, CR LF and the flag-like --help intact,
  // because it never passes through argv.
  EXPECT_EQ(read_text(rec / "stdin"), prompt);
  EXPECT_EQ(split_nul(read_text(rec / "argv")),
            (std::vector<std::string>{"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
                                      "--permission-mode", "bypassPermissions", "--model", "opus", "--effort", "max",
                                      "--resume", "sess-9"}));
  // The child's working folder is the canonical form of the work folder.
  EXPECT_EQ(read_text(rec / "cwd"), fs::canonical(work.path()).string() + "\n");
  std::string env = read_text(rec / "env");
  EXPECT_EQ(env.find("ANTHROPIC_API_KEY="), std::string::npos);
  EXPECT_EQ(env.find("ANTHROPIC_BASE_URL="), std::string::npos);
  EXPECT_NE(env.find("OPENAI_API_KEY=kept-for-claude"), std::string::npos);
  // PATH is the login path remembered by the fixture.
  EXPECT_NE(env.find("\nPATH=/usr/bin:/bin\n"), std::string::npos);
  // Its own process group.
  EXPECT_EQ(read_text(rec / "pgid"), read_text(rec / "pid"));

  ASSERT_FALSE(got.empty());
  // The exit event comes last and only once, carrying the exit code as a string.
  EXPECT_EQ(got.back().second, Json::object({{"runId", *id}, {"kind", "claude"}, {"stream", "exit"}, {"line", "0"}}));
  EXPECT_EQ(lines_of(got, "exit").size(), 1u);
  auto out = lines_of(got, "stdout");
  ASSERT_GE(out.size(), 5u);
  // The first stdout line carries the resumed session id and the last one is the result line.
  EXPECT_EQ(Json::parse(out.front())["session_id"], "sess-9");
  EXPECT_EQ(Json::parse(out.back())["type"], "result");
  // Every event uses the agent:event name.
  for (const auto& e : got) EXPECT_EQ(e.first, "agent:event");
}

TEST_F(AgentRunFixture, CodexTurnWithOlderEventLines) {
  ScopedEnv key("OPENAI_API_KEY", "secret");
  ScopedEnv base("OPENAI_BASE_URL", "http://127.0.0.1:9/");
  // The OLD prompt has the agent print the older event-line shape: exactly four stdout lines, the
  // last one task_complete.
  std::string id = start("codex", "OLD please");
  Events got = wait_exit(id);
  fs::path rec = record();
  // With no model or effort, only the base flags, -C with the folder, and - appear.
  EXPECT_EQ(split_nul(read_text(rec / "argv")),
            (std::vector<std::string>{"exec", "--json", "--skip-git-repo-check",
                                      "--dangerously-bypass-approvals-and-sandbox", "-C", work.str(), "-"}));
  std::string env = read_text(rec / "env");
  EXPECT_EQ(env.find("OPENAI_API_KEY="), std::string::npos);
  EXPECT_EQ(env.find("OPENAI_BASE_URL="), std::string::npos);
  auto out = lines_of(got, "stdout");
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(Json::parse(out[3])["msg"]["type"], "task_complete");
  EXPECT_EQ(lines_of(got, "exit"), (std::vector<std::string>{"0"}));
}

TEST_F(AgentRunFixture, NonZeroExitWithStandardError) {
  std::string id = start("claude", "FAIL now");
  Events got = wait_exit(id);
  // A non-zero code is reported as its number, here 3.
  EXPECT_EQ(lines_of(got, "exit"), (std::vector<std::string>{"3"}));
  // Standard error may trail the exit event; wait for both lines.
  events.wait_for([&](const Events& all) { return lines_of(only(all, id), "stderr").size() >= 2; }, 10s);
  auto err = lines_of(of(id), "stderr");
  ASSERT_EQ(err.size(), 2u);
  EXPECT_EQ(err[1], "fake failure: boom");
  // Nothing went to stdout.
  EXPECT_TRUE(lines_of(got, "stdout").empty());
}

TEST_F(AgentRunFixture, BlankLinesAreNotSent) {
  // Blank lines send no event, so the exit event is the only one.
  std::string id = start("claude", "QUIET");
  Events got = wait_exit(id);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second["line"], "0");
}

TEST_F(AgentRunFixture, InvalidUtf8IsReplacedAndReadingGoesOn) {
  std::string id = start("claude", "BADUTF8");
  Events got = wait_exit(id);
  auto out = lines_of(got, "stdout");
  bool replaced = false;
  // \xEF\xBF\xBD is the UTF-8 form of U+FFFD, one for each bad byte, two here; later lines are
  // still read, ending with the result line.
  for (const auto& line : out)
    replaced = replaced || line.find("bad \xEF\xBF\xBD\xEF\xBF\xBD bytes") != std::string::npos;
  EXPECT_TRUE(replaced);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(Json::parse(out.back())["type"], "result");
  EXPECT_EQ(lines_of(got, "exit"), (std::vector<std::string>{"0"}));
}

TEST_F(AgentRunFixture, VeryLongLinesArriveWhole) {
  std::string id = start("claude", "LONG");
  Events got = wait_exit(id);
  bool found = false;
  for (const auto& line : lines_of(got, "stdout")) {
    // Only lines of at least 300000 bytes are parsed; the delta text must be exactly 300000 'a's,
    // so a long line is neither cut nor split.
    if (line.size() < 300000) continue;
    Json parsed = Json::parse(line);
    found = parsed["event"]["delta"]["text"].get<std::string>() == std::string(300000, 'a');
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(lines_of(got, "exit"), (std::vector<std::string>{"0"}));
}

TEST_F(AgentRunFixture, StopEndsTheWholeGroup) {
  std::string id = start("claude", "HANG here");
  // Wait until the grandchild is running and the agent hangs.
  events.wait_for(
      [&](const Events& all) {
        for (const auto& line : lines_of(only(all, id), "stdout"))
          if (line.find("改好了，") != std::string::npos) return true;
        return false;
      },
      20s);
  fs::path rec = record();
  // The grandchild's pid file may lag behind the stdout line, so it is polled for up to 10 s.
  for (int i = 0; i < 500 && !fs::exists(rec / "grandchild"); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fs::exists(rec / "grandchild"));
  int pgid = std::stoi(read_text(rec / "pgid"));
  int grandchild = std::stoi(read_text(rec / "grandchild"));
  EXPECT_TRUE(pid_alive(grandchild));

  // A stopped run reports "stopped" as its outcome instead of an exit code.
  agent::stop_agent(state, id, 200ms);
  Events got = wait_exit(id);
  EXPECT_EQ(lines_of(got, "exit"), (std::vector<std::string>{"stopped"}));
  EXPECT_EQ(got.back().second["stream"], "exit");
  // The group has to be gone, the grandchild included.
  EXPECT_TRUE(group_gone(pgid, 20s));
  EXPECT_FALSE(pid_alive(grandchild));
  // Stopping again, or an unknown id, changes nothing.
  agent::stop_agent(state, id);
  agent::stop_agent(state, "run-999999");
}

TEST_F(AgentRunFixture, ShutdownEndsRunningTurns) {
  std::string id = start("codex", "HANG");
  // Three stdout lines mean the codex HANG run is under way.
  events.wait_for([&](const Events& all) { return lines_of(only(all, id), "stdout").size() >= 3; }, 20s);
  int pgid = std::stoi(read_text(record() / "pgid"));
  // Shutdown both reports the running turn as stopped and ends its group.
  agent::shutdown(state, 200ms);
  EXPECT_TRUE(group_gone(pgid, 20s));
  EXPECT_EQ(lines_of(of(id), "exit"), (std::vector<std::string>{"stopped"}));
}

// A helper in a session of its own that ignores SIGTERM and holds standard
// output: stopping, the agent's own end and closing all end it.
TEST_F(AgentRunFixture, AHelperThatLeftTheGroupEndsWithTheRun) {
  struct Case {
    const char* name;
    const char* prompt;
    const char* exit;  // the outcome the turn reports
  } cases[] = {{"stopped", "ESCAPE HANG", "stopped"}, {"agent ends", "ESCAPE", "0"}, {"app closes", "ESCAPE HANG", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log folder is emptied between cases, so record() finds this case's folder.
    for (const auto& entry : fs::directory_iterator(log.path())) fs::remove_all(entry.path());
    std::string id = start("claude", c.prompt);
    fs::path rec;
    // Waits up to 10 s for the run's folder to appear.
    for (int i = 0; i < 500 && rec.empty(); ++i) {
      rec = record();
      if (rec.empty()) std::this_thread::sleep_for(20ms);
    }
    int helper = wait_pid_file(rec / "helper");
    ASSERT_GT(helper, 0);
    int agent_pid = wait_pid_file(rec / "pid");
    // In the agent-ends case the helper may already be gone, so the liveness and group checks run
    // only in the other two cases.
    if (std::string(c.exit) != "0") {
      ASSERT_TRUE(pid_alive(helper));
      // Out of the agent's process group and session.
      EXPECT_NE(stat_field(helper, 2), agent_pid);
      EXPECT_EQ(stat_field(helper, 3), helper);
    }
    if (std::string(c.exit) == "stopped") agent::stop_agent(state, id, 200ms);
    // On shutdown only the end of both processes is checked, not the events, and the loop moves to
    // the next case.
    if (std::string(c.exit).empty()) {
      agent::shutdown(state, 200ms);
      EXPECT_TRUE(pid_gone(helper, 20s));
      EXPECT_TRUE(pid_gone(agent_pid, 20s));
      continue;
    }
    Events got = wait_exit(id);
    EXPECT_EQ(lines_of(got, "exit"), (std::vector<std::string>{c.exit}));
    EXPECT_TRUE(pid_gone(helper, 20s));
  }
}

// The owner going away, even by SIGKILL, ends the whole tree.
TEST(AgentCrash, KillingTheAppEndsEverythingATurnStarted) {
  TempDir home, work, log;
  // Runs the app as a child with its own config and home, /bin/sh as the login shell, and
  // PELL_TEST_HOOKS set, even though empty.
  test_support::BridgeChild child({{"XDG_CONFIG_HOME", home.str()},
                                   {"HOME", home.str()},
                                   {"SHELL", "/bin/sh"},
                                   {"FAKE_AGENT_LOG", log.str()},
                                   {"PELL_TEST_HOOKS", ""}});
  // Points the claude setting at kFakes first, so the run sent next finds the program.
  child.send(R"({"id":1,"cmd":"config_write","args":{"key":"agent.bin.claude","value":")" +
             (kFakes / "claude").string() + R"("}})");
  child.send(Json{{"id", 2},
                  {"cmd", "agent_run"},
                  {"args",
                   {{"dir", work.str()},
                    {"kind", "claude"},
                    {"prompt", "ESCAPE HANG"},
                    {"resume", nullptr},
                    {"opts", Json::object()}}}}
                 .dump());
  int helper = -1, agent_pid = -1;
  // Scans every run folder, up to 1000 polls of 20 ms, for a non-empty helper pid file.
  for (int i = 0; i < 1000 && helper < 0; ++i) {
    for (const auto& entry : fs::directory_iterator(log.path())) {
      if (fs::exists(entry.path() / "helper") && fs::file_size(entry.path() / "helper") > 0) {
        helper = std::atoi(read_text(entry.path() / "helper").c_str());
        agent_pid = std::atoi(read_text(entry.path() / "pid").c_str());
      }
    }
    if (helper < 0) std::this_thread::sleep_for(20ms);
  }
  ASSERT_GT(helper, 0);
  ASSERT_TRUE(pid_alive(helper));
  // SIGKILL gives the app no chance to run any cleanup, yet the helper and the agent must both end
  // within 20 s.
  child.kill9();
  child.wait();
  EXPECT_TRUE(pid_gone(helper, 20s));
  EXPECT_TRUE(pid_gone(agent_pid, 20s));
}

TEST_F(AgentRunFixture, RunIdsCountUp) {
  std::string a = start("claude", "QUIET");
  std::string b = start("claude", "QUIET");
  // Ids have the form run-N.
  ASSERT_EQ(a.rfind("run-", 0), 0u);
  // Two starts in a row get consecutive numbers.
  EXPECT_EQ(std::stoull(b.substr(4)), std::stoull(a.substr(4)) + 1);
  wait_exit(a);
  wait_exit(b);
}

// --- sessions ------------------------------------------------------------------

TEST(AgentSessions, RoundTripKeepsOtherFoldersAndSortsKeys) {
  ScopedConfigHome config;
  // With no file, a folder's sessions read as null.
  EXPECT_TRUE(agent::sessions_read("/a").is_null());
  Json record = Json::object({{"key", "s1-1700000000000"},
                              {"kind", "claude"},
                              {"cliId", nullptr},
                              {"title", "标题"},
                              {"updatedAt", 1700000000000},
                              {"lines", Json::array({Json::object({{"role", "you"}, {"text", "hi"}})})}});
  // A folder may hold any JSON array, not only session records.
  ASSERT_TRUE(agent::sessions_write("/b", Json::array({1, 2})).ok());
  ASSERT_TRUE(agent::sessions_write("/a", Json::array({record})).ok());
  EXPECT_EQ(agent::sessions_read("/b"), Json::array({1, 2}));
  Json back = agent::sessions_read("/a");
  std::vector<std::string> keys;
  for (auto& [k, v] : back[0].items()) keys.push_back(k);
  // A record's keys read back in sorted order.
  EXPECT_EQ(keys, (std::vector<std::string>{"cliId", "key", "kind", "lines", "title", "updatedAt"}));
  EXPECT_EQ(back[0]["lines"][0]["text"], "hi");
  // Writing an empty array keeps the /b entry, which then reads back as an empty array, not null.
  ASSERT_TRUE(agent::sessions_write("/b", Json::array()).ok());
  EXPECT_EQ(agent::sessions_read("/b"), Json::array());
  // Pretty-printed, no trailing newline, and nothing else left in the folder.
  std::string text = read_text(config.app_dir() / "agent-sessions.json");
  // The top level is one object keyed by folder, indented by two spaces.
  EXPECT_EQ(text.rfind("{\n  \"/a\": [", 0), 0u);
  EXPECT_NE(text.back(), '\n');
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(config.app_dir())) names.push_back(e.path().filename().string());
  // Only the sessions file is left, so no temporary file from the writes remains.
  EXPECT_EQ(names, (std::vector<std::string>{"agent-sessions.json"}));
}

TEST(AgentSessions, ADamagedFileReadsAsEmptyAndIsReplaced) {
  ScopedConfigHome config;
  // Text that is not JSON reads as null, and the next write replaces it with a new object holding
  // only /a.
  write_text(config.app_dir() / "agent-sessions.json", "{not json");
  EXPECT_TRUE(agent::sessions_read("/a").is_null());
  ASSERT_TRUE(agent::sessions_write("/a", Json::array({"x"})).ok());
  EXPECT_EQ(Json::parse(read_text(config.app_dir() / "agent-sessions.json")),
            Json::object({{"/a", Json::array({"x"})}}));
  // Valid JSON that is not an object also reads as null.
  write_text(config.app_dir() / "agent-sessions.json", "[1,2]");
  EXPECT_TRUE(agent::sessions_read("/a").is_null());
}

}  // namespace
