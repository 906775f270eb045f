#include "updater.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "../bridge.hpp"
#include "../http/curl_transfer.hpp"
#include "../http/http_client.hpp"
#include "../process.hpp"
#include "minisign.hpp"
#include "package_file.hpp"
#include "semver.hpp"

namespace shell::updater {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxPackageBytes = 2ull * 1024 * 1024 * 1024;
constexpr const char* kNotSupported = "这种安装方式不支持自动更新（not supported：只有从 AppImage 运行时才能自动安装）";

Json parse_json(const std::string& text) {
  // Feeds are small and flat; refuse deep nesting rather than recurse.
  int depth = 0, max_depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"')
      in_string = true;
    else if (c == '{' || c == '[')
      max_depth = std::max(max_depth, ++depth);
    else if (c == '}' || c == ']')
      --depth;
  }
  if (max_depth > 32) return Json();
  return Json::parse(text, nullptr, false);
}

std::optional<std::string> string_member(const Json& obj, const char* key) {
  if (!obj.is_object() || !obj.contains(key) || !obj[key].is_string()) return std::nullopt;
  return obj[key].get<std::string>();
}

std::string trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

struct Download {
  CURL* easy = nullptr;
  PackageFile* file = nullptr;
  const ProgressFn* on_event = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  Blake2b512 hash;
  std::uint64_t received = 0;
  bool started = false;
  bool bad_status = false;
  bool too_large = false;
  std::string write_error;

  void start() {
    if (started) return;
    started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    Json data = Json::object();
    data["contentLength"] = length >= 0 ? Json(static_cast<std::uint64_t>(length)) : Json(nullptr);
    (*on_event)(Json{{"event", "Started"}, {"data", data}});
  }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* d = static_cast<Download*>(user);
  size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(d->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) {
    d->bad_status = true;
    return 0;
  }
  if (d->received + n > kMaxPackageBytes) {
    d->too_large = true;
    return 0;
  }
  d->start();
  if (auto written = d->file->append(data, n); !written) {
    d->write_error = written.error();
    return 0;
  }
  d->hash.update(data, n);
  d->received += n;
  (*d->on_event)(Json{{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
  return n;
}

int on_xfer(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* d = static_cast<Download*>(user);
  return d->cancel && d->cancel->load() ? 1 : 0;
}

}  // namespace

std::string default_target() {
#if defined(__x86_64__)
  const char* arch = "x86_64";
#elif defined(__aarch64__)
  const char* arch = "aarch64";
#elif defined(__i386__)
  const char* arch = "i686";
#elif defined(__arm__)
  const char* arch = "armv7";
#else
  const char* arch = "unknown";
#endif
#if defined(__linux__)
  const char* os = "linux";
#elif defined(__APPLE__)
  const char* os = "darwin";
#elif defined(_WIN32)
  const char* os = "windows";
#else
  const char* os = "unknown";
#endif
  return std::string(os) + "-" + arch;
}

Result<Release> parse_feed(const std::string& body, const std::string& target) {
  Json doc = parse_json(body);
  if (!doc.is_object()) return fail("发布信息不是有效的 JSON 对象");
  Release r;
  auto version = string_member(doc, "version");
  if (!version || !parse_version(*version)) return fail("发布信息里的版本号不对");
  r.version = *version;
  if (!r.version.empty() && (r.version[0] == 'v' || r.version[0] == 'V')) r.version.erase(0, 1);
  r.notes = trim(string_member(doc, "notes").value_or(""));
  r.date = string_member(doc, "pub_date");
  const Json* entry = nullptr;
  if (doc.contains("platforms") && doc["platforms"].is_object() && doc["platforms"].contains(target))
    entry = &doc["platforms"][target];
  auto url = entry ? string_member(*entry, "url") : string_member(doc, "url");
  auto signature = entry ? string_member(*entry, "signature") : string_member(doc, "signature");
  if (!url || !signature) return fail(format_message("发布信息里没有这个平台（{}）的安装包", {target}));
  if (!http::allowed_url(*url)) return fail(format_message("安装包地址不是 http 或 https：{}", {*url}));
  r.url = *url;
  r.signature = *signature;
  r.raw = std::move(doc);
  return r;
}

Result<std::optional<Release>> check(const UpdaterConfig& config, const std::atomic<bool>* cancel) {
  auto current = parse_version(config.current_version);
  if (!current) return fail(format_message("当前版本号不对：{}", {config.current_version}));
  // What an earlier download left behind goes now.
  if (auto running = process::running_appimage()) remove_stale_packages(*running);
  http::Request request;
  request.url = config.endpoint;
  request.timeout_ms = config.timeout_ms;
  request.headers = {{"Accept", "application/json"}};
  auto response = http::perform(request, cancel);
  if (!response) return std::move(response).take_error();
  if (response->status != 200)
    return fail(format_message("检查更新失败：发布页回答 HTTP {}", {std::to_string(response->status)}));
  auto release = parse_feed(response->body, config.target);
  if (!release) return std::move(release).take_error();
  if (compare(*parse_version(release->version), *current) <= 0) return std::optional<Release>{};
  return std::optional<Release>{std::move(*release)};
}

std::string appimage_path() {
  auto running = process::running_appimage();
  return running ? running->string() : std::string();
}

Result<void> download_and_install(const UpdaterConfig& config, const Release& release, const std::string& appimage,
                                  const ProgressFn& on_event, const std::atomic<bool>* cancel) {
  if (appimage.empty()) return fail(kNotSupported);
  std::error_code ec;
  fs::path target = fs::canonical(appimage, ec);
  if (ec || !fs::is_regular_file(target, ec)) return fail(format_message("找不到正在运行的 AppImage：{}", {appimage}));
  auto key = parse_public_key(config.public_key);
  if (!key) return std::move(key).take_error();
  auto sig = parse_signature(release.signature);
  if (!sig) return std::move(sig).take_error();

  remove_stale_packages(target);
  auto file = PackageFile::create(target);
  if (!file) return std::move(file).take_error();

  using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
  http::init_curl();
  Easy easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return fail("下载更新包失败：建不了请求");
  Download d;
  d.easy = easy.get();
  d.file = file->get();
  d.on_event = &on_event;
  d.cancel = cancel;
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, release.url.c_str());
  http::apply_common_options(h);
  // A package carries no secret: release hosts send it from another site.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, http::kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 20000L);
  // A stalled server ends the download instead of hanging it.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &d);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_xfer);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &d);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  // In short steps: closing the window ends even a download that trickles.
  http::TransferResult done = http::run_transfer(h, cancel);
  if (done.cancelled) return fail("下载更新包已取消");
  if (!done.multi_error.empty()) return fail(format_message("下载更新包失败：{}", {done.multi_error}));
  CURLcode code = done.code;
  if (d.bad_status || (code == CURLE_OK && [&] {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        return status < 200 || status >= 300;
      }())) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return fail(format_message("下载更新包失败：HTTP {}", {std::to_string(status)}));
  }
  if (d.too_large) return fail("下载更新包失败：文件太大");
  if (!d.write_error.empty()) return fail(d.write_error);
  if (code != CURLE_OK) {
    std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    return fail(format_message("下载更新包失败：{}", {detail}));
  }
  d.start();
  on_event(Json{{"event", "Finished"}});

