#pragma once
// Bytes the page hands over as a request body instead of a script message (a
// message of many megabytes is converted to and from JavaScript on the main
// thread): the window keeps each body under a ticket, and a command that
// takes bytes takes the ticket. Each body is taken once; the oldest are
// dropped beyond a few.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace shell {

class Uploads {
 public:
  static constexpr std::size_t kMaxKept = 4;
  // Keeps `bytes` under `ticket`.
  void put(const std::string& ticket, std::string bytes);
  std::optional<std::string> take(const std::string& ticket);

 private:
  std::mutex mutex_;
  std::deque<std::string> order_;
  std::unordered_map<std::string, std::string> bodies_;
};

}  // namespace shell
