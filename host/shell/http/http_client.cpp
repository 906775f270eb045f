/*
 * Sends outgoing HTTP requests through libcurl and exposes them to the page as the fetch and
 * cancel commands. perform checks the URL and method, then loops over hops. On each hop,
 * perform_hop sets up a fresh easy handle whose body, header and progress callbacks share one
 * Transfer record, and run_transfer drives it through a multi handle so a shared atomic flag can
 * stop it between polls. Redirects are followed by hand, with one time budget for the whole chain,
 * and a request that carries a body or credentials is kept on its origin. Requests maps page
 * request ids to cancel flags; register_service wires fetch to perform and cancel to
 * Requests::cancel, and sets every flag when the table closes.
 */
#include "http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "../base64.hpp"
#include "../bridge.hpp"
#include "curl_transfer.hpp"

namespace shell::http {

// curl_global_init is not thread-safe, so the once_flag runs it exactly once however many threads
// arrive first; each entry point in this file that touches curl calls this before anything else.
void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Settings every handle shares: NOSIGNAL keeps curl from using signals for its timeouts, which
// matters on worker threads; only http and https may be used; automatic redirects stay off because
// perform follows them itself and checks each target. A CA bundle named in the environment
// replaces the default, and the first non-empty variable wins.
void apply_common_options(CURL* h) {
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // The same variables, in the same order, as the curl tool reads.
  for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    const char* file = std::getenv(name);
    if (file && *file) {
      curl_easy_setopt(h, CURLOPT_CAINFO, file);
      break;
    }
  }
}

// Uses a private multi handle instead of curl_easy_perform so the loop can look at the cancel flag
// between rounds. Each round runs what is ready and stops when nothing is left running; otherwise
// it waits at most 100 ms for activity, which bounds how long a cancel goes unseen. The result
// carries a multi-level error string, a cancelled mark or the easy handle's own CURLcode.
TransferResult run_transfer(CURL* h, const std::atomic<bool>* cancel) {
  using Multi = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;
  TransferResult result;
  Multi multi(curl_multi_init(), &curl_multi_cleanup);
  // On a failed init or add the easy handle was never added, so there is nothing to remove before
  // returning.
  if (!multi || curl_multi_add_handle(multi.get(), h) != CURLM_OK) {
    result.multi_error = "建不了请求";
    return result;
  }
  for (;;) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi.get(), &running);
    if (mc != CURLM_OK) {
      result.multi_error = curl_multi_strerror(mc);
      break;
    }
    if (running == 0) break;
    if (cancel && cancel->load()) {
      result.cancelled = true;
      break;
    }
    curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
  }
  // A completion message exists only for a run that finished; after a cancel or a multi error,
  // result.code is left untouched.
  if (!result.cancelled && result.multi_error.empty()) {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) result.code = msg->data.result;
  }
  // The easy handle must leave the multi handle before the unique_ptr cleans up the multi handle,
  // because the caller still owns the easy handle and frees it.
  curl_multi_remove_handle(multi.get(), h);
  // Checked again after the loop, so a cancel raised while the last round was finishing still
  // reports as cancelled, even though the transfer completed.
  if (cancel && cancel->load()) result.cancelled = true;
  return result;
}

namespace {

// Goes through unsigned char so that bytes above 0x7F do not reach tolower as negative values.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Header lines from curl keep their trailing CRLF; for example "Content-Type: text/html\r\n"
// yields the value "text/html".
std::string trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r' || s[a] == '\n')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
  return s.substr(a, b - a);
}

