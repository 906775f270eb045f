/*
 * Tests resolve, which maps a workspace-relative path to an absolute path under the root. It
 * refuses bad segments and links that lead outside, and its errors name the offending segment or
 * the whole relative path exactly. The symlink cases build real links between temp folders, so the
 * checks run against the file system. The path rules that classify a file by its extension are
 * tested as well.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"
#include "vault/paths_rules.hpp"

namespace fs = std::filesystem;
using namespace tarn_editor_lib::vault;
using test_support::TempDir;
using test_support::write_text;

TEST(VaultResolve, HarmlessSlashesAndEmptyPath) {
  TempDir root;
  // Empty segments from doubled or trailing slashes are dropped rather than refused, and an empty
  // path resolves to the root itself.
  auto doubled = resolve(root.path(), "a//b/");
  ASSERT_TRUE(doubled.ok()) << doubled.error();
  EXPECT_EQ(*doubled, root.path() / "a" / "b");
  auto empty = resolve(root.path(), "");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, root.path());
}

TEST(VaultResolve, BadSegmentsAreNamed) {
  TempDir root;
  struct Case {
    std::string rel;
    std::string message;
  };
  const Case cases[] = {
      {"a/../b", "非法文件名：.."},
      {"./x", "非法文件名：."},
      {"a/b\\c/d", "非法文件名：b\\c"},
      {std::string("a/x\0y", 5), std::string("非法文件名：x\0y", 21)},
  };
  for (const auto& c : cases) {
    auto got = resolve(root.path(), c.rel);
    ASSERT_FALSE(got.ok()) << c.rel;
    EXPECT_EQ(got.error(), c.message);
  }
}

TEST(VaultResolve, LinksLeadingOutsideAreRefused) {
  TempDir root, outside;
  write_text(outside / "secret.md", "x");
  fs::create_symlink(outside / "secret.md", root / "file-link");
  fs::create_symlink(outside.path(), root / "dir-link");
  // dangling points at a file outside the root that does not exist yet.
  fs::create_symlink(outside / "not-yet.md", root / "dangling");

  // An existing file outside, a new file inside a linked folder, and a dangling
  // link whose target a write would create: all outside.
  for (std::string rel : {"file-link", "dir-link/secret.md", "dir-link/new.md", "dangling"}) {
    auto got = resolve(root.path(), rel);
    ASSERT_FALSE(got.ok()) << rel;
    EXPECT_EQ(got.error(), "路径越出了工作区：" + rel);
  }
  // Deciding that the dangling link leads outside must not create its target.
  EXPECT_FALSE(fs::exists(outside / "not-yet.md"));
}

TEST(VaultResolve, LinksStayingInsideAreFine) {
  TempDir root;
  write_text(root / "real/a.md", "x");
  fs::create_symlink(root / "real", root / "alias");
  // The relative target is taken from the link's own folder, so it stays inside the root even
  // though the file is missing.
  fs::create_symlink("real/missing.md", root / "inside-dangling");
  // missing/deeper.md involves no link: a path whose parents do not exist is still accepted.
  for (std::string rel : {"alias/a.md", "alias/new.md", "inside-dangling", "missing/deeper.md"}) {
    auto got = resolve(root.path(), rel);
    EXPECT_TRUE(got.ok()) << rel << ": " << (got.ok() ? "" : got.error());
  }
}

TEST(VaultPathRules, KindsByExtension) {
  struct Case {
    const char* path;
    const char* ext;
    const char* mime;
    bool draft;
  };
  const Case cases[] = {
      {"c.MD", "md", "application/octet-stream", true},
      {"notes.txt", "txt", "application/octet-stream", true},
      {"dir/long.markdown", "markdown", "application/octet-stream", true},
      {"image.PNG", "png", "image/png", false},
      {"p.JPEG", "jpeg", "image/jpeg", false},
      {"a.b/x.svg", "svg", "image/svg+xml", false},
      {"pic.avif", "avif", "image/avif", false},
      {"data.json", "json", "application/octet-stream", false},
      {".hidden", "", "application/octet-stream", false},
      {"a.b/noext", "", "application/octet-stream", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ext_of(c.path), c.ext) << c.path;
    EXPECT_STREQ(mime_of(c.path), c.mime) << c.path;
    EXPECT_EQ(is_draft_ext(ext_of(c.path)), c.draft) << c.path;
  }
  EXPECT_EQ(stem_of("a.b.md"), "a.b");
  EXPECT_EQ(stem_of(".hidden"), ".hidden");
  EXPECT_EQ(parent_of("x/y/z.md"), "x/y");
  // A top-level name has an empty parent, the same as the root's own empty path.
  EXPECT_EQ(parent_of("z.md"), "");
}
