/*
 * Checks a JSON release feed for a newer version, downloads the package beside the running
 * AppImage, verifies its minisign signature and renames it over the AppImage. check fetches the
 * feed, parses it with parse_feed and compares versions. download_and_install streams the package
 * into a locked temporary while hashing it, then verifies it and commits. register_service exposes
 * both as commands: a check stores its release under a numeric id, and an install must name the
 * latest id. Only one install runs at a time, and closing the window cancels either command.
 */
#include "updater.hpp"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "../bridge.hpp"
#include "../fs_util.hpp"
#include "../http/http_client.hpp"
#include "../process.hpp"
#include "../temp_file.hpp"
#include "minisign.hpp"
#include "semver.hpp"

namespace shell::updater {

namespace {

// 2 × 1024³ = 2147483648 bytes, the cap passed to the download.
constexpr std::uint64_t kMaxPackageBytes = 2ull * 1024 * 1024 * 1024;
constexpr const char* kNotSupported = "这种安装方式不支持自动更新（not supported：只有从 AppImage 运行时才能自动安装）";

// The scan tracks whether it is inside a string, escapes included, so brackets in strings are not
// counted; more than 32 levels returns a default Json, which parse_feed rejects as not an object.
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
  // The third argument turns off exceptions, so malformed text comes back as a value rather than a
  // throw and fails parse_feed's is_object check.
  return Json::parse(text, nullptr, false);
}

// Gives nullopt when the key is missing or its value is not a string, so a numeric version counts
// as absent.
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

// The package while it downloads: ".<name>.update-<6 characters>" beside the
// AppImage, owner-only and locked, so another instance's clean-up leaves it.
constexpr fs::TempName kPackageTemp{".update-", 6, true};

}  // namespace

// Builds "<os>-<arch>" from compile-time macros, for example "linux-x86_64" on 64-bit x86 Linux;
// it selects the feed's platforms entry.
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
  // The version must parse, and it is stored without its leading 'v', so "v1.2.3" is returned as
  // "1.2.3" and parses again in check.
  if (!version || !parse_version(*version)) return fail("发布信息里的版本号不对");
  r.version = *version;
  if (!r.version.empty() && (r.version[0] == 'v' || r.version[0] == 'V')) r.version.erase(0, 1);
  r.notes = trim(string_member(doc, "notes").value_or(""));
  r.date = string_member(doc, "pub_date");
  // A platforms entry for this target takes precedence; when there is one, url and signature come
  // only from it, with no fallback to the top level.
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
  if (auto running = process::running_appimage()) fs::remove_unheld_temps(*running, kPackageTemp);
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
  // Parsing again cannot fail because parse_feed already validated the version; an equal or older
  // release gives an empty optional.
  if (compare(*parse_version(release->version), *current) <= 0) return std::optional<Release>{};
  return std::optional<Release>{std::move(*release)};
}

std::string appimage_path() {
  auto running = process::running_appimage();
  return running ? running->string() : std::string();
}

