// The image scheme's core: which addresses are served, from where, with what
// version, and remote pictures under their cap.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "shell/bridge.hpp"
#include "shell/json_writer.hpp"
#include "shell/platform.hpp"
#include "shell/state_registry.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"
#include "vault/image_scheme.hpp"
#include "vault/tree.hpp"
#include "vault_test_util.hpp"

namespace fs = std::filesystem;
using namespace tarn_editor_lib::vault;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

namespace {

// Passing the length keeps the embedded zero byte, which a plain C string would cut off. This is
// the 10 that appears in the versions below.
const std::string kPng("\x89PNG\r\n\x1a\n\0\xff", 10);

// Returns the first header with exactly this name, or an empty string if there is none.
std::string header(const shell::SchemeResponse& r, const std::string& name) {
  for (const auto& [key, value] : r.headers)
    if (key == name) return value;
  return {};
}

TEST(ImageAddresses, WorkspacePathsAreDecodedSegmentBySegment) {
  struct Case {
    const char* uri;
    const char* rel;
    int thumb;
  };
  // The path is split on "/" before decoding, so "%25" becomes a literal "%". "v" and the fragment
  // are ignored, and "w" gives the thumbnail size. For remote addresses, "u" carries the whole
  // encoded URL.
  for (const Case& c : {
           Case{"pell-img://ws/images/a.png?v=10-1700000000000", "images/a.png", 0},
           Case{"pell-img://ws/images/%E5%9B%BE%20%E4%B8%80.png", "images/图 一.png", 0},
           Case{"pell-img://ws/deep/er/b.JPG?v=1-2&w=32", "deep/er/b.JPG", 32},
           Case{"pell-img://ws/a%25b.png#frag", "a%b.png", 0},
       }) {
    auto parsed = parse_image_address(c.uri);
    ASSERT_TRUE(parsed.ok()) << c.uri << ": " << parsed.error();
    EXPECT_FALSE(parsed->remote);
    EXPECT_EQ(parsed->rel, c.rel) << c.uri;
    EXPECT_EQ(parsed->thumb, c.thumb) << c.uri;
  }
  auto remote = parse_image_address("pell-img://remote/?u=https%3A%2F%2Fexample.com%2Fa.png%3Fx%3D1");
  ASSERT_TRUE(remote.ok()) << remote.error();
  EXPECT_TRUE(remote->remote);
  EXPECT_EQ(remote->url, "https://example.com/a.png?x=1");
}

TEST(ImageAddresses, RefusesWhatCouldLeaveTheWorkspaceOrIsMalformed) {
  struct Case {
    const char* uri;
    const char* says;
  };
  for (const Case& c : {
           // "%2E%2E" decodes to a ".." segment. "%2F" stays inside one segment and makes its name
           // invalid rather than adding a level. "w" must be a positive whole number in range, and
           // a remote "u" must use http or https.
           Case{"pell-img://ws//etc/passwd.png", "绝对路径"},
           Case{"pell-img://ws/images/../secret.png", "非法文件名：.."},
           Case{"pell-img://ws/images/%2E%2E/secret.png", "非法文件名：.."},
           Case{"pell-img://ws/images/..%2F..%2Fsecret.png", "非法文件名"},
           Case{"pell-img://ws/images/./a.png", "非法文件名：."},
           Case{"pell-img://ws/a%00.png", "非法文件名"},
           Case{"pell-img://ws/a%5Cb.png", "非法文件名"},
           Case{"pell-img://ws/a//b.png", "空段"},
           Case{"pell-img://ws/a%zz.png", "转义"},
           Case{"pell-img://ws/a.png%2", "转义"},
           Case{"pell-img://ws/", "没有路径"},
           Case{"pell-img://elsewhere/a.png", "不认识"},
           Case{"http://example.com/a.png", "不是图片地址"},
           Case{"pell-img://ws/a.png?w=0", "缩略图尺寸"},
           Case{"pell-img://ws/a.png?w=12x", "缩略图尺寸"},
           Case{"pell-img://ws/a.png?w=99999999999", "缩略图尺寸"},
           Case{"pell-img://remote/", "缺少 u"},
           Case{"pell-img://remote/?u=file%3A%2F%2F%2Fetc%2Fpasswd", "http 或 https"},
       }) {
    auto parsed = parse_image_address(c.uri);
    ASSERT_FALSE(parsed.ok()) << c.uri;
    EXPECT_NE(parsed.error().find(c.says), std::string::npos) << c.uri << ": " << parsed.error();
  }
}

// Gives each test a workspace folder, a folder outside it, and a platform without a display.
struct Workspace : ::testing::Test {
  TempDir root;
  TempDir outside;
  shell::HeadlessPlatform platform;

