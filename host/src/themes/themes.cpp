/*
 * Manages the themes folder under the configuration directory. `themes_dir` locates and creates
 * it, and `read_themes` and `delete_theme` scan the *.json entries directly inside it.
 * `start_watch` emits `themes:change` when a theme file changes, keeping the watcher in
 * `ThemeWatch` until `stop` clears it. The commands call `themes_dir` on every request, so a
 * folder removed while running is created again.
 */
#include "themes.hpp"

#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "shell/fs_util.hpp"
#include "shell/json_limits.hpp"
#include "shell/log.hpp"
#include "shell/paths.hpp"
#include "shell/text.hpp"
#include "shell/trash.hpp"
#include "themes/theme_watch.hpp"
#include "vault/text_io.hpp"

namespace tarn_editor_lib::themes {

namespace fs = std::filesystem;
using shell::Json;

shell::Result<fs::path> themes_dir() {
  auto config = shell::paths::config_dir();
  if (!config) return shell::fail(shell::format_message("找不到配置目录：{}", {config.error()}));
  fs::path dir = *config / "themes";
  auto made = shell::paths::ensure_dir(dir);
  if (!made) return shell::fail(shell::format_message("建不了主题目录：{}", {made.error()}));
  return dir;
}

bool is_theme_file_name(const std::string& name) {
  // path("x.json").extension() is ".json"; a bare ".json" has none.
  return fs::path(name).extension().string() == ".json";
}

bool valid_id(const std::string& id) {
  // Limits ids to ASCII, so a 65-character or accented id is refused before any file is read.
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

namespace {

// A theme file's JSON value, or nothing when it cannot be read or parsed.
std::optional<Json> read_json(const fs::path& path) {
  auto text = shell::fs::read_file(path);
  if (!text) return std::nullopt;
  Json value = shell::parse_outside_json<Json>(*text);
  // A discarded value marks a failed parse.
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace

Json read_themes(const fs::path& dir) {
  Json out = Json::array();
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  // A missing or unreadable folder lists as an empty array rather than an error.
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    // An iteration error ends the listing with the themes collected so far.
    if (ec) break;
    const fs::path& path = it->path();
    if (!is_theme_file_name(path.filename().string())) continue;
    auto value = read_json(path);
    // One bad file is skipped with a warning, so it does not hide the others.
    if (!value) {
      shell::log::warn(kLogTarget, "主题文件读不了或不是 JSON：" + path.string());
      continue;
    }
    out.push_back(std::move(*value));
  }
  return out;
}

shell::Result<void> delete_theme(const fs::path& dir, const std::string& id) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return shell::fail(shell::format_message("读不了主题目录：{}", {ec.message()}));
  // Collect first: removing entries while iterating is unspecified.
  std::vector<fs::path> matches;
  for (; it != end; it.increment(ec)) {
    if (ec) return shell::fail(shell::format_message("读不了主题目录：{}", {ec.message()}));
    const fs::path& path = it->path();
    if (!is_theme_file_name(path.filename().string())) continue;
    auto value = read_json(path);
    // Files that are not objects, or have no string "id", are left alone. Every file whose id
    // matches is collected, and no match at all still succeeds.
    if (!value || !value->is_object()) continue;
    auto found = value->find("id");
    if (found == value->end() || !found->is_string() || found->get<std::string>() != id) continue;
    matches.push_back(path);
  }
  // To the trash: a theme may be someone's own work.
  for (const auto& path : matches) {
    // Stops at the first move that fails; files moved before it stay in the trash.
    if (auto trashed = shell::fs::move_to_trash(path); !trashed)
      return shell::fail(shell::format_message("删不掉主题：{}", {trashed.error()}));
  }
  return {};
}

void start_watch(shell::Context& ctx) {
  auto dir = themes_dir();
  if (!dir) return;
  // The sink pointer stays valid only while `ctx.events` lives, which is why `stop` clears the
  // watcher at shutdown.
  shell::EventSink* events = &ctx.events;
  // One change event per batch that touches a theme file.
  auto watcher = shell::watch_folder(*dir, {}, [events](std::vector<shell::WatchEvent> batch) {
    for (const auto& event : batch) {
      if (event.kind == shell::WatchEventKind::Changed && is_theme_file_name(event.path.filename().string())) {
        events->emit(kChangeEvent, Json(nullptr));
        // Returning after the first emit turns a batch of many theme writes into a single event.
        return;
      }
    }
  });
  // Without a watcher the themes can still be read on request, but changes are not announced.
  if (!watcher) {
    shell::log::warn(kLogTarget, "监听不了主题目录：" + watcher.error());
    return;
  }
  shell::log::info(kLogTarget, "themes watch 已挂上 " + dir->string());
  ctx.state<ThemeWatch>().install(std::move(*watcher));
}

void stop(shell::StateRegistry& states) { states.get<ThemeWatch>().clear(); }

void register_commands(shell::CommandTable& table) {
  using namespace shell;
  table.add({"themes_read", Thread::Main, {}, [](const Args&, Context&) -> Result<Json> {
               auto dir = themes_dir();
               // A missing configuration folder lists no themes instead of failing.
               if (!dir) return Json::array();
               return read_themes(*dir);
             }});
  table.add(
      {"themes_guide_write", Thread::Main, {{"text", Kind::String}}, [](const Args& args, Context&) -> Result<Json> {
         auto dir = themes_dir();
         if (!dir) return std::move(dir).take_error();
         fs::path guide = *dir / "GUIDE.md";
         // The guide is replaced atomically, and its folder and file paths go back lossily
         // converted to UTF-8 so the JSON stays valid.
         auto written = shell::fs::write_file_atomic(guide, args.str("text"));
         if (!written) return fail(format_message("写不了主题说明：{}", {written.error()}));
         Json paths = Json::object();
         paths["dir"] = shell::text::utf8_lossy(dir->string());
         paths["guide"] = shell::text::utf8_lossy(guide.string());
         return paths;
       }});
  table.add({"theme_delete", Thread::Main, {{"id", Kind::String}}, [](const Args& args, Context&) -> Result<Json> {
               std::string id = args.str("id");
               // The id is checked before the folder is touched, so a malformed id fails with its
               // own message.
               if (!valid_id(id)) return fail("主题 id 不对：" + id);
               auto dir = themes_dir();
               if (!dir) return std::move(dir).take_error();
               auto done = delete_theme(*dir, id);
               if (!done) return std::move(done).take_error();
               return Json(nullptr);
             }});
}

}  // namespace tarn_editor_lib::themes
