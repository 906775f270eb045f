// Outside JSON nested deeper than the limit is refused before it is parsed:
// it would overflow the stack when copied or written out.
#include <gtest/gtest.h>

#include <string>

#include "config/settings_store.hpp"
#include "shell/json_limits.hpp"
#include "shell/paths.hpp"
#include "support/temp_dir.hpp"
#include "themes/themes.hpp"
#include "vault/prefs.hpp"

using namespace tarn_editor_lib;
using shell::Json;
using test_support::read_text;
using test_support::write_text;

namespace {

// Builds depth copies of open, then inner, then the same number of close. For example nested(2) is
// "[[1]]" and nested(1, "{\"a\":", "}") is "{\"a\":1}".
std::string nested(size_t depth, const std::string& open = "[", const std::string& close = "]",
                   const std::string& inner = "1") {
  std::string out;
  out.reserve(depth * (open.size() + close.size()) + inner.size());
  for (size_t i = 0; i < depth; ++i) out += open;
  out += inner;
  for (size_t i = 0; i < depth; ++i) out += close;
  return out;
}

// A secret store that holds nothing: lookup finds no value, and store and clear succeed, so
// settings tests need no credential service.
class NoSecrets final : public shell::SecretStore {
 public:
  shell::Result<std::optional<std::string>> lookup(const std::string&) override { return std::optional<std::string>(); }
  shell::Result<void> store(const std::string&, const std::string&) override { return {}; }
  shell::Result<void> clear(const std::string&) override { return {}; }
};

}  // namespace

// 512 levels pass and 513 do not. Brackets inside strings don't count. An escaped quote keeps the
// string open, while an escaped backslash lets the next quote close it. Depth is the deepest point
// reached, not a sum over siblings.
TEST(JsonDepth, CountsOnlyStructureOutsideStrings) {
  struct Case {
    std::string text;
    bool too_deep;
  };
  const Case cases[] = {
      {nested(512), false},
      {nested(513), true},
      {nested(100000), true},
      {nested(300, "{\"a\":", "}"), false},
      {nested(513, "{\"a\":", "}"), true},
      {"\"" + std::string(2000, '[') + "\"", false},        // brackets inside a string
      {"[\"\\\"" + std::string(2000, '[') + "\"]", false},  // after an escaped quote
      {"[\"\\\\\"" + std::string(600, '[') + "]", true},    // the quote ends the string
      {nested(512) + nested(512), false},                   // siblings do not add up
      {std::string(600, '['), true},                        // invalid, but still too deep
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::json_too_deep(c.text), c.too_deep) << c.text.substr(0, 40);
  // Over-deep input comes back as a discarded value instead of being parsed.
  EXPECT_TRUE(shell::parse_outside_json<Json>(nested(513)).is_discarded());
  EXPECT_EQ(shell::parse_outside_json<Json>(nested(3)).dump(), "[[[1]]]");
}

// An over-deep settings.json loads as empty, and the next write replaces it with a file holding
// only the new key.
TEST(JsonDepth, OverDeepSettingsFileReadsAsInvalid) {
  test_support::ScopedConfigHome home;
  NoSecrets secrets;
  config::SettingsStore store(secrets, [] { return shell::paths::config_dir(); });
  write_text(home.app_dir() / "settings.json", nested(100000, "{\"a\":", "}", "\"x\""));
  EXPECT_TRUE(store.load().empty());
  ASSERT_TRUE(store.write("k", "v").ok());
  EXPECT_EQ(read_text(home.app_dir() / "settings.json"), "{\n  \"k\": \"v\"\n}");
}

TEST(JsonDepth, OverDeepPreferencesAndMarkerAreIgnored) {
  test_support::ScopedConfigHome home;
  test_support::TempDir ws;
  // A deep entry in prefs.json would crash every launch that reopens it.
  write_text(home.app_dir() / "prefs.json", "{\"" + ws.str() + "\":" + nested(100000) + "}");
  EXPECT_TRUE(vault::read_prefs_map().empty());
  EXPECT_TRUE(vault::workspace_prefs(ws.str()).is_null());

  test_support::TempDir other;
  write_text(other / ".tarn.json", nested(100000, "{\"k\":", "}"));
  EXPECT_TRUE(vault::workspace_prefs(other.str()).is_null());
  // The over-deep .tarn.json marker is removed from the folder, not just ignored.
  EXPECT_FALSE(std::filesystem::exists(other / ".tarn.json"));

  // Just inside the limit is kept, and written back readable.
  test_support::TempDir third;
  write_text(home.app_dir() / "prefs.json", "{}");
  // 510 nested arrays stay within the limit even once prefs.json wraps them in its map object, so
  // the entry reads back.
  ASSERT_TRUE(vault::prefs_write(third.str(), shell::parse_outside_json<Json>(nested(510))).ok());
  EXPECT_EQ(vault::read_prefs_map().size(), 1u);
}

TEST(JsonDepth, OverDeepThemeFilesAreSkipped) {
  test_support::TempDir dir;
  write_text(dir / "deep.json", nested(100000));
  write_text(dir / "fine.json", "{\"id\":\"fine\"}");
  // read_themes skips the over-deep file and keeps the valid one.
  Json themes = themes::read_themes(dir.path());
  ASSERT_EQ(themes.size(), 1u);
  EXPECT_EQ(themes[0]["id"], "fine");
}
