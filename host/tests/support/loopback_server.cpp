/*
 * Serves HTTP on a loopback port picked by the system. The constructor binds and starts an
 * acceptor thread, which starts one thread per connection running serve. serve reads the head and
 * any Content-Length body, parses the method, path and body, passes them to the handler and closes
 * the socket. The destructor sets stopping_ before shutting the listening socket, then joins all
 * threads.
 */
#include "support/loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support {

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 in addr lets the kernel choose; getsockname reads the port back.
  bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(fd_, 16);
  socklen_t len = sizeof addr;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] {
    for (;;) {
      int client = accept(fd_, nullptr, nullptr);
      // accept fails once the destructor shuts the socket, ending the loop.
      if (client < 0) return;
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, client] { serve(client); });
    }
  });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  shutdown(fd_, SHUT_RDWR);
  close(fd_);
  acceptor_.join();
  for (auto& t : workers_) t.join();
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool LoopbackServer::send_all(int client, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of SIGPIPE.
    ssize_t n = send(client, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void LoopbackServer::serve(int client) {
  Request request;
  std::string& raw = request.raw;
  char buf[4096];
  while (raw.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = recv(client, buf, sizeof buf, 0);
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  auto head_end = raw.find("\r\n\r\n");
  std::size_t want = 0;
  auto cl = raw.find("Content-Length: ");
  // 16 is the length of "Content-Length: "; only a match inside the head counts.
  if (cl != std::string::npos && cl < head_end) want = std::stoul(raw.substr(cl + 16));
  // Reads until the head, its 4-byte separator and the body are all in.
  while (head_end != std::string::npos && raw.size() < head_end + 4 + want) {
    ssize_t n = recv(client, buf, sizeof buf, 0);
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  auto sp1 = raw.find(' ');
  // "GET /a HTTP/1.1" gives method GET and path /a.
  auto sp2 = raw.find(' ', sp1 + 1);
  if (sp1 != std::string::npos) {
    request.method = raw.substr(0, sp1);
    request.path = raw.substr(sp1 + 1, sp2 - sp1 - 1);
  }
  if (head_end != std::string::npos) request.body = raw.substr(head_end + 4);
  handler_(client, request, stopping_);
  close(client);
}

}  // namespace test_support
