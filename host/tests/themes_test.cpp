/*
 * Tests for theme listing, deletion by id, id and file-name rules, and the theme folder watcher.
 * Each fixture test redirects the config home to a temp folder, registers the theme commands into
 * a table and calls them by name through a context. The watcher test reads the emitted events from
 * another thread through RecordingEvents.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "shell/bridge.hpp"
#include "shell/platform.hpp"
#include "support/temp_dir.hpp"
#include "themes/theme_watch.hpp"
#include "themes/themes.hpp"

using namespace tarn_editor_lib;
using shell::Json;
using test_support::ScopedConfigHome;
using test_support::write_text;
namespace fs = std::filesystem;

namespace {

// Keeps only event names; the watcher emits from its own thread, so every access takes the mutex.
class RecordingEvents final : public shell::EventSink {
 public:
  void emit(const std::string& event, const Json&) override {
    std::lock_guard lock(mutex_);
    names_.push_back(event);
    cv_.notify_all();
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return names_.size();
  }
  bool wait_for_count(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups and also returns at once if n events already
    // arrived.
    return cv_.wait_for(lock, timeout, [&] { return names_.size() >= n; });
  }
  std::vector<std::string> names() {
    std::lock_guard lock(mutex_);
    return names_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> names_;
};

struct ThemesFixture : ::testing::Test {
  // Declared first so that XDG_CONFIG_HOME is redirected before the other members are built, and
  // restored only after they are gone.
  ScopedConfigHome home;
  shell::StateRegistry states;
  RecordingEvents events;
  shell::HeadlessPlatform platform;
  // Built from the three members above it, which the declaration order constructs first.
  shell::Context ctx{states, events, platform};
  shell::CommandTable table;

  ThemesFixture() {
    states.manage(std::make_unique<themes::ThemeWatch>());
    themes::register_commands(table);
  }
  fs::path dir() const { return home.app_dir() / "themes"; }

  shell::Result<Json> call(const std::string& name, const Json& args) {
    const shell::Command* command = table.find(name);
    EXPECT_NE(command, nullptr);
    // Runs the same argument check a real caller would get before the handler sees the arguments.
    EXPECT_FALSE(shell::check_args(*command, args).has_value());
    return command->handler(shell::Args(args), ctx);
  }
  Json read() {
    auto r = call("themes_read", Json::object());
    EXPECT_TRUE(r.ok());
    // On failure this yields a null Json, so the comparisons in the test fail instead of throwing.
    return r.ok() ? *r : Json();
  }
};

std::string theme(const std::string& id, const std::string& name = "主题") {
  // The default name is non-ASCII, so theme files carry UTF-8 text.
  return Json::object({{"id", id}, {"name", name}}).dump();
}

}  // namespace

TEST_F(ThemesFixture, ReadCreatesTheFolderAndListsOnlyLowerCaseJsonFiles) {
  // The first read on a fresh home lists nothing and creates the themes folder.
  EXPECT_EQ(read(), Json::array());
  EXPECT_TRUE(fs::is_directory(dir()));
  write_text(dir() / "a.json", theme("a"));
  write_text(dir() / "B.JSON", theme("b"));
  write_text(dir() / "c.Json", theme("c"));
  write_text(dir() / "GUIDE.md", "# guide");
  write_text(dir() / "broken.json", "{ not json");
  write_text(dir() / "sub" / "d.json", theme("d"));
  write_text(dir() / "list.json", "[1,2]");
  Json all = read();
  ASSERT_TRUE(all.is_array());
  std::vector<std::string> seen;
  for (const auto& v : all) seen.push_back(v.is_object() ? v["id"].get<std::string>() : std::string("<array>"));
  std::sort(seen.begin(), seen.end());
  // Only a.json and list.json qualify: extension case, the markdown file, broken JSON and the
  // subfolder each rule one out, while a JSON array is listed as it is.
  EXPECT_EQ(seen, (std::vector<std::string>{"<array>", "a"}));
}

TEST_F(ThemesFixture, DeletingAnIdRemovesEveryFileCarryingIt) {
  write_text(dir() / "one.json", theme("twin", "一"));
  write_text(dir() / "two.json", theme("twin", "二"));
  write_text(dir() / "other.json", theme("other"));
  write_text(dir() / "spaced.json", theme(" twin"));
  write_text(dir() / "broken.json", "{");
  // Four of the five files parse; the broken one is left out.
  EXPECT_EQ(read().size(), 4u);
  auto r = call("theme_delete", Json::object({{"id", "twin"}}));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(fs::exists(dir() / "one.json"));
  EXPECT_FALSE(fs::exists(dir() / "two.json"));
  EXPECT_TRUE(fs::exists(dir() / "other.json"));
  EXPECT_TRUE(fs::exists(dir() / "spaced.json"));  // ids are compared without trimming
  EXPECT_TRUE(fs::exists(dir() / "broken.json"));
  // In the trash, not gone for good.
  auto kept = test_support::trashed(dir() / "two.json");
  ASSERT_TRUE(kept);
  EXPECT_EQ(test_support::read_text(*kept), theme("twin", "二"));
}

TEST_F(ThemesFixture, AFileNamedOtherwiseIsDeletedThroughItsId) {
  write_text(dir() / "whatever.json", theme("celadon"));
  ASSERT_TRUE(call("theme_delete", Json::object({{"id", "celadon"}})).ok());
  EXPECT_FALSE(fs::exists(dir() / "whatever.json"));
}

TEST_F(ThemesFixture, DeletingAnUnknownIdSucceedsAndChangesNothing) {
  write_text(dir() / "a.json", theme("a"));
  ASSERT_TRUE(call("theme_delete", Json::object({{"id", "nobody"}})).ok());
  EXPECT_TRUE(fs::exists(dir() / "a.json"));
}

TEST_F(ThemesFixture, BadIdsAreRefusedWithTheIdInTheMessage) {
  write_text(dir() / "a.json", theme("a b"));
  // Covers a space, path separators, an empty id, 65 characters and non-ASCII text; 64 characters
  // pass below.
  for (const std::string& id : std::vector<std::string>{"a b", "../a", "a/b", "", std::string(65, 'x'), "主题"}) {
    auto r = call("theme_delete", Json::object({{"id", id}}));
    ASSERT_FALSE(r.ok()) << id;
    EXPECT_EQ(r.error(), "主题 id 不对：" + id);
  }
  // The file whose id contains a space survives, because a refused id deletes nothing.
  EXPECT_TRUE(fs::exists(dir() / "a.json"));
  EXPECT_TRUE(themes::valid_id(std::string(64, 'x')));
  EXPECT_TRUE(themes::valid_id("Night_sakura-2"));
}

TEST_F(ThemesFixture, SubfoldersAreIgnoredByDelete) {
  write_text(dir() / "sub" / "a.json", theme("a"));
  ASSERT_TRUE(call("theme_delete", Json::object({{"id", "a"}})).ok());
  EXPECT_TRUE(fs::exists(dir() / "sub" / "a.json"));
}

TEST(ThemeFileNames, ExtensionMustBeExactlyLowerCaseJson) {
  EXPECT_TRUE(themes::is_theme_file_name("a.json"));
  EXPECT_TRUE(themes::is_theme_file_name("a.b.json"));
  EXPECT_FALSE(themes::is_theme_file_name("a.JSON"));
  EXPECT_FALSE(themes::is_theme_file_name("GUIDE.md"));
  EXPECT_FALSE(themes::is_theme_file_name("a.json~"));
  EXPECT_FALSE(themes::is_theme_file_name("a.json.swp"));
  EXPECT_FALSE(themes::is_theme_file_name(""));
}

TEST_F(ThemesFixture, WatcherEmitsForJsonSavesOnly) {
  themes::start_watch(ctx);
  // The 400 ms pause gives the watcher time to report any event for the markdown file or the
  // upper-case name.
  ASSERT_TRUE(states.get<themes::ThemeWatch>().installed());
  write_text(dir() / "GUIDE.md", "# 指南");
  write_text(dir() / "UPPER.JSON", theme("u"));
  EXPECT_EQ(read().size(), 0u);  // reading must not count as a change
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(events.count(), 0u);

  write_text(dir() / "fresh.json", theme("fresh"));
  ASSERT_TRUE(events.wait_for_count(1, std::chrono::seconds(3)));
  for (const auto& name : events.names()) EXPECT_EQ(name, "themes:change");

  // A second install replaces (and stops) the first.
  themes::start_watch(ctx);
  // The pause lets the replacement watcher settle before the delete is made.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::size_t before = events.count();
  fs::remove(dir() / "fresh.json");
  ASSERT_TRUE(events.wait_for_count(before + 1, std::chrono::seconds(3)));
  // The wait catches a second event from a watcher that was not stopped.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(events.count(), before + 1);  // one watcher, one delete event
}
