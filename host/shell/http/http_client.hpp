#pragma once
// Outgoing HTTP for the page (the web view's origin rules do not apply here):
// http and https only, also on redirects, with time-outs and cancellation.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../result.hpp"

namespace shell {
class CommandTable;
}
namespace shell::fs {
class TempFile;
}

namespace shell::http {

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::vector<std::uint8_t>> body;
  long timeout_ms = 60000;
  // A larger answer ends the transfer with an error (at most kMaxBodyBytes).
  std::size_t max_body_bytes = 64u * 1024u * 1024u;
};

struct Response {
  long status = 0;
  std::string url;  // after redirects
  // Lower-case names; repeated headers joined with ", ".
  std::map<std::string, std::string> headers;
  std::string body;
};

inline constexpr long kMaxRedirects = 10;
inline constexpr std::size_t kMaxBodyBytes = 64u * 1024u * 1024u;

// True for an absolute http:// or https:// address with a host.
bool allowed_url(const std::string& url);

// Runs one request on the calling thread. `cancel` may be null; setting it
// ends the transfer within about a tenth of a second.
Result<Response> perform(const Request& request, const std::atomic<bool>* cancel = nullptr);

// A GET whose body goes straight into a file (a package too large to hold in
// memory), redirects followed to http(s) only: it carries no secret.
struct Download {
  std::string url;
  // Named in the errors: "下载{what}失败：…", "下载{what}已取消".
  std::string what;
  // A larger body ends the download with "…文件太大".
  std::uint64_t max_bytes = 0;
  // Once, before the first byte (or at the end of an empty body), with the
  // length the server announced.
  std::function<void(std::optional<std::uint64_t> length)> on_start;
  // Each piece once it is in the file.
  std::function<void(std::string_view piece)> on_piece;
};

// Runs the download on the calling thread into `file`. A status other than
// 2xx, a stall of a minute, a write error or `cancel` ends it with an error.
Result<void> download_to_file(const Download& download, fs::TempFile& file, const std::atomic<bool>* cancel);

// In-flight requests by the page's request id, so a cancel can reach them.
class Requests {
 public:
  // A flag for the request; already set when a cancel for the id came first.
  std::shared_ptr<std::atomic<bool>> begin(const std::string& rid);
  void end(const std::string& rid);
  void cancel(const std::string& rid);
  // Cancels every request in flight; requests that begin afterwards start
  // cancelled. Used when the application closes.
  void close();

 private:
  std::mutex mutex_;
  bool closed_ = false;
  // Flags of requests without an id, so close() reaches them too.
  std::vector<std::weak_ptr<std::atomic<bool>>> anonymous_;
  std::unordered_map<std::string, std::shared_ptr<std::atomic<bool>>> active_;
  // Cancels that arrived before their request started, bounded.
  std::deque<std::string> early_;
};

// Registers "plugin:http|fetch" (worker pool) and "plugin:http|cancel".
void register_service(CommandTable& table);

}  // namespace shell::http
