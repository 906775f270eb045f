#include "updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "../bridge.hpp"
#include "../http/http_client.hpp"
#include "minisign.hpp"
#include "semver.hpp"

namespace shell::updater {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxPackageBytes = 2ull * 1024 * 1024 * 1024;
constexpr const char* kNotSupported = "这种安装方式不支持自动更新（not supported：只有从 AppImage 运行时才能自动安装）";

std::string os_error() { return std::strerror(errno); }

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

// A temporary file beside the target, removed unless committed.
class SideFile {
 public:
  static Result<SideFile> create(const fs::path& target) {
    std::string tmpl = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = ::mkstemp(buf.data());
    if (fd < 0) return fail(format_message("写不了更新文件：{}：{}", {target.parent_path().string(), os_error()}));
    return SideFile(fd, buf.data());
  }
  SideFile(SideFile&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1, o.path_.clear(); }
  SideFile& operator=(SideFile&&) = delete;
  ~SideFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  Result<void> close() {
    int fd = fd_;
    fd_ = -1;
    if (::fsync(fd) != 0 || ::close(fd) != 0)
      return fail(format_message("写不了更新文件：{}：{}", {path_, os_error()}));
    return {};
  }
  void committed() { path_.clear(); }

 private:
  SideFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

struct Download {
  CURL* easy = nullptr;
  int fd = -1;
  const ProgressFn* on_event = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  Blake2b512 hash;
  std::uint64_t received = 0;
  bool started = false;
  bool bad_status = false;
  bool too_large = false;
  bool write_failed = false;
  int write_errno = 0;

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
  for (size_t done = 0; done < n;) {
    ssize_t w = ::write(d->fd, data + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      d->write_failed = true;
      d->write_errno = errno;
      return 0;
    }
    done += static_cast<size_t>(w);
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

Result<std::string> read_all(int fd, std::uint64_t size) {
  std::string out(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    ssize_t r = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return fail(format_message("读不了下载的更新包：{}", {os_error()}));
    done += static_cast<std::size_t>(r);
  }
  return out;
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

Result<std::optional<Release>> check(const UpdaterConfig& config) {
  auto current = parse_version(config.current_version);
  if (!current) return fail(format_message("当前版本号不对：{}", {config.current_version}));
  http::Request request;
  request.url = config.endpoint;
  request.timeout_ms = config.timeout_ms;
  request.headers = {{"Accept", "application/json"}};
  auto response = http::perform(request);
  if (!response) return std::move(response).take_error();
  if (response->status != 200)
    return fail(format_message("检查更新失败：发布页回答 HTTP {}", {std::to_string(response->status)}));
  auto release = parse_feed(response->body, config.target);
  if (!release) return std::move(release).take_error();
  if (compare(*parse_version(release->version), *current) <= 0) return std::optional<Release>{};
  return std::optional<Release>{std::move(*release)};
}

std::string appimage_path() {
  const char* v = std::getenv("APPIMAGE");
  return v ? std::string(v) : std::string();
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
  struct stat old_stat {};
  if (::stat(target.c_str(), &old_stat) != 0) return fail(format_message("找不到正在运行的 AppImage：{}", {appimage}));

  auto side = SideFile::create(target);
  if (!side) return std::move(side).take_error();

  using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
  http::allowed_url(release.url);  // also initialises libcurl once
  Easy easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return fail("下载更新包失败：建不了请求");
  Download d;
  d.easy = easy.get();
  d.fd = side->fd();
  d.on_event = &on_event;
  d.cancel = cancel;
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, release.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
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
  CURLcode code = curl_easy_perform(h);
  if (cancel && cancel->load()) return fail("下载更新包已取消");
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
  if (d.write_failed)
    return fail(format_message("写不了更新文件：{}：{}", {side->path(), std::strerror(d.write_errno)}));
  if (code != CURLE_OK) {
    std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    return fail(format_message("下载更新包失败：{}", {detail}));
  }
  d.start();
  on_event(Json{{"event", "Finished"}});

  std::string message;
  if (!sig->prehashed) {
    auto all = read_all(side->fd(), d.received);
    if (!all) return std::move(all).take_error();
    message = std::move(*all);
  }
  auto verified = verify(*key, *sig, d.hash.finish(), message);
  if (!verified) return verified;

  mode_t mode = (old_stat.st_mode & 07777) | S_IRWXU | S_IXGRP | S_IXOTH;
  if (::fchmod(side->fd(), mode) != 0)
    return fail(format_message("写不了更新文件：{}：{}", {side->path(), os_error()}));
  if (auto closed = side->close(); !closed) return closed;
  if (::rename(side->path().c_str(), target.c_str()) != 0)
    return fail(format_message("替换不了旧版本：{}：{}", {target.string(), os_error()}));
  side->committed();
  int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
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
  table.add({"plugin:updater|check",
             Thread::Async,
             {{"timeout", Kind::Number, true}},
             [pending, shared_config](const Args& args, Context&) -> Result<Json> {
               UpdaterConfig cfg = *shared_config;
               if (args.has("timeout") && args.num("timeout") > 0)
                 cfg.timeout_ms = static_cast<long>(args.num("timeout"));
               auto found = check(cfg);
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
             [pending, shared_config](const Args& args, Context& ctx) -> Result<Json> {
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
               auto installed = download_and_install(*shared_config, release, appimage_path(), [&](const Json& event) {
                 Json payload = event;
                 payload["channel"] = channel;
                 ctx.emit("updater:progress", payload);
               });
               std::lock_guard lock(pending->mutex);
               pending->installing = false;
               if (!installed) return std::move(installed).take_error();
               return Json(nullptr);
             }});
}

}  // namespace shell::updater
