#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/base64.hpp"
#include "shell/bridge.hpp"
#include "shell/http/http_client.hpp"
#include "support/bridge_harness.hpp"

using namespace shell;
using namespace std::chrono_literals;

namespace {

// A tiny HTTP/1.0-style server on 127.0.0.1: one thread per connection.
class LocalServer {
 public:
  LocalServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 16);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~LocalServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    acceptor_.join();
    for (auto& t : workers_) t.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& p : paths_) n += p == path;
    return n;
  }
  std::string last_request() {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  void accept_loop() {
    while (!stop_) {
      int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, client] { serve(client); });
    }
  }
  void serve(int client) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(client, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    auto head_end = request.find("\r\n\r\n");
    std::size_t want = 0;
    auto cl = request.find("Content-Length: ");
    if (cl != std::string::npos && cl < head_end) want = std::stoul(request.substr(cl + 16));
    while (head_end != std::string::npos && request.size() < head_end + 4 + want) {
      ssize_t n = recv(client, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    auto sp1 = request.find(' ');
    auto sp2 = request.find(' ', sp1 + 1);
    std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
    {
      std::lock_guard lock(mutex_);
      paths_.push_back(path);
      last_ = request;
    }
    std::string body, type = "text/plain", extra;
    int status = 200;
    if (path == "/image") {
      body = std::string("\x89PNG\r\n\x1a\n\0\xff", 10);
      type = "image/png";
    } else if (path == "/echo") {
      body = request.substr(0, sp1) + "|" + (head_end == std::string::npos ? "" : request.substr(head_end + 4));
    } else if (path == "/redirect") {
      status = 302;
      extra = "Location: /image\r\n";
    } else if (path == "/to-file") {
      status = 302;
      extra = "Location: file:///etc/passwd\r\n";
    } else if (path == "/missing") {
      status = 404;
      body = "nope";
    } else if (path == "/slow") {
      for (int i = 0; i < 50 && !stop_; ++i) std::this_thread::sleep_for(100ms);
      body = "late";
    }
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type +
                        "\r\nX-Twice: a\r\nX-Twice: b\r\n" + extra + "Content-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body;
    send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    close(client);
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<std::string> paths_;
  std::string last_;
};

class NoEvents final : public EventSink {
 public:
  void emit(const std::string&, const Json&) override {}
};

struct HttpFixture : ::testing::Test {
  LocalServer server;
  StateRegistry states;
  NoEvents events;
  HeadlessPlatform platform;
  Context context{states, events, platform};
  WorkerPool pool{2};
  test_support::Pump pump;
  CommandTable table;
  std::unique_ptr<Bridge> bridge;

  HttpFixture() {
    http::register_service(table);
    bridge = std::make_unique<Bridge>(table, context, pool, pump);
  }
  Reply wait(std::optional<Reply>& got, std::chrono::seconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!got && std::chrono::steady_clock::now() < end) pump.run_one(100ms);
    EXPECT_TRUE(got.has_value());
    return got.value_or(Reply::failure("no answer"));
  }
  Reply call(const Json& args) {
    std::optional<Reply> got;
    bridge->dispatch("plugin:http|fetch", args, [&](Reply r) { got = std::move(r); });
    return wait(got);
  }
};

}  // namespace

TEST(HttpBase64, EncodesWithPadding) {
  EXPECT_EQ(shell::base64_encode(""), "");
  EXPECT_EQ(shell::base64_encode("f"), "Zg==");
  EXPECT_EQ(shell::base64_encode("fo"), "Zm8=");
  EXPECT_EQ(shell::base64_encode("foo"), "Zm9v");
  EXPECT_EQ(shell::base64_encode(std::string("\xff\x00\x10", 3)), "/wAQ");
}

TEST(HttpUrls, OnlyHttpAndHttpsAreAllowed) {
  EXPECT_TRUE(http::allowed_url("http://example.com/a"));
  EXPECT_TRUE(http::allowed_url("HTTPS://example.com"));
  EXPECT_FALSE(http::allowed_url("file:///etc/passwd"));
  EXPECT_FALSE(http::allowed_url("ftp://example.com/x"));
  EXPECT_FALSE(http::allowed_url("gopher://example.com/"));
  EXPECT_FALSE(http::allowed_url("/relative/path"));
  EXPECT_FALSE(http::allowed_url("http://"));
  EXPECT_FALSE(http::allowed_url(""));
}