// Accepts 1 to 16 upper-case ASCII letters. perform upper-cases before calling this, so "post"
// passes as "POST", while "M-SEARCH" fails on the hyphen.
bool valid_method(const std::string& m) {
  if (m.empty() || m.size() > 16) return false;
  return std::all_of(m.begin(), m.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Header names are tokens; values must not smuggle in another line.
bool valid_header(const std::string& name, const std::string& value) {
  if (name.empty()) return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    // Rejects control bytes, space, DEL, non-ASCII bytes and the colon, which would end the name
    // early.
    if (u <= 32 || u >= 127 || c == ':') return false;
  }
  // A CR or LF would start another header line, and a NUL would cut the C string handed to
  // curl_slist_append short.
  return value.find_first_of("\r\n", 0) == std::string::npos && value.find('\0') == std::string::npos;
}

// State that the three callbacks of one hop share through their user pointer. too_large tells
// perform_hop that the write error came from the size cap and not from the network.
struct Transfer {
  Response* response = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  std::size_t limit = kMaxBodyBytes;
  bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // Checked before appending, so the body never grows past limit. With limit 10 and 8 bytes
  // already held, a 3-byte chunk fails. Returning a count other than n makes curl abort.
  if (t->response->body.size() + n > t->limit) {
    t->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  t->response->body.append(data, n);
  return n;
}

// Called for each raw header line, including the status line and the blank line that ends the
// block. Names are trimmed and lower-cased; a repeated name has its values joined, so Set-Cookie
// lines "a=1" and "b=2" become "a=1, b=2". Lines without a colon are skipped but still
// acknowledged with n, since any other count aborts the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response (after a redirect or a 100 Continue): keep only the last.
    t->response->headers.clear();
    return n;
  }
  auto colon = line.find(':');
  if (colon == std::string::npos) return n;
  std::string name = lower(trim(line.substr(0, colon)));
  std::string value = trim(line.substr(colon + 1));
  if (name.empty()) return n;
  auto [it, inserted] = t->response->headers.emplace(name, value);
  if (!inserted) it->second += ", " + value;
  return n;
}

// A nonzero return aborts the transfer, so a cancel lands even during a long read, alongside the
// check in run_transfer. It is only called because perform_hop turns NOPROGRESS off.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->cancel && t->cancel->load() ? 1 : 0;
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Slist = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;
using Url = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

}  // namespace

// Parses with curl's URL parser. CURLU_NON_SUPPORT_SCHEME lets other schemes parse, so they are
// refused by the scheme test below. A string that curl cannot parse as a full URL returns false.
bool allowed_url(const std::string& url) {
  init_curl();
  Url handle(curl_url(), &curl_url_cleanup);
  if (!handle) return false;
  if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return false;
  char* scheme = nullptr;
  char* host = nullptr;
  bool ok = false;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    std::string s = lower(scheme);
    ok = (s == "http" || s == "https") && host && *host;
  }
  // Both are freed whichever branch ran; either may still be null.
  curl_free(scheme);
  curl_free(host);
  return ok;
}

