/*
 * Exercises the HTTP fetch service through a live bridge. A LocalServer answers fixed routes and
 * records each request's path and raw text, and a TlsServer runs `openssl s_server` with a fresh
 * certificate. HttpFixture registers the service, starts the bridge and pumps its event loop until
 * a dispatched fetch replies. The tests cover base64 and URL checks, header folding, forwarding of
 * method and body, header-injection filtering, redirect rules for requests carrying secrets,
 * certificate authorities from the environment, size caps, timeouts and cancellation by request
 * id.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/base64.hpp"
#include "shell/bridge.hpp"
#include "shell/http/http_client.hpp"
#include "support/bridge_harness.hpp"
#include "support/loopback_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace shell;
using namespace std::chrono_literals;

using test_support::LoopbackServer;
using test_support::ScopedEnv;

namespace {

// The test's routes on a loopback server; it remembers the paths asked for.
class LocalServer {
 public:
  // Each request is handed to serve. server_ is declared last, so it is built after the mutex and
  // vectors its callback uses, and it is destroyed before them.
  LocalServer()
      : server_([this](int client, const auto& request, const auto& stopping) { serve(client, request, stopping); }) {}
  std::string url(const std::string& path) const { return server_.url(path); }
  // Counts recorded requests whose path, query included, is exactly this one; it takes the same
  // lock serve records under.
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
  // Records the path and raw request before answering, so hits and last_request see a request even
  // when its reply is slow or never used.
  void serve(int client, const LoopbackServer::Request& request, const std::atomic<bool>& stopping) {
    const std::string& path = request.path;
    {
      std::lock_guard lock(mutex_);
      paths_.push_back(path);
      last_ = request.raw;
    }
    std::string body, type = "text/plain", extra;
    int status = 200;
    if (path == "/image") {
      // Ten bytes, including a NUL and 0xff, built with an explicit length so the string is not
      // cut at the NUL; this checks that the body travels as binary.
      body = std::string("\x89PNG\r\n\x1a\n\0\xff", 10);
      type = "image/png";
    } else if (path == "/echo") {
      // Echoes "METHOD|body", so redirect tests can see whether the method and body survived.
      body = request.method + "|" + request.body;
    } else if (path == "/redirect") {
      status = 302;
      extra = "Location: /image\r\n";
    } else if (path.rfind("/go?", 0) == 0) {
      // /go?code=<status>&to=<address>: a redirect of that kind to there.
      auto to = path.find("&to=");
      status = std::stoi(path.substr(9, to - 9));
      extra = "Location: " + path.substr(to + 4) + "\r\n";
    } else if (path == "/to-file") {
      status = 302;
      extra = "Location: file:///etc/passwd\r\n";
    } else if (path == "/missing") {
      status = 404;
      body = "nope";
    } else if (path == "/slow") {
      // Sleeps up to 5 s in 100 ms steps and stops early when the server is shutting down, so
      // timeout and cancel tests don't hold up teardown.
      for (int i = 0; i < 50 && !stopping; ++i) std::this_thread::sleep_for(100ms);
      body = "late";
    }
    // Every response repeats X-Twice so the client's merging of repeated headers can be checked.
    // Content-Length with Connection: close marks where the body ends.
    LoopbackServer::send_all(client, "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type +
                                         "\r\nX-Twice: a\r\nX-Twice: b\r\n" + extra + "Content-Length: " +
                                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  }

  std::mutex mutex_;
  std::vector<std::string> paths_;
  std::string last_;
  LoopbackServer server_;
};

// `openssl s_server` on 127.0.0.1 with a certificate made for the test; it
// answers every GET with a small status page.
class TlsServer {
 public:
  TlsServer() {
    std::string cert = (dir_ / "cert.pem").string(), key = (dir_ / "key.pem").string();
    cert_ = cert;
    std::string make =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
        "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
        key + " -out " + cert + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return;
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Both stdout and stderr go into the pipe, so the ACCEPT line is found whichever stream
      // openssl prints it on.
      dup2(out[1], 1);
      dup2(out[1], 2);
      execlp("openssl", "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert.c_str(), "-key", key.c_str(),
             "-www", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    // "ACCEPT 127.0.0.1:<port>" once it listens.
    std::string seen;
    char buf[256];
    // Until "ACCEPT" appears, find returns npos and the newline search from npos is npos too, so
    // the loop keeps reading. It ends once a newline follows ACCEPT or the pipe closes.
    while (seen.find('\n', seen.find("ACCEPT")) == std::string::npos) {
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<size_t>(n));
    }
    // The read end stays open for the server's lifetime, so s_server's later writes still have a
    // reader.
    out_ = out[0];
    auto at = seen.find("ACCEPT 127.0.0.1:");
    if (at != std::string::npos) port_ = std::atoi(seen.c_str() + at + 17);
  }
  ~TlsServer() {
    if (pid_ > 0) {
      // SIGKILL followed by waitpid reaps the child, so no openssl process or zombie outlives the
      // test.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  bool running() const { return port_ > 0; }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  const std::string& cert() const { return cert_; }

 private:
  test_support::TempDir dir_;
  std::string cert_;
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
};

struct HttpFixture : ::testing::Test, test_support::LiveBridge {
  LocalServer server;

  // The fetch service is registered in the table before start.
  HttpFixture() {
    http::register_service(table);
    start();
  }
  // Runs the event pump in 100 ms slices until the reply arrives or the limit passes. A missing
  // reply fails the test and yields a failure Reply, so callers can still read its fields.
  Reply wait(std::optional<Reply>& got, std::chrono::seconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!got && std::chrono::steady_clock::now() < end) pump.run_one(100ms);
    EXPECT_TRUE(got.has_value());
    return got.value_or(Reply::failure("no answer"));
  }
  Reply call(const Json& args) {
    std::optional<Reply> got;
    // The callback may run later from the pump, which is why got is polled through wait rather
    // than read right after dispatch.
    bridge->dispatch("plugin:http|fetch", args, [&](Reply r) { got = std::move(r); });
    return wait(got);
  }
};

}  // namespace

// One and two input bytes pad out to four characters with "==" and "=". The last case checks that
// NUL and high-bit bytes are encoded as raw bytes.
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

// Header names come back lowercased, and repeated headers are joined with ", ". The body is base64
// of the raw bytes, and the Referer header reaches the server unchanged.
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

// A lowercase method goes out as POST and the body arrives decoded from base64. The CR LF inside a
// header value does not produce an X-Injected line at the server.
TEST_F(HttpFixture, SendsMethodAndBodyAndDropsHeaderInjection) {
  Reply r = call({{"url", server.url("/echo")},
                  {"method", "post"},
                  {"headers", {{"Content-Type", "text/plain"}, {"X-Bad", "a\r\nX-Injected: 1"}}},
                  {"body", shell::base64_encode("hi")}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["body"], shell::base64_encode("POST|hi"));
  EXPECT_EQ(server.last_request().find("X-Injected"), std::string::npos);
}

// A 404 still comes back as an ok reply that carries the status.
TEST_F(HttpFixture, ErrorStatusesAreAnswersNotFailures) {
  Reply r = call({{"url", server.url("/missing")}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["status"], 404);
}

// The reply's url is where the redirect chain ended. A Location with a file scheme ends the fetch
// with an error that mentions http.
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

// Bodies (a token request with the AppSecret) and credentials never follow a
// redirect to another site; plain requests do, and so does anything within
// the same site.
TEST_F(HttpFixture, RequestsWithSecretsStayWithTheirSite) {
  LocalServer other;
  const std::string secret_body = shell::base64_encode("secret");
  struct Case {
    const char* name;
    int code;
    bool same_site;
    const char* method;
    Json headers;
    bool body;
    std::string answer;  // the body that comes back, or empty when refused
  } cases[] = {
      {"307 POST to another site", 307, false, "POST", Json::object(), true, ""},
      {"308 POST to another site", 308, false, "POST", Json::object(), true, ""},
      {"302 POST to another site", 302, false, "POST", Json::object(), true, ""},
      {"302 GET with a token header to another site", 302, false, "GET", {{"Authorization", "Bearer k"}}, false, ""},
      {"307 POST within the site keeps the body", 307, true, "POST", Json::object(), true, "POST|secret"},
      {"303 POST within the site turns into a GET", 303, true, "POST", Json::object(), true, "GET|"},
      {"302 plain GET to another site", 302, false, "GET", Json::object(), false, "GET|"},
  };
  // Each case starts at /go on server and is redirected to /echo, either on server itself or on
  // other. Other's hit count before and after shows that a refused redirect never reached it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string target = (c.same_site ? server : other).url("/echo");
    Json args = {{"url", server.url("/go?code=" + std::to_string(c.code) + "&to=" + target)},
                 {"method", c.method},
                 {"headers", c.headers}};
    // When present, the body is base64 of "secret", so a body kept across a redirect echoes as
    // "POST|secret", while the 303 case echoes "GET|" with no body.
    if (c.body) args["body"] = secret_body;
    int before = other.hits("/echo");
    Reply r = call(args);
    if (c.answer.empty()) {
      ASSERT_FALSE(r.ok);
      EXPECT_EQ(r.error, "没有跟随跳转：带凭据的请求不会转给别的站点（" + target + "）");
      EXPECT_EQ(other.hits("/echo"), before);
      continue;
    }
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value["status"], 200);
    EXPECT_EQ(r.value["url"], target);
    EXPECT_EQ(r.value["body"], shell::base64_encode(c.answer));
  }
  // Never to another scheme, whatever the request carries.
  Reply file = call({{"url", server.url("/go?code=307&to=file:///etc/passwd")}, {"method", "GET"}});
  EXPECT_FALSE(file.ok);
  EXPECT_EQ(file.error, "只能请求 http 或 https 地址（跳转也一样）：file:///etc/passwd");
}

// Behind a TLS-inspecting proxy (or with a local test certificate) the
// authorities come from CURL_CA_BUNDLE or SSL_CERT_FILE, as for curl itself.
TEST_F(HttpFixture, CertificateAuthoritiesFromTheEnvironment) {
  TlsServer tls;
  // The test depends on the openssl binary being on PATH and fails outright if the server did not
  // start.
  ASSERT_TRUE(tls.running()) << "openssl s_server did not start";
  struct Case {
    const char* bundle;
    const char* cert_file;
    bool ok;
  } cases[] = {
      {nullptr, nullptr, false},
      {nullptr, "cert", true},
      {"cert", nullptr, true},
      {"cert", "/nonexistent/ca.pem", true},  // the bundle variable comes first
  };
  for (const auto& c : cases) {
    // "cert" in a case stands for the path of the server's certificate; any other value, null
    // included, is passed through as it is.
    auto value = [&](const char* v) { return v && std::string(v) == "cert" ? tls.cert().c_str() : v; };
    ScopedEnv bundle("CURL_CA_BUNDLE", value(c.bundle));
    ScopedEnv file("SSL_CERT_FILE", value(c.cert_file));
    Reply r = call({{"url", tls.url()}, {"timeoutMs", 20000}});
    EXPECT_EQ(r.ok, c.ok) << (c.bundle ? c.bundle : "-") << " " << (c.cert_file ? c.cert_file : "-") << ": " << r.error;
    if (r.ok) {
      EXPECT_EQ(r.value["status"], 200);
    }
  }
}

// None of these URLs is fetched; each error repeats the URL after a fixed prefix.
TEST_F(HttpFixture, RefusesOtherSchemesWithoutTouchingThem) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "data:text/plain,hi"}) {
    Reply r = call({{"url", url}});
    EXPECT_FALSE(r.ok) << url;
    EXPECT_EQ(r.error, std::string("只能请求 http 或 https 地址：") + url);
  }
}

// The /image body is 10 bytes, so a cap of 4 fails and a cap of 10 passes, which shows a body
// exactly at the cap is accepted.
TEST_F(HttpFixture, ASizeCapEndsALargerAnswer) {
  Reply capped = call({{"url", server.url("/image")}, {"maxBytes", 4}});
  EXPECT_FALSE(capped.ok);
  EXPECT_EQ(capped.error, "回应太大，超过 4 字节：" + server.url("/image"));
  Reply roomy = call({{"url", server.url("/image")}, {"maxBytes", 10}});
  ASSERT_TRUE(roomy.ok) << roomy.error;
  EXPECT_EQ(roomy.value["body"], shell::base64_encode(std::string("\x89PNG\r\n\x1a\n\0\xff", 10)));
}

// /slow takes up to 5 s to answer, so the 300 ms limit has to end the request well under 3 s.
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
  // The fetch carries rid "r1" so the cancel below can name it.
  bridge->dispatch("plugin:http|fetch", {{"url", server.url("/slow")}, {"rid", "r1"}},
                   [&](Reply r) { got = std::move(r); });
  EXPECT_FALSE(got.has_value());  // async: dispatch returned before the answer
  while (server.hits("/slow") == 0 && std::chrono::steady_clock::now() - start < 3s) std::this_thread::sleep_for(20ms);
  std::optional<Reply> cancelled;
  // The cancel's reply is checked straight after dispatch, so cancel answers before dispatch
  // returns.
  bridge->dispatch("plugin:http|cancel", {{"rid", "r1"}}, [&](Reply r) { cancelled = std::move(r); });
  ASSERT_TRUE(cancelled && cancelled->ok);
  Reply r = wait(got);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "网络请求已取消");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

// A cancel for a rid that no fetch has used yet still takes effect: the later fetch with that rid
// fails without reaching the server.
TEST_F(HttpFixture, ACancelBeforeTheStartWins) {
  std::optional<Reply> cancelled;
  bridge->dispatch("plugin:http|cancel", {{"rid", "early"}}, [&](Reply r) { cancelled = std::move(r); });
  ASSERT_TRUE(cancelled && cancelled->ok);
  Reply r = call({{"url", server.url("/image")}, {"rid", "early"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(server.hits("/image"), 0);
}
