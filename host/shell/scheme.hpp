#pragma once
// A URI scheme of the product's beside the page's own (workspace images): the
// handler turns an address into a response on a worker thread of the
// scheme's own, and the backend registers the scheme with the web view and
// sends the response. Responses never run script: the backend adds a policy
// that allows none.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

struct Context;

struct SchemeResponse {
  int status = 404;
  std::string mime = "text/plain";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Why a request was refused, for the log; empty when it was served.
  std::string why;

  static SchemeResponse refuse(int status, std::string why) {
    SchemeResponse out;
    out.status = status;
    out.body = why;
    out.why = std::move(why);
    return out;
  }
};

// Called on a worker thread with the whole address as the web view gives it.
using SchemeHandler = std::function<SchemeResponse(const std::string& uri, Context& ctx)>;

struct CustomScheme {
  std::string name;
  SchemeHandler handler;
};

// The reason phrase of an HTTP status the schemes answer.
std::string_view status_text(int status);

}  // namespace shell
