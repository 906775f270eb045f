#pragma once
// HTTP on 127.0.0.1 for tests: one thread per connection. The server reads a
// request (head and a Content-Length body) and hands it to the test's handler,
// which writes the answer; the connection is closed after it returns.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class LoopbackServer {
 public:
  struct Request {
    std::string raw;     // head and body as received
    std::string method;  // "GET", "POST", ...
    std::string path;    // the request target
    std::string body;
  };
  // `stopping` turns true when the server is being destroyed: a handler that
  // trickles or waits ends then.
  using Handler = std::function<void(int client, const Request& request, const std::atomic<bool>& stopping)>;

  explicit LoopbackServer(Handler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string url(const std::string& path) const;

  // Sends all of `data`; false once the peer is gone.
  static bool send_all(int client, const std::string& data);

 private:
  void serve(int client);

  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
};

}  // namespace test_support
