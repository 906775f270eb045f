// Kills `pelleditor --bridge` with SIGKILL at random moments while it writes a
// draft, an image and the settings, and checks that each file holds its old or
// its new content, and that the next start's write leaves no temporaries.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "shell/base64.hpp"
#include "shell/fs_util.hpp"
#include "shell/json.hpp"
#include "support/bridge_child.hpp"
#include "support/temp_dir.hpp"
#include "vault/text_io.hpp"

namespace fs = std::filesystem;
using shell::Json;
using test_support::BridgeChild;
using test_support::read_text;
using test_support::TempDir;

namespace {

enum class Kind { Draft, Image, Settings };

struct Places {
  TempDir config_home;
  TempDir workspace;
  fs::path app_dir() const { return config_home.path() / "com.tarn-editor.app"; }
  std::vector<std::pair<std::string, std::string>> env() const {
    return {{"XDG_CONFIG_HOME", config_home.str()}, {"PELL_TEST_HOOKS", ""}};
  }
  fs::path file(Kind kind) const {
    switch (kind) {
      case Kind::Draft: return workspace.path() / "a.md";
      case Kind::Image: return workspace.path() / "images" / "p.png";
      case Kind::Settings: return app_dir() / "settings.json";
    }
    return {};
  }
};

// Content of one generation: large enough that writing it takes a while.
std::string content_of(int generation) {
  std::string out(3 * 1024 * 1024 + static_cast<size_t>(generation) * 4099, static_cast<char>('a' + generation % 26));
  for (size_t i = 80; i < out.size(); i += 81) out[i] = '\n';
  return out;
}

std::string request(const Places& s, Kind kind, const std::string& content) {
  switch (kind) {
    case Kind::Draft: {
      double base = tarn_editor_lib::vault::mtime_ms(s.file(kind)).value();
      return R"({"id":1,"cmd":"draft_write","args":{"dir":)" + Json(s.workspace.str()).dump() +
             R"(,"id":"a.md","content":)" + Json(content).dump() + R"(,"baseUpdatedAt":)" + Json(base).dump() + "}}";
    }
    case Kind::Image: {
      std::string b64;
      shell::base64_append(b64, content);
      return R"({"id":1,"cmd":"image_write","args":{"dir":)" + Json(s.workspace.str()).dump() +
             R"(,"name":"p.png","overwrite":true,"dataUrl":"data:image/png;base64,)" + b64 + "\"}}";
    }
    case Kind::Settings:
      return R"({"id":1,"cmd":"config_write","args":{"key":"big","value":)" + Json(content).dump() + "}}";
  }
  return {};
}

// What the file holds, as the content that was sent.
std::string disk_content(const Places& s, Kind kind) {
  std::string text = read_text(s.file(kind));
  if (kind != Kind::Settings) return text;
  Json parsed = Json::parse(text, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("big")) return "<settings file unreadable: " + text.substr(0, 60) + ">";
  return parsed["big"].get<std::string>();
}

int temporaries_in(const fs::path& dir) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += shell::fs::is_temp_name(e.path().filename().string());
  return n;
}

// Waits until the child serves requests, so kill moments fall on the write
// rather than on the start-up.
bool started(BridgeChild& child) {
  if (!child.send(R"({"id":0,"cmd":"plugin:app|version","args":{}})")) return false;
  auto answer = child.read_line();
  return answer && (*answer)["ok"] == true;
}

// Runs one write to completion; the time from request to answer, or nothing
// when it failed.
std::optional<std::chrono::microseconds> write_fully(const Places& s, const std::string& line) {
  BridgeChild child(s.env());
  if (!started(child)) return std::nullopt;
  auto begin = std::chrono::steady_clock::now();
  if (!child.send(line)) return std::nullopt;
  auto answer = child.read_line();
  auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin);
  child.close_input();
  child.wait();
  if (!answer || (*answer)["ok"] != true) return std::nullopt;
  return took;
}

}  // namespace

TEST(CrashSafety, KilledWritesLeaveOldOrNewContentAndNoLeftoversAfterTheNextWrite) {
  Places s;
  const Kind kinds[] = {Kind::Draft, Kind::Image, Kind::Settings};
  std::map<Kind, std::string> current;
  int generation = 0;
  // Generation 0 written fully; how long each write takes sets the range of
  // kill moments.
  std::map<Kind, std::chrono::microseconds> duration;
  for (Kind kind : kinds) {
    if (kind == Kind::Draft) test_support::write_text(s.file(kind), "");
    current[kind] = content_of(generation);
    auto took = write_fully(s, request(s, kind, current[kind]));
    ASSERT_TRUE(took.has_value());
    duration[kind] = *took;
    ASSERT_EQ(disk_content(s, kind), current[kind]);
  }

  // The sanitizer build starts and parses several times slower; there it
  // checks memory safety of the same path with fewer kills.
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kRounds = 2;
#else
  constexpr int kRounds = 7;
#endif
  // A busy machine starts each child slowly: past the time budget the test
  // stops after its second round rather than run into the test time-out.
  const auto budget_end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::mt19937 random(std::random_device{}());
  int mid_write = 0, rounds = 0;
  for (int round = 0; round < kRounds; ++round) {
    if (round >= 2 && std::chrono::steady_clock::now() > budget_end) break;
    for (Kind kind : kinds) {
      ++generation;
      std::string next = content_of(generation);
      {
        BridgeChild child(s.env());
        ASSERT_TRUE(started(child));
        std::string line = request(s, kind, next);
        std::uniform_int_distribution<long long> moment(0, duration[kind].count() * 5 / 4);
        child.send(line);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        child.kill9();
        child.wait();
      }
      ++rounds;
      std::string disk = disk_content(s, kind);
      bool is_old = disk == current[kind], is_new = disk == next;
      ASSERT_TRUE(is_old || is_new) << "round " << round << ": " << disk.size() << " bytes, neither old ("
                                    << current[kind].size() << ") nor new (" << next.size() << ")";
      if (is_new) current[kind] = next;
      mid_write += temporaries_in(s.file(kind).parent_path()) > 0;
    }
  }
  std::cout << "[ crash ] " << rounds << " kills, " << mid_write << " left a temporary behind\n";

  // The next start cleans up on its first write to each folder.
  for (Kind kind : kinds) {
    ++generation;
    current[kind] = content_of(generation).substr(0, 100);
    ASSERT_TRUE(write_fully(s, request(s, kind, current[kind])).has_value());
    EXPECT_EQ(disk_content(s, kind), current[kind]);
    EXPECT_EQ(temporaries_in(s.file(kind).parent_path()), 0) << s.file(kind).parent_path();
  }
}
