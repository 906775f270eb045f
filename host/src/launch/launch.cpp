#include "launch.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "vault/prefs.hpp"

namespace tarn_editor_lib::launch {
namespace fs = std::filesystem;
using shell::fail;
using shell::format_message;

namespace {

// Set only by `open_path`, for a draft outside the remembered workspace; nothing here clears it.
std::optional<Target> g_session;

bool draft_extension(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  // The extension is lower-cased first, so "NOTES.MD" counts as a draft.
  return ext == ".md" || ext == ".markdown" || ext == ".txt";
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The path of a file:// address (a local one: no host, or "localhost"), with
// its %XX escapes decoded; nothing for a malformed one.
std::optional<std::string> file_url_path(const std::string& url) {
  std::string rest = url.substr(7);
  // Erases nine characters and keeps the slash after "localhost", so "localhost/x" becomes "/x".
  // Any other host leaves no leading slash and is refused below.
  if (rest.rfind("localhost/", 0) == 0) rest.erase(0, 9);
  if (rest.empty() || rest[0] != '/') return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      out.push_back(rest[i]);
      continue;
    }
    // Both digits must lie inside the string: a trailing "%4" fails, while "%41" gives 4*16+1 =
    // 65.
    int hi = i + 2 < rest.size() ? hex_value(rest[i + 1]) : -1;
    int lo = i + 2 < rest.size() ? hex_value(rest[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    char c = static_cast<char>(hi * 16 + lo);
    // A decoded NUL is refused, since a path cannot hold it.
    if (c == '\0') return std::nullopt;
    out.push_back(c);
    i += 2;
  }
  return out;
}

// `file` relative to the remembered workspace when it lies inside it.
std::optional<Target> inside_remembered(const fs::path& file) {
  auto remembered = vault::vault_recall();
  if (!remembered) return std::nullopt;
  std::error_code ec;
  fs::path root = fs::canonical(*remembered, ec);
  if (ec) return std::nullopt;
  fs::path rel = file.lexically_relative(root);
  // An empty result, or one whose first component is "..", means the file is not below the
  // canonical root.
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  return Target{*remembered, rel.generic_string()};
}

}  // namespace

shell::Result<Target> target_of(const std::string& arg) {
  std::string path = arg;
  // File managers may hand over a file:// address.
  if (path.rfind("file://", 0) == 0) {
    auto decoded = file_url_path(path);
    if (!decoded) return fail(format_message("打不开 {}：不是本机文件的地址", {arg}));
    path = *decoded;
  }
  std::error_code ec;
  fs::path full = fs::canonical(fs::absolute(path, ec), ec);
  if (ec) return fail(format_message("打不开 {}：{}", {arg, ec.message()}));
  // A folder yields a target with no draft.
  if (fs::is_directory(full, ec)) return Target{full.string(), std::nullopt};
  if (!fs::is_regular_file(full, ec) || !draft_extension(full))
    return fail(format_message("打不开 {}：只能打开 Markdown 草稿或文件夹", {arg}));
  // A draft yields its canonical parent folder plus its bare file name.
  return Target{full.parent_path().string(), full.filename().string()};
}

shell::Result<void> open_path(const std::string& arg) {
  auto target = target_of(arg);
  if (!target) return std::move(target).take_error();
  // A folder is only remembered; no preferences are written.
  if (!target->draft_id) return vault::vault_remember(target->dir);
  // Inside the remembered workspace, the target switches to that workspace with a relative id, and
  // no session target is set.
  if (auto within = inside_remembered(fs::path(target->dir) / *target->draft_id))
    *target = std::move(*within);
  else
    g_session = *target;
  vault::PrefsMap map = vault::read_prefs_map();
  // `operator[]` creates a missing entry, and a non-object entry is replaced before `activeId` is
  // set on it.
  nlohmann::json& prefs = map[target->dir];
  if (!prefs.is_object()) prefs = nlohmann::json::object();
  prefs["activeId"] = *target->draft_id;
  return vault::write_prefs_map(map);
}

std::optional<Target> session_target() { return g_session; }

Target workspace_of(const std::filesystem::path& file) {
  if (auto within = inside_remembered(file)) return *within;
  return Target{file.parent_path().string(), file.filename().string()};
}

std::optional<std::string> path_argument(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // After "--" the next argument is the path even if it starts with "-"; anything after it is
    // ignored.
    if (a == "--") return i + 1 < argc ? std::optional<std::string>(argv[i + 1]) : std::nullopt;
    if (!a.empty() && a[0] != '-') return a;
  }
  return std::nullopt;
}

void register_commands(shell::CommandTable& table) {
  using namespace shell;
  table.add({"launch_target", Thread::Main, {}, [](const Args&, Context&) -> Result<Json> {
               auto target = session_target();
               // Answers null when this session has no target of its own.
               if (!target) return Json(nullptr);
               Json out = Json::object();
               out["dir"] = target->dir;
               out["draftId"] = target->draft_id ? Json(*target->draft_id) : Json(nullptr);
               return out;
             }});
}

}  // namespace tarn_editor_lib::launch