  shell::SchemeResponse serve(const std::string& rel, int thumb = 0) {
    return serve_workspace_image(root.path(), rel, thumb, platform);
  }
};

TEST_F(Workspace, ServesImageFilesWithTheirMediaTypeAndVersion) {
  write_text(root / "images/a.png", kPng);
  write_text(root / "images/sub/b.webp", "RIFFxxxxWEBP");
  vault_test::set_mtime(root / "images/a.png", 1700000000123);
  auto a = serve("images/a.png");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.mime, "image/png");
  EXPECT_EQ(a.body, kPng);
  EXPECT_TRUE(a.why.empty());
  // The version is size and file time joined by "-": here 10 bytes and 1700000000123 ms.
  EXPECT_EQ(header(a, "ETag"), "\"10-1700000000123\"");
  auto b = serve("images/sub/b.webp");
  EXPECT_EQ(b.status, 200);
  EXPECT_EQ(b.mime, "image/webp");
  // Without a decoder here a thumbnail request gets the file itself.
  auto thumb = serve("images/a.png", 32);
  EXPECT_EQ(thumb.status, 200);
  EXPECT_EQ(thumb.body, kPng);
}

TEST_F(Workspace, RefusesAndSaysWhy) {
  write_text(root / "notes.txt", "not a picture");
  write_text(outside / "secret.png", kPng);
  fs::create_directories(root / "images");
  fs::create_symlink(outside / "secret.png", root / "images/out.png");
  fs::create_directories(root / "images/folder.png");
  write_text(root / "images/in.png", kPng);
  fs::create_symlink(root / "images/in.png", root / "images/alias.png");
  struct Case {
    const char* rel;
    int status;
    const char* says;
  };
  // Each refusal has its own status and a reason in `why`, and the body never carries the
  // picture's bytes.
  for (const Case& c : {
           Case{"notes.txt", 415, "不是图片文件"},
           Case{"images/out.png", 403, "路径越出了工作区"},
           Case{"images/folder.png", 403, "不是普通文件"},
           Case{"images/gone.png", 404, "找不到"},
       }) {
    auto r = serve(c.rel);
    EXPECT_EQ(r.status, c.status) << c.rel;
    EXPECT_NE(r.why.find(c.says), std::string::npos) << c.rel << ": " << r.why;
    EXPECT_EQ(r.body.find(kPng), std::string::npos) << c.rel;
  }
  // A link that stays inside the workspace is fine.
  EXPECT_EQ(serve("images/alias.png").status, 200);
}

TEST_F(Workspace, AReplacedFileHasANewVersionMatchingTheIndex) {
  write_text(root / "images/a.png", kPng);
  vault_test::set_mtime(root / "images/a.png", 1000);
  auto before = serve("images/a.png");
  write_text(root / "images/a.png", kPng + "more");
  vault_test::set_mtime(root / "images/a.png", 2000);
  auto after = serve("images/a.png");
  EXPECT_NE(header(before, "ETag"), header(after, "ETag"));
  EXPECT_EQ(after.body, kPng + "more");
  // The opening index carries the same size and time the version is made of.
  auto opened = vault_open_raw(root.str());
  ASSERT_TRUE(opened.ok()) << opened.error();
  auto index = shell::Json::parse(shell::raw_json_text(*opened))["images"];
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0]["path"], "images/a.png");
  EXPECT_EQ(
      header(after, "ETag"),
      "\"" + image_version(index[0]["size"].get<std::uint64_t>(), index[0]["updatedAt"].get<std::int64_t>()) + "\"");
}

// The handler reads the workspace from the OpenWorkspace state. It answers 404 until a folder is
// set, and 400 for an address it cannot parse.
TEST_F(Workspace, TheSchemeServesOnlyTheOpenWorkspace) {
  write_text(root / "images/a.png", kPng);
  shell::StateRegistry states;
  states.manage(std::make_unique<OpenWorkspace>());
  // This test needs no events, so they are discarded.
  struct NoEvents final : shell::EventSink {
    void emit(const std::string&, const shell::Json&) override {}
  } events;
  shell::Context ctx{states, events, platform};
  auto scheme = image_scheme();
  EXPECT_EQ(scheme.name, "pell-img");
  auto closed = scheme.handler("pell-img://ws/images/a.png", ctx);
  EXPECT_EQ(closed.status, 404);
  EXPECT_NE(closed.why.find("没有打开的工作区"), std::string::npos);
  states.get<OpenWorkspace>().set(root.path());
  EXPECT_EQ(scheme.handler("pell-img://ws/images/a.png?v=1-2", ctx).body, kPng);
  auto bad = scheme.handler("pell-img://ws/images/%2E%2E/a.png", ctx);
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.why.find("非法文件名"), std::string::npos);
}