TEST_F(HttpFixture, AnswersStatusHeadersAndBase64Body) {
  Reply r = call(
      {{"url", server.url("/image")}, {"method", "GET"}, {"headers", {{"Referer", "http://x"}}}, {"body", nullptr}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["status"], 200);
  EXPECT_EQ(r.value["headers"]["content-type"], "image/png");
  EXPECT_EQ(r.value["headers"]["x-twice"], "a, b");
  EXPECT_EQ(r.value["body"], shell::base64_encode(std::string("\x89PNG\r\n\x1a\n\0\xff", 10)));
  EXPECT_NE(server.last_request().find("Referer: http://x\r\n"), std::string::npos);
}

TEST_F(HttpFixture, SendsMethodAndBodyAndDropsHeaderInjection) {
  Reply r = call({{"url", server.url("/echo")},
                  {"method", "post"},
                  {"headers", {{"Content-Type", "text/plain"}, {"X-Bad", "a\r\nX-Injected: 1"}}},
                  {"body", shell::base64_encode("hi")}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["body"], shell::base64_encode("POST|hi"));
  EXPECT_EQ(server.last_request().find("X-Injected"), std::string::npos);
}

TEST_F(HttpFixture, ErrorStatusesAreAnswersNotFailures) {
  Reply r = call({{"url", server.url("/missing")}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["status"], 404);
}

TEST_F(HttpFixture, FollowsRedirectsButNeverToOtherSchemes) {
  Reply r = call({{"url", server.url("/redirect")}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["status"], 200);
  EXPECT_EQ(r.value["headers"]["content-type"], "image/png");
  EXPECT_EQ(r.value["url"], server.url("/image"));

  Reply file = call({{"url", server.url("/to-file")}});
  EXPECT_FALSE(file.ok);
  EXPECT_NE(file.error.find("http"), std::string::npos) << file.error;
}

TEST_F(HttpFixture, RefusesOtherSchemesWithoutTouchingThem) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "data:text/plain,hi"}) {
    Reply r = call({{"url", url}});
    EXPECT_FALSE(r.ok) << url;
    EXPECT_EQ(r.error, std::string("只能请求 http 或 https 地址：") + url);
  }
}

TEST_F(HttpFixture, ASizeCapEndsALargerAnswer) {
  Reply capped = call({{"url", server.url("/image")}, {"maxBytes", 4}});
  EXPECT_FALSE(capped.ok);
  EXPECT_EQ(capped.error, "回应太大，超过 4 字节：" + server.url("/image"));
  Reply roomy = call({{"url", server.url("/image")}, {"maxBytes", 10}});
  ASSERT_TRUE(roomy.ok) << roomy.error;
  EXPECT_EQ(roomy.value["body"], shell::base64_encode(std::string("\x89PNG\r\n\x1a\n\0\xff", 10)));
}

TEST_F(HttpFixture, TimesOut) {
  auto start = std::chrono::steady_clock::now();
  Reply r = call({{"url", server.url("/slow")}, {"timeoutMs", 300}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "网络请求超时：" + server.url("/slow"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(HttpFixture, CancelEndsARunningRequestAndTheMainThreadStaysFree) {
  std::optional<Reply> got;
  auto start = std::chrono::steady_clock::now();
  bridge->dispatch("plugin:http|fetch", {{"url", server.url("/slow")}, {"rid", "r1"}},
                   [&](Reply r) { got = std::move(r); });
  EXPECT_FALSE(got.has_value());  // async: dispatch returned before the answer
  while (server.hits("/slow") == 0 && std::chrono::steady_clock::now() - start < 3s) std::this_thread::sleep_for(20ms);
  std::optional<Reply> cancelled;
  bridge->dispatch("plugin:http|cancel", {{"rid", "r1"}}, [&](Reply r) { cancelled = std::move(r); });
  ASSERT_TRUE(cancelled && cancelled->ok);
  Reply r = wait(got);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "网络请求已取消");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

TEST_F(HttpFixture, ACancelBeforeTheStartWins) {
  std::optional<Reply> cancelled;
  bridge->dispatch("plugin:http|cancel", {{"rid", "early"}}, [&](Reply r) { cancelled = std::move(r); });
  ASSERT_TRUE(cancelled && cancelled->ok);
  Reply r = call({{"url", server.url("/image")}, {"rid", "early"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(server.hits("/image"), 0);
}
