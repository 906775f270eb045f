/*
 * Tests vault_tree and vault_load. vault_tree lists a workspace as nested entries with name, isDir
 * and children. vault_load builds one answer holding drafts, images, prefs and tree. Drafts are
 * files with a draft extension, read as text and keyed by their relative path as id; images are
 * image-extension files, returned as data URIs. vault_load_raw returns the same answer as text
 * written in advance, and the last test checks it byte for byte against the bridge's writer.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "shell/bridge.hpp"
#include "shell/json_writer.hpp"
#include "support/temp_dir.hpp"
#include "vault/prefs.hpp"
#include "vault/tree.hpp"
#include "vault_test_util.hpp"

namespace fs = std::filesystem;
using namespace tarn_editor_lib::vault;
using shell::Json;
using test_support::ScopedConfigHome;
using test_support::TempDir;
using test_support::write_text;
using vault_test::names_of;

namespace {

// Scans the drafts and returns a pointer into data, which is valid only while data lives; it
// returns nullptr when no draft has that id.
const Json* find_draft(const Json& data, const std::string& id) {
  for (const auto& d : data["drafts"])
    if (d["id"] == id) return &d;
  return nullptr;
}

}  // namespace

TEST(VaultTree, FoldersFirstThenUnicodeLowerCaseOrder) {
  TempDir root;
  ScopedConfigHome home;
  write_text(root / "c.MD", "c");
  write_text(root / "image.PNG", "\x89PNG");
  write_text(root / "a.md", "a");
  fs::create_directories(root / "Zeta");
  fs::create_directories(root / "B");
  auto tree = vault_tree(root.path());
  ASSERT_TRUE(tree.ok());
  // Folders come before files and each group is sorted ignoring case, so B precedes Zeta and a.md
  // precedes c.MD.
  EXPECT_EQ(names_of(*tree), (std::vector<std::string>{"B", "Zeta", "a.md", "c.MD", "image.PNG"}));
  EXPECT_TRUE((*tree)[0]["isDir"].get<bool>());
  EXPECT_TRUE((*tree)[0]["children"].is_array());
  // A file entry has a null children, while a folder has an array even when the folder is empty.
  EXPECT_TRUE((*tree)[2]["children"].is_null());

  auto data = vault_load(root.str());
  ASSERT_TRUE(data.ok());
  // The upper-case .MD extension still makes c.MD a draft.
  EXPECT_NE(find_draft(*data, "c.MD"), nullptr);
  // The image is keyed by its relative path, and its whole content is encoded with the MIME of the
  // lower-cased extension.
  EXPECT_EQ((*data)["images"]["image.PNG"], "data:image/png;base64,iVBORw==");
}

TEST(VaultTree, NamesSortByFullUnicodeLowerCase) {
  TempDir root;
  // Raw bytes would put Z before a and É before é; ASCII-only lower-casing
  // would still put É (C3 89) before é (C3 A9).
  for (const char* name : {"Zed.md", "alpha.md", "Émile.md", "éclair.md"}) write_text(root / name, "x");
  auto tree = vault_tree(root.path());
  ASSERT_TRUE(tree.ok());
  // After lower-casing, éclair and émile first differ at their second letter, and that letter
  // decides their order.
  EXPECT_EQ(names_of(*tree), (std::vector<std::string>{"alpha.md", "Zed.md", "éclair.md", "Émile.md"}));
}

TEST(VaultTree, IgnoredNamesAtAnyDepthButOtherHiddenFilesListed) {
  TempDir root;
  // .git, node_modules, .DS_Store, Thumbs.db and desktop.ini are dropped at every depth, together
  // with everything under them. Another hidden name, .obsidian, stays listed.
  for (const char* rel :
       {".git/HEAD", "node_modules/x/index.js", ".DS_Store", "sub/.git/config", "sub/deeper/Thumbs.db",
        "sub/deeper/desktop.ini", "sub/node_modules/a.md", ".obsidian/app.json", "sub/deeper/keep.md"})
    write_text(root / rel, "x");
  auto tree = vault_tree(root.path());
  ASSERT_TRUE(tree.ok());
  // sub/node_modules/a.md would be a draft, but the whole node_modules folder is skipped.
  EXPECT_EQ(names_of(*tree), (std::vector<std::string>{".obsidian", "sub"}));
  const Json& sub = (*tree)[1]["children"];
  EXPECT_EQ(names_of(sub), (std::vector<std::string>{"deeper"}));
  EXPECT_EQ(names_of(sub[0]["children"]), (std::vector<std::string>{"keep.md"}));
}

TEST(VaultTree, DepthIsLimitedToTwelve) {
  TempDir root;
  std::string rel;
  // Builds fourteen nested folders, d0 through d13.
  for (int i = 0; i < 14; ++i) rel += (i ? "/d" : "d") + std::to_string(i);
  fs::create_directories(root / rel);
  auto tree = vault_tree(root.path());
  ASSERT_TRUE(tree.ok());
  const Json* level = &*tree;
  int depth = 0;
  // Follows the chain of single children down to the first level that has no entries.
  while (!level->empty()) {
    ASSERT_EQ(level->size(), 1u);
    EXPECT_EQ((*level)[0]["name"], "d" + std::to_string(depth));
    level = &(*level)[0]["children"];
    ++depth;
  }
  // Folders at depth 0 to 12 are listed; the one at depth 12 has no children.
  EXPECT_EQ(depth, 13);
}

TEST(VaultTree, NotADirectory) {
  TempDir root;
  write_text(root / "file.md", "x");
  // A regular file and a missing path give the same error.
  for (auto path : {root / "file.md", root / "missing"}) {
    auto tree = vault_tree(path);
    ASSERT_FALSE(tree.ok());
    EXPECT_EQ(tree.error(), "工作区目录不存在");
  }
}

TEST(VaultLoad, DraftsImagesAndOthers) {
  TempDir root;
  ScopedConfigHome home;
  write_text(root / "notes.txt", "n");
  write_text(root / "sub/long.markdown", "l");
  write_text(root / "data.json", "{}");
  // The expected content shows the BOM dropped, each CRLF turned into LF, and a lone CR kept.
  write_text(root / "crlf.md", "\xEF\xBB\xBFline1\r\nline2\r\nlone\rcr");
  // Invalid UTF-8 keeps bad.md out of the drafts, although it stays in the tree.
  write_text(root / "bad.md", "ok \xFF\xFE bytes");
  // data.json is neither a draft nor an image, so p.webp is the only image.
  write_text(root / "images/p.webp", std::string("\0\1\2\3", 4));
  auto data = vault_load(root.str());
  ASSERT_TRUE(data.ok());

  std::vector<std::string> ids;
  for (const auto& d : (*data)["drafts"]) ids.push_back(d["id"]);
  // The ids are sorted because this check is about which drafts are present, not about their
  // order.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"crlf.md", "notes.txt", "sub/long.markdown"}));
  EXPECT_EQ((*find_draft(*data, "crlf.md"))["content"], "line1\nline2\nlone\rcr");
  EXPECT_EQ((*find_draft(*data, "sub/long.markdown"))["name"], "long");
  EXPECT_EQ((*data)["images"].size(), 1u);
  EXPECT_EQ((*data)["images"]["images/p.webp"], "data:image/webp;base64,AAECAw==");
  // No prefs entry exists for this workspace, so prefs is null.
  EXPECT_TRUE((*data)["prefs"].is_null());
  // The unreadable draft is still in the tree.
  bool listed = false;
  for (const auto& e : (*data)["tree"]) listed |= e["name"] == "bad.md";
  EXPECT_TRUE(listed);
  // Member order is part of the answer.
  std::vector<std::string> keys;
  for (const auto& [k, v] : data->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"drafts", "images", "prefs", "tree"}));
}

TEST(VaultLoad, NewestFirstAndEqualTimesKeepTreeOrder) {
  TempDir root;
  ScopedConfigHome home;
  for (const char* name : {"b.md", "a.md", "c.md", "d.md"}) write_text(root / name, name);
  // a and b share a time, c is older, and d is the newest, with 999,999 ns added.
  vault_test::set_mtime(root / "a.md", 1'700'000'000'000);
  vault_test::set_mtime(root / "b.md", 1'700'000'000'000);
  vault_test::set_mtime(root / "c.md", 1'600'000'000'000);
  vault_test::set_mtime(root / "d.md", 1'800'000'000'000, 999'999);
  auto data = vault_load(root.str());
  ASSERT_TRUE(data.ok());
  std::vector<std::string> ids;
  for (const auto& d : (*data)["drafts"]) ids.push_back(d["id"]);
  // Newest first. a comes before b although b was written first, because equal times keep the
  // tree's name order.
  EXPECT_EQ(ids, (std::vector<std::string>{"d.md", "a.md", "b.md", "c.md"}));
  // updatedAt is in milliseconds. The extra 999,999 ns is less than one millisecond and is dropped
  // rather than rounded up.
  EXPECT_EQ((*data)["drafts"][0]["updatedAt"].get<double>(), 1'800'000'000'000.0);
}

TEST(VaultLoad, MissingFolderIsCreatedEmpty) {
  TempDir parent;
  ScopedConfigHome home;
  // Both new/ and workspace/ are missing; the load creates them and returns empty collections.
  fs::path dir = parent / "new/workspace";
  auto data = vault_load(dir.string());
  ASSERT_TRUE(data.ok());
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ((*data)["drafts"], Json::array());
  EXPECT_EQ((*data)["images"], Json::object());
  EXPECT_EQ((*data)["tree"], Json::array());
}

TEST(VaultLoad, UncreatableFolderFails) {
  TempDir parent;
  ScopedConfigHome home;
  write_text(parent / "file", "x");
  // file/sub cannot be created because file is a regular file.
  auto data = vault_load((parent / "file/sub").string());
  ASSERT_FALSE(data.ok());
  EXPECT_TRUE(data.error().starts_with("建不了工作区目录：")) << data.error();
}

// A named pipe with a draft or image extension must not freeze the load.
TEST(VaultLoad, NamedPipesAreListedButNeverOpenedForReading) {
  TempDir dir;
  ScopedConfigHome home;
  write_text(dir / "real.md", "text");
  // The FIFOs show up in the tree but not in drafts or images, so the load must check the file
  // type before opening anything.
  ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  auto data = vault_load(dir.str());
  ASSERT_TRUE(data.ok());
  EXPECT_NE(find_draft(*data, "real.md"), nullptr);
  EXPECT_EQ(find_draft(*data, "pipe.md"), nullptr);
  EXPECT_FALSE((*data)["images"].contains("pipe.png"));
  EXPECT_EQ(names_of((*data)["tree"]), (std::vector<std::string>{"pipe.md", "pipe.png", "real.md"}));
}

// The answer is written as text ahead of time; it must be byte for byte what
// the bridge's writer writes for the same tree, which is what the page has
// always received.
TEST(VaultLoad, AnswerTextIsWhatTheWriterWritesForTheSameValue) {
  TempDir root;
  ScopedConfigHome home;
  std::string long_text;
  // Alternates CRLF lines with text holding CJK characters, quotes, a backslash and a tab, to
  // build a long string that needs much escaping.
  for (int i = 0; i < 500; ++i) long_text += i % 2 ? "公众号 \"引号\" C:\\dir\t" : "line\r\n";
  // Holds a BOM, CRLF, a quote, a backslash, control bytes 0x01 and 0x1f, DEL, a lone CR and a
  // four-byte emoji. Each is a case where the two writers' escaping must agree.
  write_text(root / "a.md", "\xEF\xBB\xBF# 标题\r\n\r\nquote \" back \\ ctl \x01\x1f del \x7f lone \r end 😀");
  write_text(root / "专栏/期 1/长文.md", long_text);
  write_text(root / "notes.txt", "");
  write_text(root / "bad.md", "ok \xFF bytes");
  write_text(root / "images/p.webp", std::string("\0\1\2\3", 4));
  // 5000 bytes make a long data URI, and the quote in the name must be escaped where the name is a
  // JSON key.
  write_text(root / "images/引号\".png", std::string(5000, '\xAB'));
  vault_test::set_mtime(root / "a.md", 1'700'000'000'123);
  // A fractional number, a null and a boolean check how numbers and literals are written.
  ASSERT_TRUE(prefs_write(root.str(), Json::parse(R"({"themeId":"墨","size":16.5,"list":[1,null,true]})")).ok());

  auto raw = vault_load_raw(root.str());
  ASSERT_TRUE(raw.ok());
  // is_raw_json confirms that the answer is text written in advance and not a Json tree.
  ASSERT_TRUE(shell::is_raw_json(*raw));
  std::string text(shell::raw_json_text(*raw));
  Json value = Json::parse(text);
  // Writing the parsed value again must give exactly the same text.
  EXPECT_EQ(shell::to_json_text(value), text);
  // The full reply envelope must also match whether it wraps the raw text or the parsed value.
  EXPECT_EQ(shell::envelope_text(shell::Reply::success(*raw)), shell::envelope_text(shell::Reply::success(value)));
  EXPECT_EQ(value["drafts"].size(), 3u);
  EXPECT_EQ((*find_draft(value, "a.md"))["content"], "# 标题\n\nquote \" back \\ ctl \x01\x1f del \x7f lone \r end 😀");
  // No CR is left anywhere in the long draft, so every CRLF in it was converted.
  EXPECT_EQ((*find_draft(value, "专栏/期 1/长文.md"))["content"].get<std::string>().find('\r'), std::string::npos);
  EXPECT_EQ(value["images"]["images/引号\".png"].get<std::string>().rfind("data:image/png;base64,q6ur", 0), 0u);
  EXPECT_EQ(value["prefs"]["themeId"], "墨");
}
