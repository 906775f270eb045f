/*
 * Checks the compiled-in asset table: the built page is served decompressed with its media type,
 * unknown paths get 404 without any disk lookup, and a corrupt entry gets 500. AssetTable::page()
 * gives the built table, while building an AssetTable from an EmbeddedAsset array lets a test
 * supply its own Brotli entries. The page's content policy is checked as text.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "shell/assets.hpp"
#include "support/temp_dir.hpp"

using shell::AssetTable;

namespace {

TEST(EmbeddedPage, ServesTheBuiltIndexDecompressedWithItsMediaType) {
  AssetTable table = AssetTable::page();
  ASSERT_GT(table.size(), 1u);
  // The bare root and a path with a query and fragment must resolve to the same entry as the plain
  // index path.
  for (const char* path : {"/index.html", "/", "/index.html?x=1#top"}) {
    auto served = table.serve(path);
    ASSERT_EQ(served.status, 200) << path;
    EXPECT_EQ(served.mime, "text/html; charset=utf-8");
    EXPECT_NE(served.body.find("<div id=\"root\">"), std::string::npos);
    EXPECT_NE(served.body.find("PellEditor · Markdown 转公众号排版"), std::string::npos);
  }
}

TEST(EmbeddedPage, UnknownPathIsNotFoundAndNeverReadFromDisk) {
  // A file of that name in the working folder must not be served.
  test_support::TempDir dir;
  test_support::write_text(dir / "secret.txt", "from disk");
  test_support::write_text(dir / "assets" / "index.html", "from disk");
  // The working folder is switched to one that holds same-named files, so any fallback to relative
  // disk reads would show up as a 200 with "from disk".
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.str().c_str()), 0);
  AssetTable table = AssetTable::page();
  // Covers a path without its leading slash, dot-dot traversal into and out of the assets folder,
  // and a near miss of the index name.
  for (const char* path :
       {"/secret.txt", "secret.txt", "/assets/index.html", "/../secret.txt", "/assets/../secret.txt", "/index.htm"}) {
    auto served = table.serve(path);
    EXPECT_EQ(served.status, 404) << path;
    EXPECT_TRUE(served.body.empty()) << path;
  }
  ASSERT_EQ(chdir(previous), 0);
}

TEST(EmbeddedPage, DecompressesAnyTableEntryAndRejectsACorruptOne) {
  std::string raw = "body { color: red; }\n";
  // The buffer is sized to the encoder's worst case; packed_size goes in as that capacity and
  // comes back as the bytes actually written.
  std::vector<uint8_t> packed(BrotliEncoderMaxCompressedSize(raw.size()));
  size_t packed_size = packed.size();
  ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, raw.size(),
                                    reinterpret_cast<const uint8_t*>(raw.data()), &packed_size, packed.data()));
  // A truncated stream cannot decode to the recorded size.
  std::vector<uint8_t> corrupt(packed.begin(), packed.begin() + static_cast<long>(packed_size / 2));
  // Both entries record the full decoded size, so the half-length stream must fail to reach it.
  const shell::EmbeddedAsset assets[] = {
      {"/assets/a.css", "text/css; charset=utf-8", packed.data(), packed_size, raw.size()},
      {"/assets/bad.css", "text/css; charset=utf-8", corrupt.data(), corrupt.size(), raw.size()},
  };
  AssetTable table(assets);
  auto ok = table.serve("/assets/a.css");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.mime, "text/css; charset=utf-8");
  EXPECT_EQ(ok.body, raw);
  // A stream that will not decode is a server error, not a missing file.
  EXPECT_EQ(table.serve("/assets/bad.css").status, 500);
  EXPECT_EQ(table.serve("/assets/A.css").status, 404);  // exact, case-sensitive
}

TEST(EmbeddedPage, PolicyAllowsOnlyOwnScriptsAndInlineStyles) {
  std::string policy = shell::kPagePolicy;
  EXPECT_NE(policy.find("script-src 'self';"), std::string::npos);
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
  EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline'"), std::string::npos);
  // Pictures come from data or the host's image scheme, never straight from the web.
  EXPECT_NE(policy.find("img-src 'self' data: blob: pell-img:;"), std::string::npos);
  EXPECT_EQ(policy.find("http:"), std::string::npos);
  // The image scheme is admitted for images only.
  EXPECT_EQ(policy.find("pell-img:"), policy.rfind("pell-img:"));
}

}  // namespace