namespace {

// What can change from one hop to the next. body points into the caller's Request and is cleared
// when a redirect turns the request into a GET.
struct Hop {
  std::string method;
  std::string url;
  const std::vector<std::uint8_t>* body = nullptr;
};

struct HopAnswer {
  Response response;
  std::string location;  // where a redirect points, made absolute
};

// One request without following redirects.
Result<HopAnswer> perform_hop(const Request& request, const Hop& hop, long timeout_ms,
                              const std::atomic<bool>* cancel) {
  // A fresh easy handle per hop, so no option from the previous hop (custom method, body, headers)
  // carries over.
  Easy easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return fail("网络请求失败：建不了请求");
  CURL* h = easy.get();

  HopAnswer answer;
  // The cap is the smaller of the caller's limit and kMaxBodyBytes, so a caller can lower it but
  // never raise it.
  Transfer transfer{&answer.response, cancel, std::min(request.max_body_bytes, kMaxBodyBytes), false};
  // curl writes its detailed message here. It is zero-filled so that an empty first byte later
  // shows that curl left no message.
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_URL, hop.url.c_str());
  apply_common_options(h);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  // Connecting gets at most 20 s of the hop's budget: 60000 ms left gives 20000, and 5000 left
  // gives 5000.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeout_ms, 20000L));
  // An empty string makes curl offer every encoding it supports and decode the reply, so body
  // holds decoded bytes and the size cap counts those.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  // Without this, on_progress is never called.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  // HEAD uses NOBODY so curl does not wait for a body. A plain GET is curl's default. Any other
  // method, including a GET that carries a body, is sent as a custom verb.
  if (hop.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (hop.method != "GET" || hop.body) {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
  // COPYPOSTFIELDS copies the bytes, and the size is set first so a body with NUL bytes is copied
  // whole. An empty body passes "" because data() of an empty vector may be null.
  if (hop.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS,
                     hop.body->empty() ? "" : reinterpret_cast<const char*>(hop.body->data()));
  }

  Slist headers(nullptr, &curl_slist_free_all);
  bool has_content_type = false;
  // Headers that fail valid_header are dropped quietly rather than failing the request.
  for (const auto& [name, value] : request.headers) {
    if (!valid_header(name, value)) continue;
    if (lower(name) == "content-type") {
      if (!hop.body) continue;  // a body turned into a GET has no type
      has_content_type = true;
    }
    // curl removes a header given as "Name:" with nothing after it, so an empty value uses the
    // "Name;" form, which curl sends as a header with no value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) return fail("网络请求失败：内存不够");
    // curl_slist_append returns the list head. Releasing first keeps reset from freeing the list
    // that next points into.
    headers.release();
    headers.reset(next);
  }
  // No 100-continue round trip; and no made-up form type for raw bodies.
  for (const char* line : {"Expect:", has_content_type || !hop.body ? nullptr : "Content-Type:"}) {
    if (!line) continue;
    curl_slist* next = curl_slist_append(headers.get(), line);
    if (!next) return fail("网络请求失败：内存不够");
    headers.release();
    headers.reset(next);
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  TransferResult done = run_transfer(h, cancel);
  // Cancellation is checked first, so a transfer cut short by on_progress reports as cancelled and
  // not as the curl error that the abort produces.
  if (done.cancelled) return fail(ErrorCode::Cancelled, "网络请求已取消");
  if (!done.multi_error.empty()) return fail(format_message("网络请求失败：{}", {done.multi_error}));
  CURLcode code = done.code;
  // Checked before code, because the cap shows up as a write error. The message names the caller's
  // own limit when it was below the global one.
  if (transfer.too_large) {
    if (transfer.limit < kMaxBodyBytes)
      return fail(ErrorCode::TooLarge,
                  format_message("回应太大，超过 {} 字节：{}", {std::to_string(transfer.limit), request.url}));
    return fail(ErrorCode::TooLarge, format_message("回应太大，超过 64 MB：{}", {request.url}));
  }
  if (code == CURLE_OPERATION_TIMEDOUT) return fail(format_message("网络请求超时：{}", {request.url}));
  if (code != CURLE_OK) {
    // Prefers curl's detailed text and falls back to the generic text for the code.
    std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    return fail(format_message("网络请求失败：{}", {detail}));
  }
  // With FOLLOWLOCATION off, this is the status of this hop's own response.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.response.status);
  answer.response.url = hop.url;
  char* location = nullptr;
  // REDIRECT_URL is the Location resolved against hop.url even though curl did not follow it; it
  // is absent when the reply had none.
  if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) answer.location = location;
  return answer;
}

// Only these statuses are followed; 300, 304 and any other 3xx return to the caller as ordinary
// responses.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Scheme, host and port (the default one filled in), or empty.
std::string origin_of(const std::string& url) {
  Url handle(curl_url(), &curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return {};
  std::string out;
  // CURLU_DEFAULT_PORT fills in 80 or 443, so an address with an explicit default port compares
  // equal to one without. Each part is lower-cased and ended with "|", giving for example
  // "https|a.example|443|".
  for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    char* value = nullptr;
    if (curl_url_get(handle.get(), part, &value, CURLU_DEFAULT_PORT) != CURLUE_OK) return {};
    out += lower(value) + "|";
    curl_free(value);
  }
  return out;
}

// A body (a form, a token request) or credentials in the headers: what must
// never be handed to another site.
bool carries_secrets(const Request& request) {
  // A body counts even when it is empty, because the optional is set.
  if (request.body) return true;
  for (const auto& [name, value] : request.headers) {
    std::string n = lower(name);
    if (n == "authorization" || n == "proxy-authorization" || n == "cookie") return true;
  }
  return false;
}

}  // namespace

