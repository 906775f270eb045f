// Closing the application while work is in flight, the main-thread poster,
// command registration and the time-limited credential store.
#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "shell/gtk/main_poster.hpp"
#include "shell/http/http_client.hpp"
#include "shell/timed_secret_store.hpp"
#include "support/bridge_harness.hpp"

using namespace shell;
using namespace std::chrono_literals;

namespace {

// Accepts one connection, reads the request and never answers; records when
// the client hangs up.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      int conn = ::accept(fd_, nullptr, nullptr);
      if (conn < 0) return;
      std::string request;
      char buf[4096];
      for (;;) {
        ssize_t n = ::recv(conn, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
        if (request.find("\r\n\r\n") != std::string::npos) {
          std::lock_guard lock(mutex_);
          got_request_ = true;
          cv_.notify_all();
        }
      }
      ::close(conn);
      std::lock_guard lock(mutex_);
      hung_up_ = true;
      cv_.notify_all();
    });
  }
  ~SilentServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/slow"; }
  bool wait_request() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 30s, [this] { return got_request_; });
  }
  bool wait_hang_up() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 30s, [this] { return hung_up_; });
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool got_request_ = false;
  bool hung_up_ = false;
};

class NoEvents final : public EventSink {
 public:
  void emit(const std::string&, const Json&) override {}
};

}  // namespace

TEST(Shutdown, CancelsHttpInFlightJoinsTheWorkersAndDropsTheAnswer) {
  SilentServer server;
  StateRegistry states;
  NoEvents events;
  HeadlessPlatform platform;
  Context context{states, events, platform};
  WorkerPool pool{2};
  test_support::Pump pump;
  CommandTable table;
  http::register_service(table);
  Bridge bridge(table, context, pool, pump);

  std::atomic<bool> answered{false};
  bridge.dispatch("plugin:http|fetch", Json{{"url", server.url()}, {"timeoutMs", 600000}},
                  [&](Reply) { answered = true; });
  ASSERT_TRUE(server.wait_request());
  // Returns only once the request is cancelled and the worker has ended.
  bridge.shutdown();
  EXPECT_TRUE(server.wait_hang_up());
  EXPECT_FALSE(pump.run_one(0ms)) << "no answer is posted after shutdown";
  EXPECT_FALSE(answered.load());

  // After shutdown nothing is served any more, not even main-thread commands.
  bool late = false;
  bridge.dispatch("plugin:http|cancel", Json{{"rid", 1}}, [&](Reply) { late = true; });
  EXPECT_FALSE(late);
  bridge.shutdown();  // a second call is harmless
}

TEST(Shutdown, StoppedPoolDropsQueuedJobsAndLaterSubmits) {
  WorkerPool pool{1};
  std::mutex gate;
  std::unique_lock hold(gate);
  std::atomic<int> ran{0};
  std::atomic<bool> started{false};
  pool.submit([&] {
    started = true;
    std::lock_guard wait(gate);
    ++ran;
  });
  while (!started.load()) std::this_thread::yield();
  // The queued jobs hold a token; it is free again once stop() dropped them.
  auto token = std::make_shared<int>(0);
  for (int i = 0; i < 5; ++i) pool.submit([&, token] { ran += 100; });
  std::thread stopper([&] { pool.stop(); });
  while (token.use_count() > 1) std::this_thread::yield();
  hold.unlock();
  stopper.join();
  pool.submit([&] { ran += 1000; });
  EXPECT_EQ(ran.load(), 1);
}

TEST(MainPoster, QueuesEvenWhenNoThreadRunsTheLoop) {
  // Nothing owns the default main context here, as before the window's loop
  // starts and after it ends.
  gtk::IdlePoster poster;
  std::optional<std::thread::id> ran_on;
  std::thread worker([&] { poster.post([&] { ran_on = std::this_thread::get_id(); }); });
  worker.join();
  EXPECT_FALSE(ran_on.has_value()) << "the task ran at once on the posting thread";
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  ASSERT_TRUE(ran_on.has_value());
  EXPECT_EQ(*ran_on, std::this_thread::get_id());

  bool after_close = false;
  poster.post([&] { after_close = true; });
  poster.close();
  poster.post([&] { after_close = true; });
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(after_close);
}

TEST(CommandTableDeathTest, ADuplicateNameFailsLoudlyAtRegistration) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto register_twice = [] {
    CommandTable table;
    table.add({"same", Thread::Main, {}, [](const Args&, Context&) -> Result<Json> { return Json(1); }});
    table.add({"same", Thread::Main, {}, [](const Args&, Context&) -> Result<Json> { return Json(2); }});
  };
  EXPECT_DEATH(register_twice(), "command same was already registered");
}

namespace {

// A credential store that hangs until released, like a Secret Service
// reached through a bus that never answers.
class HangingSecrets final : public SecretStore {
 public:
  explicit HangingSecrets(std::shared_ptr<std::atomic<bool>> release) : release_(std::move(release)) {}
  Result<std::optional<std::string>> lookup(const std::string& account) override {
    hang();
    return std::optional<std::string>("value of " + account);
  }
  Result<void> store(const std::string&, const std::string&) override {
    hang();
    return {};
  }
  Result<void> clear(const std::string&) override { return {}; }
  void warm_up() override {
    warmed_on = std::this_thread::get_id();
    hang();
  }
  std::atomic<std::thread::id> warmed_on{};

 private:
  void hang() {
    while (!release_->load()) std::this_thread::sleep_for(5ms);
  }
  std::shared_ptr<std::atomic<bool>> release_;
};

}  // namespace

TEST(TimedSecretStore, AnswersWhenTheLimitPassesAndRecoversAfterwards) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  TimedSecretStore store(std::make_unique<HangingSecrets>(release), 50ms);
  auto stored = store.store("wechat", "v");
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error(), kSecretTimeout);
  // While the first call is stuck, the next one fails at once.
  auto looked = store.lookup("wechat");
  ASSERT_FALSE(looked.ok());
  EXPECT_EQ(looked.error(), kSecretTimeout);
  release->store(true);
  // Once the stuck call has returned, calls are served again.
  std::optional<Result<std::optional<std::string>>> again;
  for (int i = 0; i < 200 && !(again && again->ok()); ++i) {
    again.emplace(store.lookup("reader-key"));
    if (!again->ok()) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(again && again->ok());
  EXPECT_EQ(***again, "value of reader-key");
}

TEST(TimedSecretStore, WarmsUpOnItsOwnThreadAndLaterCallsWaitBehindIt) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto inner = std::make_unique<HangingSecrets>(release);
  HangingSecrets* seen = inner.get();
  TimedSecretStore store(std::move(inner), 5s);
  store.warm_up();  // returns although the warm-up hangs
  for (int i = 0; i < 200 && seen->warmed_on.load() == std::thread::id(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_NE(seen->warmed_on.load(), std::thread::id());
  EXPECT_NE(seen->warmed_on.load(), std::this_thread::get_id());
  // A call made meanwhile is answered once the warm-up is done, within its limit.
  std::thread releaser([release] {
    std::this_thread::sleep_for(50ms);
    release->store(true);
  });
  auto looked = store.lookup("wechat");
  releaser.join();
  ASSERT_TRUE(looked.ok()) << looked.error();
  EXPECT_EQ(**looked, "value of wechat");
}

TEST(TimedSecretStore, AStuckCallDoesNotHoldTheProcessAtExit) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  {
    TimedSecretStore store(std::make_unique<HangingSecrets>(release), 20ms);
    EXPECT_FALSE(store.store("wechat", "v").ok());
  }  // the destructor returns although the call still hangs
  release->store(true);
}
