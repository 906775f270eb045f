#pragma once
// Bytes the page hands over as a request body instead of a script message (a
// message of many megabytes is converted to and from JavaScript on the main
// thread): the window keeps each body under a ticket, and a command that
// takes bytes takes the ticket. Each body is taken once; the oldest are
// dropped beyond a few. A large body arrives in pieces (WebKit hands a
// request body over in time that grows faster than its size), each piece
// appended to the ticket the first one got.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace shell {

// Reads an upload's query, "?token=<page token>" for a new body or
// "?token=<page token>&ticket=<ticket>" for a further piece: the ticket to
// append to ("" for a new body), or nothing when the token is wrong or the
// query has anything else.
std::optional<std::string> upload_target(std::string_view query, std::string_view token);

class Uploads {
 public:
  static constexpr std::size_t kMaxKept = 4;
  // Keeps `bytes` under `ticket`.
  void put(const std::string& ticket, std::string bytes);
  // Adds `bytes` to the body under `ticket`, which becomes the newest kept;
  // false when there is no such body (taken or dropped).
  bool append(const std::string& ticket, std::string_view bytes);
  std::optional<std::string> take(const std::string& ticket);

 private:
  std::mutex mutex_;
  std::deque<std::string> order_;
  std::unordered_map<std::string, std::string> bodies_;
};

}  // namespace shell