// Every hop runs against one deadline for the whole chain, getting only the time that remains, so
// redirects together cannot exceed the timeout. The loop returns the first response that is not a
// followable redirect.
Result<Response> perform(const Request& request, const std::atomic<bool>* cancel) {
  init_curl();
  if (!allowed_url(request.url)) return fail(format_message("只能请求 http 或 https 地址：{}", {request.url}));
  // The method is upper-cased before validation; the error message quotes the caller's original
  // spelling.
  std::string method = request.method.empty() ? std::string("GET") : request.method;
  for (char& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!valid_method(method)) return fail(format_message("请求方法不对：{}", {request.method}));

  // A zero or negative timeout falls back to 60 s.
  long timeout = request.timeout_ms > 0 ? request.timeout_ms : 60000;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  const bool secret = carries_secrets(request);
  // hop.body points into request, which outlives the loop.
  Hop hop{method, request.url, request.body ? &*request.body : nullptr};
  for (long redirects = 0;; ++redirects) {
    long left = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) return fail(format_message("网络请求超时：{}", {request.url}));
    auto answer = perform_hop(request, hop, left, cancel);
    if (!answer) return std::move(answer).take_error();
    // A redirect status without a Location is returned as it is.
    if (!is_redirect(answer->response.status) || answer->location.empty()) return std::move(answer->response);
    const std::string& next = answer->location;
    // The target is checked again, so a redirect to another scheme is refused and never fetched.
    if (!allowed_url(next)) return fail(format_message("只能请求 http 或 https 地址（跳转也一样）：{}", {next}));
    // The count is tested after a redirect arrives. Redirects starts at 0, so a redirect from the
    // eleventh hop fails: at most ten are followed.
    if (redirects == kMaxRedirects) return fail(format_message("网络请求失败：跳转太多次：{}", {request.url}));
    // The body and credentials stay with the site they were meant for.
    if (secret && origin_of(next) != origin_of(hop.url))
      return fail(format_message("没有跟随跳转：带凭据的请求不会转给别的站点（{}）", {next}));
    long status = answer->response.status;
    // As browsers do: 303 always, and 301/302 after a POST, go on as a GET.
    if ((status == 303 && hop.method != "HEAD") || ((status == 301 || status == 302) && hop.method == "POST")) {
      hop.method = "GET";
      // With no body left, perform_hop also drops any caller Content-Type. A 307 or 308 keeps both
      // the method and the body.
      hop.body = nullptr;
    }
    hop.url = next;
  }
}

// Called before each fetch. A flag created after close() starts set. If a cancel for this id
// arrived first, the queued id is consumed and the flag starts set, so fetch returns cancelled
// without going to the network. Flags without an id are held only weakly; expired entries are
// pruned on each anonymous begin, so the list does not keep growing.
std::shared_ptr<std::atomic<bool>> Requests::begin(const std::string& rid) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  if (closed_) flag->store(true);
  if (rid.empty()) {
    std::erase_if(anonymous_, [](const auto& weak) { return weak.expired(); });
    anonymous_.push_back(flag);
    return flag;
  }
  auto early = std::find(early_.begin(), early_.end(), rid);
  if (early != early_.end()) {
    early_.erase(early);
    flag->store(true);
  }
  // A second begin with the same id replaces the stored flag. The earlier caller keeps its own
  // flag through the shared_ptr, but later cancels reach only the newest.
  active_[rid] = flag;
  return flag;
}

// Removing the entry makes a later cancel for this id be queued as early instead of setting a
// finished request's flag. Anonymous flags need no end; their weak entries expire.
void Requests::end(const std::string& rid) {
  if (rid.empty()) return;
  std::lock_guard lock(mutex_);
  active_.erase(rid);
}

// Sets the flags of both tracked and anonymous requests. closed_ makes begin hand out already-set
// flags from then on.
void Requests::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (auto& [rid, flag] : active_) flag->store(true);
  for (auto& weak : anonymous_)
    if (auto flag = weak.lock()) flag->store(true);
}

