/*
 * Streams an HTTP or HTTPS download into a temporary file with libcurl, following redirects,
 * capping the size and reporting the start and each piece through the caller's callbacks. Receiver
 * is the state shared by the body callback and the progress callback. download_to_file sets up the
 * handle, runs it in short steps through run_transfer, then turns the flags Receiver set into a
 * single error, checked in a fixed order.
 */
#include <curl/curl.h>

#include <memory>

#include "../temp_file.hpp"
#include "curl_transfer.hpp"
#include "http_client.hpp"

namespace shell::http {
namespace {

// The flags record why on_body returned 0, since curl then reports only a generic write error.
struct Receiver {
  CURL* easy = nullptr;
  const Download* download = nullptr;
  fs::TempFile* file = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  std::uint64_t received = 0;
  bool started = false;
  bool bad_status = false;
  bool too_large = false;
  std::string write_error;

  // Read from curl on each call, so after a redirect it is the code of the response now being
  // received.
  long status() const {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  // Runs once. on_start gets the Content-Length, or nullopt when curl reports -1 because the
  // length is unknown.
  void start() {
    if (started) return;
    started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (download->on_start)
      download->on_start(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
  }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<Receiver*>(user);
  size_t n = size * count;
  // A non-2xx body, such as an error page, is never written. Returning 0 aborts the transfer.
  long status = r->status();
  if (status < 200 || status >= 300) {
    r->bad_status = true;
    return 0;
  }
  // Checked before writing. With max_bytes 100 and 90 already received, a 20-byte piece makes 110,
  // so none of it is written.
  if (r->received + n > r->download->max_bytes) {
    r->too_large = true;
    return 0;
  }
  // Deferred until the first accepted byte, so on_start sees the length of the final 2xx response.
  r->start();
  std::string_view piece(data, n);
  if (auto written = r->file->write(piece); !written) {
    r->write_error = written.error();
    return 0;
  }
  r->received += n;
  if (r->download->on_piece) r->download->on_piece(piece);
  return n;
}

// A nonzero return makes curl abort the transfer, which is how a cancel stops it between pieces.
int on_xfer(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* r = static_cast<Receiver*>(user);
  return r->cancel && r->cancel->load() ? 1 : 0;
}

}  // namespace

Result<void> download_to_file(const Download& download, fs::TempFile& file, const std::atomic<bool>* cancel) {
  // The {} is filled by format_message with the reason for each failure below.
  const std::string failed = "下载" + download.what + "失败：{}";
  using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
  init_curl();
  Easy easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return fail(format_message(failed, {"建不了请求"}));
  CURL* h = easy.get();
  Receiver r;
  r.easy = h;
  r.download = &download;
  r.file = &file;
  r.cancel = cancel;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, download.url.c_str());
  apply_common_options(h);
  // No secret travels with a download: release hosts send it from another site.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 20000L);
  // A stalled server ends the download instead of hanging it.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &r);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_xfer);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &r);
  // Without this, curl never calls the transfer-info callback, and a cancel would only be seen by
  // run_transfer.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  // In short steps: closing the window ends even a download that trickles.
  TransferResult done = run_transfer(h, cancel);
  if (done.cancelled) return fail(ErrorCode::Cancelled, "下载" + download.what + "已取消");
  if (!done.multi_error.empty()) return fail(format_message(failed, {done.multi_error}));
  // Also catches a non-2xx response with an empty body, where on_body never ran to set bad_status.
  if (r.bad_status || (done.code == CURLE_OK && (r.status() < 200 || r.status() >= 300)))
    return fail(format_message(failed, {"HTTP " + std::to_string(r.status())}));
  if (r.too_large) return fail(ErrorCode::TooLarge, format_message(failed, {"文件太大"}));
  if (!r.write_error.empty()) return fail(format_message(failed, {file.path().string() + "：" + r.write_error}));
  // The error buffer's detail is preferred; when it is empty, curl's generic text for the code is
  // used.
  if (done.code != CURLE_OK) {
    std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(done.code));
    return fail(format_message(failed, {detail}));
  }
  // An empty 2xx body never reaches on_body, so on_start still fires exactly once here.
  r.start();
  return {};
}

}  // namespace shell::http