  std::string message;
  if (!sig->prehashed) {
    auto all = (*file)->read_all();
    if (!all) return std::move(all).take_error();
    message = std::move(*all);
  }
  auto verified = verify(*key, *sig, d.hash.finish(), message);
  if (!verified) return verified;
  return (*file)->install();
}

void register_service(CommandTable& table, UpdaterConfig config) {
  struct Pending {
    std::mutex mutex;
    int next = 1;
    std::map<int, Release> found;
    bool installing = false;
  };
  auto pending = std::make_shared<Pending>();
  auto shared_config = std::make_shared<const UpdaterConfig>(std::move(config));
  // Closing the window ends a check or a download at once; a half-written
  // package is removed.
  auto closing = std::make_shared<std::atomic<bool>>(false);
  table.on_close([closing] { closing->store(true); });
  table.add({"plugin:updater|check",
             Thread::Async,
             {{"timeout", Kind::Number, true}},
             [pending, shared_config, closing](const Args& args, Context&) -> Result<Json> {
               UpdaterConfig cfg = *shared_config;
               if (args.has("timeout") && args.num("timeout") > 0)
                 cfg.timeout_ms = static_cast<long>(args.num("timeout"));
               auto found = check(cfg, closing.get());
               if (!found) return std::move(found).take_error();
               if (!found->has_value()) return Json(nullptr);
               const Release& r = **found;
               std::lock_guard lock(pending->mutex);
               int rid = pending->next++;
               // Only the latest answer can be installed.
               pending->found.clear();
               pending->found.emplace(rid, r);
               return Json{{"rid", rid},           {"currentVersion", cfg.current_version},
                           {"version", r.version}, {"date", r.date ? Json(*r.date) : Json(nullptr)},
                           {"body", r.notes},      {"rawJson", r.raw}};
             }});
  table.add({"plugin:updater|download_and_install",
             Thread::Async,
             {{"rid", Kind::Number}, {"channel", Kind::String, true}},
             [pending, shared_config, closing](const Args& args, Context& ctx) -> Result<Json> {
               Release release;
               {
                 std::lock_guard lock(pending->mutex);
                 auto it = pending->found.find(static_cast<int>(args.num("rid")));
                 if (it == pending->found.end()) return fail("这个更新已经过期，请重新检查更新");
                 if (pending->installing) return fail("已经在安装更新了");
                 pending->installing = true;
                 release = it->second;
               }
               std::string channel = args.opt_str("channel").value_or("");
               auto installed = download_and_install(
                   *shared_config, release, appimage_path(),
                   [&](const Json& event) {
                     Json payload = event;
                     payload["channel"] = channel;
                     ctx.emit("updater:progress", payload);
                   },
                   closing.get());
               std::lock_guard lock(pending->mutex);
               pending->installing = false;
               if (!installed) return std::move(installed).take_error();
               return Json(nullptr);
             }});
}

}  // namespace shell::updater
