/*
 * Answers requests of the custom image scheme. parse_image_address turns an address into one of
 * two forms: a workspace-relative path with an optional thumbnail edge, or a remote address with a
 * Referer choice. The handler made by image_scheme sends the first to serve_workspace_image under
 * the root last stored in OpenWorkspace, and the second to one RemoteImages shared by all
 * requests. RemoteImages fetches through the HTTP client with a byte cap and keeps answers,
 * failures included, in memory for ten minutes within 48 MiB in total. OpenWorkspace and the cache
 * each use their own mutex.
 */
#include "image_scheme.hpp"

#include <chrono>
#include <list>
#include <unordered_map>

#include "paths_rules.hpp"
#include "shell/bridge.hpp"
#include "shell/fs_util.hpp"
#include "shell/http/http_client.hpp"

namespace tarn_editor_lib::vault {

namespace fs = std::filesystem;
using shell::fail;
using shell::format_message;
using shell::Result;
using shell::SchemeResponse;

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict percent-decoding: a "%" must start a two-digit escape.
Result<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must be there, so "%4" at the end or "%zz" fails the whole decode instead of
    // being copied.
    int hi = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
    int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) return fail(format_message("地址里的转义不对：{}", {text}));
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// The value of `key` in a query string ("a=1&b=2"), still encoded.
std::optional<std::string_view> query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    size_t eq = pair.find('=');
    // Only the first pair with the key counts; a bare "u" with no "=" gives an empty value, and a
    // missing key gives nullopt.
    if (pair.substr(0, eq) == key) return eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

}  // namespace

Result<ImageAddress> parse_image_address(std::string_view uri) {
  const std::string prefix = std::string(kImageScheme) + "://";
  if (!uri.starts_with(prefix)) return fail(format_message("不是图片地址：{}", {uri}));
  std::string_view rest = uri.substr(prefix.size());
  // The fragment is dropped before the query is split off, so a "?" after "#" is ignored.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  std::string_view query;
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  size_t slash = rest.find('/');
  std::string_view host = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);

  ImageAddress out;
  if (host == "remote") {
    auto u = query_value(query, "u");
    if (!u) return fail("外链图地址缺少 u");
    auto url = percent_decode(*u);
    if (!url) return std::move(url).take_error();
    if (!shell::http::allowed_url(*url)) return fail(format_message("只能代取 http 或 https 图片：{}", {*url}));
    out.remote = true;
    out.url = std::move(*url);
    // Only "r=0" turns the Referer off; a missing r or any other value keeps it.
    out.referer = query_value(query, "r") != "0";
    return out;
  }
  if (host != "ws") return fail(format_message("不认识的图片地址：{}", {uri}));
  if (path.empty()) return fail("图片地址没有路径");
  // Each segment is decoded on its own, so an escaped "/" stays inside its
  // segment and is refused there.
  size_t start = 0;
  // With "<=", the last segment runs to the end of the path, so a trailing "/" leaves an empty
  // last segment that is refused. For example, "a%20b/c.png" gives the segments "a b" and "c.png",
  // and each is checked by safe_segment before join_rel appends it.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view raw = path.substr(start, end - start);
    if (raw.empty())
      return fail(start == 0 ? format_message("不能用绝对路径：{}", {path})
                             : format_message("路径里有空段：{}", {path}));
    auto segment = percent_decode(raw);
    if (!segment) return std::move(segment).take_error();
    if (auto ok = safe_segment(*segment); !ok) return std::move(ok).take_error();
    out.rel = join_rel(out.rel, *segment);
    start = end + 1;
  }
  if (auto w = query_value(query, "w")) {
    int edge = 0;
    for (char c : *w) {
      // Stopping once edge passes kMaxThumbEdge keeps a long run of digits from overflowing int.
      // "256" gives 256, while "", "0" and "2000" all fail.
      if (c < '0' || c > '9' || edge > kMaxThumbEdge) return fail(format_message("缩略图尺寸不对：{}", {*w}));
      edge = edge * 10 + (c - '0');
    }
    if (edge <= 0 || edge > kMaxThumbEdge) return fail(format_message("缩略图尺寸不对：{}", {*w}));
    out.thumb = edge;
  }
  return out;
}

std::string image_version(std::uint64_t size, std::int64_t mtime_ms) {
  // A negative time counts as 0, so size 2048 with mtime -5 gives "2048-0".
  return std::to_string(size) + "-" + std::to_string(mtime_ms < 0 ? 0 : mtime_ms);
}

SchemeResponse serve_workspace_image(const fs::path& root, const std::string& rel, int thumb,
                                     shell::Platform& platform) {
  // The extension check comes first, before any path is resolved or stat'ed.
  if (!is_image_path(rel)) return SchemeResponse::refuse(415, format_message("不是图片文件：{}", {rel}));
  auto full = resolve(root, rel);
  if (!full) return SchemeResponse::refuse(403, full.error());
  auto info = shell::fs::stat_path(*full);
  if (!info) return SchemeResponse::refuse(404, format_message("找不到 {}", {rel}));
  if (!info->is_regular) return SchemeResponse::refuse(403, format_message("不是普通文件：{}", {rel}));
  SchemeResponse out;
  out.status = 200;
  out.mime = mime_of(rel);
  // The page puts the version in the address, so an address never changes its
  // picture and may be kept.
  out.headers = {{"ETag", "\"" + image_version(info->size, info->mtime_ms) + "\""},
                 {"Cache-Control", "max-age=31536000"}};
  // SVG is never passed to the thumbnailer and is always sent whole.
  if (thumb > 0 && out.mime != "image/svg+xml") {
    if (auto small = platform.thumbnail(full->string(), thumb)) {
      out.mime = std::move(small->mime);
      out.body = std::move(small->bytes);
      return out;
    }
    // Not scaled (too small already, or no decoder here): the file itself.
  }
  if (auto read = shell::fs::read_file_into(*full, out.body); !read)
    return SchemeResponse::refuse(404, format_message("读不了图片 {}：{}", {rel, read.error()}));
  return out;
}