Result<void> download_and_install(const UpdaterConfig& config, const Release& release, const std::string& appimage,
                                  const ProgressFn& on_event, const std::atomic<bool>* cancel) {
  // An empty path, which appimage_path returns when not running from an AppImage, is refused with
  // NotSupported.
  if (appimage.empty()) return fail(ErrorCode::NotSupported, kNotSupported);
  std::error_code ec;
  // canonical resolves links, so the temporary and the final rename land beside the real file
  // instead of replacing a link.
  std::filesystem::path target = std::filesystem::canonical(appimage, ec);
  if (ec || !std::filesystem::is_regular_file(target, ec))
    return fail(format_message("找不到正在运行的 AppImage：{}", {appimage}));
  auto key = parse_public_key(config.public_key);
  if (!key) return std::move(key).take_error();
  auto sig = parse_signature(release.signature);
  if (!sig) return std::move(sig).take_error();
  // The installed file's mode is read before downloading, and commit reuses it below.
  auto installed = fs::stat_path(target);
  if (!installed) return fail(format_message("找不到正在运行的 AppImage：{}", {target.string()}));

  fs::remove_unheld_temps(target, kPackageTemp);
  fs::TempOptions package;
  package.name = kPackageTemp;
  package.owner_only = true;
  package.locked = true;
  auto file = fs::TempFile::create(target, package);
  if (!file) return fail(format_message("写不了更新文件：{}：{}", {target.parent_path().string(), file.error()}));

  // Each piece is hashed as it arrives, so the pre-hashed form needs no second read of the file.
  Blake2b512 hash;
  http::Download download{
      .url = release.url,
      .what = "更新包",
      .max_bytes = kMaxPackageBytes,
      .on_start =
          [&](std::optional<std::uint64_t> length) {
            Json data = Json::object();
            data["contentLength"] = length ? Json(*length) : Json(nullptr);
            on_event(Json{{"event", "Started"}, {"data", data}});
          },
      .on_piece =
          [&](std::string_view piece) {
            hash.update(piece.data(), piece.size());
            on_event(Json{{"event", "Progress"}, {"data", {{"chunkLength", piece.size()}}}});
          },
  };
  // On failure or cancellation `file` is destroyed on return, which removes the partial package.
  if (auto done = http::download_to_file(download, *file, cancel); !done) return done;
  on_event(Json{{"event", "Finished"}});

  std::string message;
  // The legacy form signs the whole file, which is then read into memory (up to the 2 GiB cap).
  if (!sig->prehashed) {
    auto all = file->read_all();
    if (!all) return fail(format_message("读不了下载的更新包：{}", {all.error()}));
    message = std::move(*all);
  }
  auto verified = verify(*key, *sig, hash.finish(), message);
  if (!verified) return verified;
  // The installed file's own bits (an owner-only AppImage stays owner-only),
  // never set-id, always runnable by its owner.
  fs::CommitOptions put_options;
  // Masking with 0777 drops set-id bits and |0500 makes the file runnable by its owner: 04755
  // becomes 0755, and 0600 becomes 0700.
  put_options.mode = (installed->mode & 0777) | 0500;
  auto put = file->commit(put_options);
  if (!put) return fail(format_message("替换不了旧版本：{}：{}", {target.string(), put.error()}));
  return {};
}

void register_service(CommandTable& table, UpdaterConfig config) {
  // State shared by the two command handlers (id counter, latest release, install flag), always
  // guarded by its mutex.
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
  // The flag is handed to check and download_and_install as their cancel pointer.
  table.on_close([closing] { closing->store(true); });
  table.add({"plugin:updater|check",
             Thread::Async,
             {{"timeout", Kind::Number, true}},
             [pending, shared_config, closing](const Args& args, Context&) -> Result<Json> {
               UpdaterConfig cfg = *shared_config;
               // A positive timeout argument overrides the configured one on this call's copy
               // only.
               if (args.has("timeout") && args.num("timeout") > 0)
                 cfg.timeout_ms = static_cast<long>(args.num("timeout"));
               auto found = check(cfg, closing.get());
               if (!found) return std::move(found).take_error();
               if (!found->has_value()) return Json(nullptr);
               const Release& r = **found;
               std::lock_guard lock(pending->mutex);
               // Ids count up from 1; clearing before inserting leaves only the newest id
               // installable.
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
                 // Refuses a second concurrent install; the release is copied so the lock is not
                 // held during the download.
                 if (pending->installing) return fail("已经在安装更新了");
                 pending->installing = true;
                 release = it->second;
               }
               std::string channel = args.opt_str("channel").value_or("");
               auto installed = download_and_install(
                   *shared_config, release, appimage_path(),
                   [&](const Json& event) {
                     Json payload = event;
                     // Each progress event carries the caller's channel string, empty when none
                     // was given.
                     payload["channel"] = channel;
                     ctx.emit("updater:progress", payload);
                   },
                   closing.get());
               std::lock_guard lock(pending->mutex);
               // Reset on success and on failure; the release stays in found, so a failed install
               // can be retried with the same rid.
               pending->installing = false;
               if (!installed) return std::move(installed).take_error();
               return Json(nullptr);
             }});
}

}  // namespace shell::updater
