/*
 * Tests image storage in a workspace. image_write decodes a base64 data URI and writes the bytes
 * to images/<name>, returning that relative path. image_read turns a workspace file back into a
 * data URI whose MIME comes from the file's extension. image_delete removes a file, and
 * test_support::trashed then finds a kept copy of it. A failing write must leave no images folder
 * behind, and its error is checked either as exact text or as a fixed prefix followed by decoder
 * detail.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/base64.hpp"
#include "support/temp_dir.hpp"
#include "vault/images.hpp"

namespace fs = std::filesystem;
using namespace tarn_editor_lib::vault;
using shell::base64_append;
using shell::base64_decode;
using shell::base64_size;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

TEST(VaultImages, WriteStoresExactBytesAndReadsBack) {
  TempDir root;
  // The explicit length of 10 keeps the embedded NUL and the 0xff byte. The round trip therefore
  // shows that binary bytes are stored untouched and not cut at the first zero.
  const std::string bytes("\x89PNG\r\n\x1a\n\0\xff", 10);
  std::string b64;
  base64_append(b64, bytes);
  // The URI says image/png but the name ends in .webp. The read-back below gives image/webp, so
  // the MIME is taken from the file name and not from the URI.
  auto rel = image_write(root.path(), "p.webp", "data:image/png;base64," + b64);
  ASSERT_TRUE(rel.ok()) << rel.error();
  EXPECT_EQ(*rel, "images/p.webp");
  EXPECT_EQ(read_text(root / "images/p.webp"), bytes);
  auto back = image_read(root.path(), *rel);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, "data:image/webp;base64," + b64);

  // With the trailing true, the call writes over the existing p.webp, which then holds only the
  // three decoded bytes.
  ASSERT_TRUE(image_write(root.path(), "p.webp", "data:image/png;base64,QUJD", true).ok());
  EXPECT_EQ(read_text(root / "images/p.webp"), "ABC");

  // A file outside images/ with an extension that is not an image still reads back, with the
  // generic octet-stream MIME.
  write_text(root / "notes.bin", "hi");
  auto other = image_read(root.path(), "notes.bin");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(*other, "data:application/octet-stream;base64,aGk=");
}

TEST(VaultImages, WriteErrorsLeaveNothingBehind) {
  // prefix_only marks cases whose message ends in decoder text that varies, so only the fixed
  // start is compared.
  struct Case {
    std::string name, url, message;
    bool prefix_only;
  };
  const Case cases[] = {
      {"a.png", "no comma here", "不是合法的 data URI", false},
      {"a.png", "data:image/png,QUJD", "只接受 base64 编码的 data URI", false},
      {"a.png", "data:image/png;base64,QUJ", "图片解码失败：", true},     // padding missing
      {"a.png", "data:image/png;base64,QQ", "图片解码失败：", true},      // padding missing
      {"a.png", "data:image/png;base64,-_8=", "图片解码失败：", true},    // URL-safe alphabet
      {"a.png", "data:image/png;base64,QUJD\n", "图片解码失败：", true},  // white space
      {"a.png", "data:image/png;base64,QU JD", "图片解码失败：", true},
      {"a.png", "data:image/png;base64,QR==", "图片解码失败：", true},      // non-canonical bits
      {"a.png", "data:image/png;base64,QUI=QUJD", "图片解码失败：", true},  // padding in the middle
      {"a.png", "data:image/png;base64,Q===", "图片解码失败：", true},
      {"", "data:image/png;base64,QUJD", "非法文件名：", false},
      {"..", "data:image/png;base64,QUJD", "非法文件名：..", false},
      {"sub/a.png", "data:image/png;base64,QUJD", "非法文件名：sub/a.png", false},
      {"a\\b.png", "data:image/png;base64,QUJD", "非法文件名：a\\b.png", false},
  };
  for (const auto& c : cases) {
    // A fresh TempDir for each case keeps a folder made by an earlier case from hiding one made by
    // a failing write.
    TempDir root;
    auto r = image_write(root.path(), c.name, c.url);
    ASSERT_FALSE(r.ok()) << c.url;
    if (c.prefix_only) {
      EXPECT_TRUE(r.error().starts_with(c.message)) << r.error();
      EXPECT_GT(r.error().size(), c.message.size()) << "the decoder says what is wrong";
    } else {
      EXPECT_EQ(r.error(), c.message) << c.url;
    }
    // The folder check shows that the URI and the name are validated before the images folder is
    // created.
    EXPECT_FALSE(fs::exists(root / "images")) << c.url;
  }
}

TEST(VaultImages, FolderAndWriteFailures) {
  TempDir root;
  // A plain file where images/ would go makes the folder step fail before any write.
  write_text(root / "images", "a file where the folder should be");
  auto r = image_write(root.path(), "a.png", "data:image/png;base64,QUJD");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("建不了 images 目录：")) << r.error();

  TempDir other;
  // A directory named a.png inside images/ lets the folder step succeed but makes the file write
  // fail, which gives the second kind of error.
  fs::create_directories(other / "images/a.png");
  auto onto_dir = image_write(other.path(), "a.png", "data:image/png;base64,QUJD", true);
  ASSERT_FALSE(onto_dir.ok());
  EXPECT_TRUE(onto_dir.error().starts_with("写不了图片 a.png：")) << onto_dir.error();
}

TEST(VaultImages, ReadAndDeleteErrors) {
  TempDir root;
  // Nothing exists yet, so both read and delete fail, and each message starts with the relative
  // path it was given.
  auto read = image_read(root.path(), "images/none.png");
  ASSERT_FALSE(read.ok());
  EXPECT_TRUE(read.error().starts_with("读不了图片 images/none.png：")) << read.error();
  auto del = image_delete(root.path(), "images/none.png");
  ASSERT_FALSE(del.ok());
  EXPECT_TRUE(del.error().starts_with("删不掉图片 images/none.png：")) << del.error();
  write_text(root / "images/x.png", "x");
  ASSERT_TRUE(image_delete(root.path(), "images/x.png").ok());
  EXPECT_FALSE(fs::exists(root / "images/x.png"));
  // The deleted file's content is intact at the place trashed finds, so deletion keeps the file
  // instead of erasing it.
  auto kept = test_support::trashed(root / "images/x.png");
  ASSERT_TRUE(kept);
  EXPECT_EQ(read_text(*kept), "x");
}

TEST(VaultBase64, RoundTripsEveryTailLength) {
  std::string bytes;
  // Each pass grows the input by one byte. Lengths 0 to 299 cover every remainder modulo 3 many
  // times, and base64_size must equal the encoder's real output size on every pass.
  for (int i = 0; i < 300; ++i) {
    std::string text;
    base64_append(text, bytes);
    EXPECT_EQ(text.size(), base64_size(bytes.size()));
    auto back = base64_decode(text);
    ASSERT_TRUE(back.ok()) << text;
    EXPECT_EQ(*back, bytes);
    // i * 37 + 11 spreads values over the byte range, including high bytes, which are negative
    // where char is signed.
    bytes.push_back(static_cast<char>(i * 37 + 11));
  }
  std::string known;
  // A fixed known pair catches an encoder and decoder that agree with each other but use the wrong
  // alphabet or bit order.
  base64_append(known, "foobar");
  EXPECT_EQ(known, "Zm9vYmFy");
}
