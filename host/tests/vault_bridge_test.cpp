// Drives the workspace commands through the real executable's JSON-lines
// bridge, the way the page reaches them.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "shell/json.hpp"
#include "support/temp_dir.hpp"

// Declared so posix_spawn can hand the child the test process's current environment.
extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::Json;
using test_support::ScopedConfigHome;
using test_support::TempDir;
using test_support::write_text;

namespace {

// Runs the executable in bridge mode over two pipes: requests go in as one JSON object per line,
// and answers and "event" lines come back the same way.
class BridgeProcess {
 public:
  // Pipe `in` feeds the child's stdin and pipe `out` carries its stdout. Each side closes the ends
  // it does not use, so closing to_child_ gives the child end of input, and a read here returns 0
  // once the child exits.
  BridgeProcess() {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // If the child kept the write end of its own stdin open, it would never see end of input.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string exe = PELL_EXECUTABLE;
    // argv needs non-const char*, so the path is copied into a string the code can modify.
    char* argv[] = {exe.data(), const_cast<char*>("--bridge"), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
  }
  // Input is closed before waitpid. Waiting first would hang if the child is still waiting for
  // more requests.
  ~BridgeProcess() {
    close_input();
    if (from_child_ >= 0) ::close(from_child_);
    // exit_code sets pid_ to -1, so a child that has already been reaped is not waited for again.
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }

  // The trailing newline is what ends a message. A short write fails the test at once.
  void send(int id, const std::string& cmd, const Json& args) {
    std::string line = Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
    ASSERT_EQ(::write(to_child_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  void close_input() {
    if (to_child_ >= 0) ::close(to_child_);
    to_child_ = -1;
  }
  // Next line from the child, or null after the deadline or end of output.
  Json next(std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // buffer_ keeps bytes read past the last newline. One read may hold several lines or part of
      // one, and only whole lines are parsed.
      if (size_t nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return Json::parse(line);
      }
      // The deadline covers the whole call. For example, with a 10s limit and 3s already spent
      // waiting, the next poll gets 7000 ms.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return nullptr;
      pollfd p{from_child_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return nullptr;
      char chunk[65536];
      ssize_t got = ::read(from_child_, chunk, sizeof chunk);
      // A return of 0 means the child closed its stdout.
      if (got <= 0) return nullptr;
      buffer_.append(chunk, static_cast<size_t>(got));
    }
  }
  // The answer for `id`; events met on the way are kept.
  Json answer(int id) {
    for (;;) {
      Json line = next();
      if (line.is_null()) return nullptr;
      // Events that arrive before the answer are stored so wait_event_with can still find them
      // later.
      if (line.contains("event")) {
        events.push_back(line);
        continue;
      }
      // Answers to other ids are dropped.
      if (line["id"] == id) return line;
    }
  }
  // Looks for a "vault:change" event whose payload array holds `path`. It first checks events
  // already stored, then reads more with 5s per line. Answers read here are discarded.
  bool wait_event_with(const std::string& path) {
    auto has = [&](const Json& e) {
      return e["event"] == "vault:change" &&
             std::find(e["payload"].begin(), e["payload"].end(), path) != e["payload"].end();
    };
    for (const auto& e : events)
      if (has(e)) return true;
    for (;;) {
      Json line = next(5s);
      if (line.is_null()) return false;
      if (line.contains("event")) {
        events.push_back(line);
        if (has(line)) return true;
      }
    }
  }
  // Blocks until the child ends, so close_input must come first. A child ended by a signal gives
  // -1.
  int exit_code() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<Json> events;

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffer_;
};

}  // namespace

TEST(VaultBridge, CommandsThroughTheExecutable) {
  ScopedConfigHome home;
  TempDir parent;
  std::string ws = (parent / "ws").string();
  BridgeProcess child;

  // The folder does not exist yet. Loading creates it and reports an empty tree.
  child.send(1, "vault_load", {{"dir", ws}});
  Json load = child.answer(1);
  ASSERT_TRUE(load["ok"].get<bool>()) << load.dump();
  EXPECT_EQ(load["value"]["tree"], Json::array());
  EXPECT_TRUE(fs::is_directory(ws));

  // Without "dir" the request fails, and the error names the missing argument.
  child.send(2, "vault_load", Json::object());
  Json rejected = child.answer(2);
  EXPECT_FALSE(rejected["ok"].get<bool>());
  EXPECT_NE(rejected["error"].get<std::string>().find("dir"), std::string::npos);

  // The watch must be running before the outside write below, or no event would be sent.
  child.send(3, "vault_watch", {{"dir", ws}});
  EXPECT_TRUE(child.answer(3)["ok"].get<bool>());

  // The typed name loses its outer spaces, and each of "/", ":" and "?" becomes "-".
  child.send(4, "draft_create", {{"dir", ws}, {"parent", ""}, {"name", "  a/b:c?  "}, {"content", "hello"}});
  Json created = child.answer(4);
  ASSERT_TRUE(created["ok"].get<bool>()) << created.dump();
  EXPECT_EQ(created["value"]["id"], "a-b-c-.md");
  EXPECT_EQ(created["value"]["name"], "a-b-c-");
  double updated = created["value"]["updatedAt"].get<double>();

  // The base is 5 ms older than the file's time, which is outside the write window. The call still
  // succeeds but reports a conflict with the content on disk, and nothing is written.
  child.send(5, "draft_write",
             {{"dir", ws}, {"id", "a-b-c-.md"}, {"content", "changed"}, {"baseUpdatedAt", updated - 5}});
  Json conflict = child.answer(5);
  ASSERT_TRUE(conflict["ok"].get<bool>());
  EXPECT_EQ(conflict["value"]["status"], "conflict");
  EXPECT_EQ(conflict["value"]["diskContent"], "hello");

  // The ".." segment is refused before any file is touched.
  child.send(6, "draft_read", {{"dir", ws}, {"id", "../x.md"}});
  Json bad = child.answer(6);
  EXPECT_FALSE(bad["ok"].get<bool>());
  EXPECT_EQ(bad["error"], "非法文件名：..");

  child.send(7, "entry_reveal", {{"dir", ws}, {"path", "a-b-c-.md"}});
  Json reveal = child.answer(7);
  EXPECT_FALSE(reveal["ok"].get<bool>());  // no file manager without a display
  EXPECT_TRUE(reveal["error"].get<std::string>().starts_with("打开文件管理器失败：")) << reveal.dump();

  // This write bypasses the bridge, so only the watcher can report it.
  write_text(fs::path(ws) / "outside.md", "written by someone else");
  EXPECT_TRUE(child.wait_event_with("outside.md"));

  child.send(8, "vault_tree", {{"dir", ws}});
  Json tree = child.answer(8);
  ASSERT_TRUE(tree["ok"].get<bool>());
  // The two entries are the created draft and outside.md.
  EXPECT_EQ(tree["value"].size(), 2u);

  // End of input makes the bridge exit with status 0.
  child.close_input();
  EXPECT_EQ(child.exit_code(), 0);
}
