#pragma once
// What requests and downloads share: libcurl set up the
// same way, and a transfer loop that a cancel ends at once.
#include <curl/curl.h>

#include <atomic>
#include <string>

namespace shell::http {

// Initialises libcurl once (not thread-safe in older versions).
void init_curl();

// http and https only, no signals, time-outs of the caller's choosing, and the
// certificate authorities of CURL_CA_BUNDLE or SSL_CERT_FILE when one is set
// (a TLS-inspecting proxy, a local test certificate). Redirects are not
// followed here; callers decide about each one.
void apply_common_options(CURL* h);

struct TransferResult {
  CURLcode code = CURLE_OK;
  bool cancelled = false;
  std::string multi_error;  // the multi interface itself failed
};

// Runs the transfer in steps of at most a tenth of a second, so `cancel` (or
// the application closing) ends even one that waits on a silent server.
TransferResult run_transfer(CURL* h, const std::atomic<bool>* cancel);

}  // namespace shell::http