// Sets the flag of an active request. Otherwise the id is kept for begin; only the newest 256 are
// kept, and the oldest is dropped first.
void Requests::cancel(const std::string& rid) {
  if (rid.empty()) return;
  std::lock_guard lock(mutex_);
  auto it = active_.find(rid);
  if (it != active_.end()) {
    it->second->store(true);
    return;
  }
  // The request may still wait in the worker queue, or may have just ended.
  early_.push_back(rid);
  if (early_.size() > 256) early_.pop_front();
}

namespace {

// Ids may be strings or integers, so 42 and "42" map to the same key. Any other JSON type gives
// the empty id, and that request is not tracked by id.
std::string rid_of(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<long long>());
  return {};
}

}  // namespace

void register_service(CommandTable& table) {
  init_curl();
  auto requests = std::make_shared<Requests>();
  // Closing the table cancels the fetches in flight and makes later ones start cancelled.
  table.on_close([requests] { requests->close(); });
  // Runs on the worker pool: a slow server never holds the window.
  table.add({"plugin:http|fetch",
             Thread::Async,
             {{"url", Kind::String},
              {"method", Kind::String, true},
              {"headers", Kind::Object, true},
              {"body", Kind::Base64, true},
              {"timeoutMs", Kind::Number, true},
              {"maxBytes", Kind::Number, true},
              {"rid", Kind::Any, true}},
             [requests](const Args& args, Context&) -> Result<Json> {
               Request request;
               request.url = args.str("url");
               request.method = args.opt_str("method").value_or("GET");
               const Json& headers = args.json("headers");
               if (headers.is_object()) {
                 for (const auto& [name, value] : headers.items()) {
                   // Header values that are not strings are skipped.
                   if (value.is_string()) request.headers.emplace_back(name, value.get<std::string>());
                 }
               }
               if (args.has("body")) {
                 std::string body = args.bytes("body");
                 request.body = std::vector<std::uint8_t>(body.begin(), body.end());
               }
               if (args.has("timeoutMs")) {
                 // A value below 1 ms or above ten minutes is ignored and the 60 s default stays;
                 // fractions are truncated.
                 double ms = args.num("timeoutMs");
                 if (ms >= 1 && ms <= 600000) request.timeout_ms = static_cast<long>(ms);
               }
               if (args.has("maxBytes")) {
                 // A value at or above kMaxBodyBytes keeps the default, which equals
                 // kMaxBodyBytes; 0 allows only an empty body.
                 double n = args.num("maxBytes");
                 if (n >= 0 && n < static_cast<double>(kMaxBodyBytes))
                   request.max_body_bytes = static_cast<std::size_t>(n);
               }
               std::string rid = rid_of(args.json("rid"));
               // begin runs before the check and end after the fetch on both branches, so a cancel
               // that arrives during the fetch finds the flag.
               auto flag = requests->begin(rid);
               // A flag that is already set (an early cancel or a closed table) skips the network
               // entirely.
               Result<Response> done = flag->load() ? Result<Response>(fail(ErrorCode::Cancelled, "网络请求已取消"))
                                                    : perform(request, flag.get());
               requests->end(rid);
               if (!done) return std::move(done).take_error();
               Json answer = Json::object();
               answer["status"] = done->status;
               answer["url"] = done->url;
               Json hs = Json::object();
               // The keys are unique already, because Response headers were merged by lower-case
               // name.
               for (const auto& [name, value] : done->headers) hs[name] = value;
               answer["headers"] = std::move(hs);
               // Base64 rather than an array of numbers: a third of the size on
               // the wire instead of about four times, and cheap to decode.
               answer["body"] = base64_encode(done->body);
               return answer;
             }});
  table.add({"plugin:http|cancel",
             Thread::Main,
             {{"rid", Kind::Any}},
             [requests](const Args& args, Context&) -> Result<Json> {
               // Only sets a flag or queues the id under the mutex, so it returns at once on the
               // main thread.
               requests->cancel(rid_of(args.json("rid")));
               return Json(nullptr);
             }});
}

}  // namespace shell::http