void OpenWorkspace::set(fs::path root) {
  std::lock_guard lock(mutex_);
  root_ = std::move(root);
}

std::optional<fs::path> OpenWorkspace::root() const {
  std::lock_guard lock(mutex_);
  return root_;
}

// ---- remote pictures ---------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kKeepFor = std::chrono::minutes(10);
constexpr std::size_t kKeptBytes = 48u * 1024u * 1024u;

// "scheme://host[:port]" of an address, for the Referer image hosts expect.
std::string origin_of(const std::string& url) {
  size_t colon = url.find("://");
  if (colon == std::string::npos) return url;
  size_t end = url.find_first_of("/?#", colon + 3);
  return url.substr(0, end);
}

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

struct RemoteImages::Kept {
  struct Entry {
    std::string url;
    SchemeResponse answer;
    Clock::time_point when;
  };
  std::list<Entry> entries;  // oldest first
  std::unordered_map<std::string, std::list<Entry>::iterator> by_url;
  std::size_t bytes = 0;

  // Keeps the byte total, the map and the list in step; every removal goes through here.
  void drop(std::list<Entry>::iterator it) {
    bytes -= it->answer.body.size();
    by_url.erase(it->url);
    entries.erase(it);
  }
};

SchemeResponse RemoteImages::serve(const std::string& url, bool referer) {
  // Kept apart by how they were asked for.
  const std::string key = (referer ? "r:" : "-:") + url;
  {
    std::lock_guard lock(mutex_);
    if (!kept_) kept_ = std::make_shared<Kept>();
    auto hit = kept_->by_url.find(key);
    if (hit != kept_->by_url.end()) {
      // An expired entry is dropped and fetched again. Hits do not move in the list, so entries
      // leave in the order they were added.
      if (Clock::now() - hit->second->when < kKeepFor) {
        SchemeResponse copy = hit->second->answer;
        // Served from memory: the reason was logged when it was fetched.
        copy.why.clear();
        return copy;
      }
      kept_->drop(hit->second);
    }
  }
  // The lock is released for the fetch, so two requests for the same key may both fetch.
  shell::http::Request request;
  request.url = url;
  request.headers = {{"User-Agent", "Mozilla/5.0 (compatible; PellEditor/1.0)"}};
  if (referer) request.headers.emplace_back("Referer", origin_of(url));
  request.timeout_ms = 30000;
  request.max_body_bytes = limit_;
  auto fetched = shell::http::perform(request);
  SchemeResponse out;
  if (!fetched) {
    // The HTTP client ends a transfer at the cap with "回应太大…".
    bool too_large = fetched.error().starts_with("回应太大");
    // limit_ >> 20 gives whole MiB, so the default of 12582912 bytes shows as 12.
    out = too_large
              ? SchemeResponse::refuse(413, format_message("外链图超过 {} MB：{}", {std::to_string(limit_ >> 20), url}))
              : SchemeResponse::refuse(502, fetched.error());
  } else if (fetched->status < 200 || fetched->status > 299) {
    out = SchemeResponse::refuse(
        502, format_message("外链图抓取失败（HTTP {}）：{}", {std::to_string(fetched->status), url}));
  } else {
    // A type such as "Image/PNG; charset=x" becomes "image/png": it is lower-cased, cut at ";" and
    // stripped of trailing spaces. A missing type is empty and is refused.
    std::string type = fetched->headers.count("content-type") ? lower_ascii(fetched->headers["content-type"]) : "";
    type = type.substr(0, type.find(';'));
    while (!type.empty() && type.back() == ' ') type.pop_back();
    if (!type.starts_with("image/")) {
      out = SchemeResponse::refuse(415,
                                   format_message("外链不是图片（{}）：{}", {type.empty() ? "未知类型" : type, url}));
    } else {
      out.status = 200;
      out.mime = type;
      out.body = std::move(fetched->body);
      out.headers = {{"Cache-Control", "max-age=600"}};
    }
  }
  std::lock_guard lock(mutex_);
  // Bodies over a quarter of 48 MiB are not kept, and refusals are kept like pictures. The count
  // check skips a key that another request stored during this fetch, and after adding, the oldest
  // entries are dropped until the total is at most 48 MiB.
  if (out.body.size() <= kKeptBytes / 4 && !kept_->by_url.count(key)) {
    kept_->entries.push_back({key, out, Clock::now()});
    kept_->by_url[key] = std::prev(kept_->entries.end());
    kept_->bytes += out.body.size();
    while (kept_->bytes > kKeptBytes && !kept_->entries.empty()) kept_->drop(kept_->entries.begin());
  }
  return out;
}

shell::CustomScheme image_scheme() {
  // The handler captures this one RemoteImages, so every request shares its cache.
  auto remote = std::make_shared<RemoteImages>();
  return {kImageScheme, [remote](const std::string& uri, shell::Context& ctx) -> SchemeResponse {
            auto address = parse_image_address(uri);
            if (!address) return SchemeResponse::refuse(400, address.error());
            if (address->remote) return remote->serve(address->url, address->referer);
            auto root = ctx.state<OpenWorkspace>().root();
            // Until a root has been set, every workspace address gets 404.
            if (!root) return SchemeResponse::refuse(404, "没有打开的工作区");
            return serve_workspace_image(*root, address->rel, address->thumb, ctx.platform);
          }};
}

}  // namespace tarn_editor_lib::vault