TEST(VaultOpen, AnswersAnIndexOfImagesWithoutTheirBytes) {
  TempDir root;
  write_text(root / "a.md", "# A\n\n![](images/p.png)\n");
  write_text(root / "images/p.png", kPng);
  write_text(root / "b/q.jpg", "jpeg bytes");
  auto opened = vault_open_raw(root.str());
  ASSERT_TRUE(opened.ok()) << opened.error();
  std::string text(shell::raw_json_text(*opened));
  // Images are listed only by path, size and time, with no encoded data.
  EXPECT_EQ(text.find("base64"), std::string::npos);
  auto data = shell::Json::parse(text);
  ASSERT_EQ(data["drafts"].size(), 1u);
  EXPECT_EQ(data["drafts"][0]["content"], "# A\n\n![](images/p.png)\n");
  ASSERT_EQ(data["images"].size(), 2u);
  // Images are listed in path order, so "b/q.jpg" comes before "images/p.png".
  EXPECT_EQ(data["images"][0]["path"], "b/q.jpg");
  EXPECT_EQ(data["images"][0]["size"], 10);
  EXPECT_EQ(data["images"][1]["path"], "images/p.png");
  EXPECT_GT(data["images"][1]["updatedAt"].get<double>(), 0);
  EXPECT_TRUE(data["prefs"].is_null());
  // The three tree entries are a.md, b and images.
  EXPECT_EQ(data["tree"].size(), 3u);
  // The same opening as the older command, images aside.
  auto loaded = shell::Json::parse(shell::raw_json_text(*vault_load_raw(root.str())));
  EXPECT_EQ(loaded["drafts"], data["drafts"]);
  EXPECT_EQ(loaded["tree"], data["tree"]);
}

// Serves one picture of a given type and size at every path, counting requests.
class PictureServer {
 public:
  // The loopback server calls serve once per request.
  PictureServer(std::string type, std::size_t bytes)
      : type_(std::move(type)),
        bytes_(bytes),
        server_([this](int client, const auto& request, const auto&) { serve(client, request); }) {}
  std::string url() const { return server_.url("/p.png"); }
  std::atomic<int> hits{0};
  std::atomic<bool> referer{false};

 private:
  void serve(int client, const test_support::LoopbackServer::Request& request) {
    ++hits;
    // The flag reflects only the latest request.
    referer = request.raw.find("Referer: http://127.0.0.1:") != std::string::npos;
    if (!test_support::LoopbackServer::send_all(client, "HTTP/1.1 200 OK\r\nContent-Type: " + type_ +
                                                            "\r\nContent-Length: " + std::to_string(bytes_) +
                                                            "\r\nConnection: close\r\n\r\n"))
      return;
    std::string chunk(64 * 1024, 'x');
    // The body goes out in 64 KiB chunks and stops once the client stops reading, so an oversized
    // picture is never sent whole.
    for (std::size_t sent = 0; sent < bytes_; sent += chunk.size())
      if (!test_support::LoopbackServer::send_all(client, chunk.substr(0, std::min(chunk.size(), bytes_ - sent))))
        break;
  }

  std::string type_;
  std::size_t bytes_;
  test_support::LoopbackServer server_;
};

TEST(RemoteImages, APictureUnderTheCapIsServedAndKept) {
  PictureServer server("image/png", 300 * 1024);
  // The cap here is 1 MiB, and the picture is 300 KiB.
  RemoteImages remote(1024 * 1024);
  auto first = remote.serve(server.url());
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.mime, "image/png");
  EXPECT_EQ(first.body.size(), 300u * 1024u);
  EXPECT_TRUE(server.referer);
  // The second request is served from the kept copy, so the server still counts one hit.
  EXPECT_EQ(remote.serve(server.url()).body, first.body);
  EXPECT_EQ(server.hits, 1);
  // Asked for without a Referer ("r=0"), it is fetched without one.
  EXPECT_EQ(remote.serve(server.url(), false).status, 200);
  EXPECT_EQ(server.hits, 2);
  EXPECT_FALSE(server.referer);
  // "r=0" in the address sets referer to false.
  auto parsed = parse_image_address("pell-img://remote/?u=" + std::string("http%3A%2F%2Fa.b%2Fc.png") + "&r=0");
  ASSERT_TRUE(parsed.ok());
  EXPECT_FALSE(parsed->referer);
}

TEST(RemoteImages, APictureOverTheCapIsRefusedWithoutFetchingItWhole) {
  PictureServer server("image/jpeg", 8 * 1024 * 1024);
  RemoteImages remote(1024 * 1024);
  auto big = remote.serve(server.url());
  EXPECT_EQ(big.status, 413);
  EXPECT_NE(big.why.find("外链图超过 1 MB"), std::string::npos) << big.why;
  // Only a short body comes back; the picture's bytes are not passed on.
  EXPECT_LT(big.body.size(), 1024u);
  // The refusal is kept too: a re-drawn preview does not fetch it again.
  EXPECT_EQ(remote.serve(server.url()).status, 413);
  EXPECT_EQ(server.hits, 1);
}

TEST(RemoteImages, WhatIsNoPictureIsRefused) {
  PictureServer server("text/html; charset=utf-8", 100);
  // The default cap is used.
  RemoteImages remote;
  auto page = remote.serve(server.url());
  // The reply's Content-Type decides, and it is named in the reason.
  EXPECT_EQ(page.status, 415);
  EXPECT_NE(page.why.find("text/html"), std::string::npos) << page.why;
}

}  // namespace
