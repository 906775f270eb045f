/*
 * Finds the agent executables and their model lists. resolve tries the explicit setting first,
 * then each login-shell PATH entry, then the common install folders. The login PATH comes from a
 * process-wide cache, filled at start-up by warm_path (the stored file, then a fresh shell answer)
 * or on first need by login_path. The asking mutex lets only one shell query run at a time.
 */
#include "agent/discovery.hpp"

#include <atomic>
#include <mutex>
#include <system_error>

#include "shell/fs_util.hpp"
#include "shell/log.hpp"
#include "shell/paths.hpp"
#include "shell/text.hpp"
#include "vault/prefs.hpp"
#include "vault/text_io.hpp"

namespace tarn_editor_lib::agent {

namespace fs = std::filesystem;
using shell::Json;

namespace {

// The process-wide cache of the login shell's PATH; only forget_path_for_tests empties it.
struct PathCache {
  std::mutex mutex;
  std::optional<std::string> value;
};

PathCache& path_cache() {
  static PathCache cache;
  return cache;
}

// Serialises every question to the login shell. Taken before the cache lock,
// never after it.
std::mutex& asking() {
  static std::mutex mutex;
  return mutex;
}

// Atomic so that set_shell_time_limit can change it while another thread reads it.
std::atomic<long long> g_shell_limit_ms{15000};

std::chrono::milliseconds shell_limit() { return std::chrono::milliseconds(g_shell_limit_ms.load()); }

// Lines split at "\n", a "\r" before it dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // The <= gives text ending in "\n" a final pass, whose empty piece is then skipped. For example,
  // "a\r\nb\n" gives "a", "b", and "a\n\nb" gives "a", "", "b".
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!(last && line.empty())) lines.push_back(line);
    if (last) break;
    start = end + 1;
  }
  return lines;
}

std::optional<Json> read_json_file(const fs::path& path) {
  auto text = shell::fs::read_file(path);
  if (!text) return std::nullopt;
  Json value = Json::parse(*text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string lossy(const std::string& text) { return shell::text::utf8_lossy(text); }

}  // namespace

std::string shell_query(const std::string& shell) {
  // Only a file name of exactly "fish" gets the fish form, which joins the PATH list with ":";
  // every other shell gets the POSIX printf form.
  if (fs::path(shell).filename().string() == "fish") return "string join : $PATH";
  return "printf %s \"$PATH\"";
}

std::string user_shell() {
  const char* shell = std::getenv("SHELL");
  if (!shell || !*shell || !shell::text::is_valid_utf8(shell)) return "/bin/sh";
  return shell;
}

std::optional<std::string> pick_path_line(std::string_view output) {
  std::string text = shell::text::utf8_lossy(output);
  auto lines = split_lines(text);
  // Searching from the end passes over text the login, interactive shell prints before its answer.
  // For example, "Welcome\n/usr/bin:/bin\n" gives "/usr/bin:/bin".
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (it->empty()) continue;
    if (it->find('/') == std::string_view::npos) continue;
    return shell::text::trim_space(*it);
  }
  return std::nullopt;
}

std::optional<std::string> ask_shell(std::chrono::milliseconds limit, const shell::proc::Cancel& cancel) {
  std::string shell = user_shell();
  shell::proc::SpawnSpec spec;
  spec.program = shell;
  // -l and -i make the shell read its login and interactive start-up files; the current
  // environment is passed on and stdin is not piped.
  spec.args = {"-l", "-i", "-c", shell_query(shell)};
  spec.env = shell::proc::current_environment();
  spec.pipe_stdin = false;
  auto out = shell::proc::capture_output(spec, limit, cancel);
  if (!out) {
    shell::log::warn(kLogTarget, "起不来登录 shell：" + shell);
    return std::nullopt;
  }
  return pick_path_line(*out);
}

void set_shell_time_limit(std::chrono::milliseconds limit) { g_shell_limit_ms = limit.count(); }

std::optional<std::string> cached_path() {
  auto& cache = path_cache();
  std::lock_guard lock(cache.mutex);
  return cache.value;
}

void remember_path(const std::string& path) {
  auto& cache = path_cache();
  std::lock_guard lock(cache.mutex);
  cache.value = path;
}

void forget_path_for_tests() {
  auto& cache = path_cache();
  std::lock_guard lock(cache.mutex);
  cache.value.reset();
}

std::optional<std::string> login_path(const shell::proc::Cancel& cancel) {
  // The first read avoids waiting on asking() when a value is cached. The second read, under
  // asking(), catches an answer another thread remembered during the wait. A failed answer is not
  // cached, so the next call asks again.
  if (auto cached = cached_path()) return cached;
  std::lock_guard lock(asking());
  if (auto cached = cached_path()) return cached;
  auto answer = ask_shell(shell_limit(), cancel);
  if (answer) remember_path(*answer);
  return answer;
}

std::optional<fs::path> path_file() {
  auto dir = shell::paths::config_dir();
  if (!dir) return std::nullopt;
  if (!shell::paths::ensure_dir(*dir)) return std::nullopt;
  return *dir / "agent-path";
}

void warm_path(const shell::proc::Cancel& cancel) {
  auto file = path_file();
  // The stored PATH is used only when nothing is cached and it contains a "/", so probes can
  // succeed before the shell answers.
  if (!cached_path() && file) {
    if (auto text = shell::fs::read_file(*file)) {
      std::string stored = shell::text::trim_space(*text);
      if (stored.find('/') != std::string::npos) remember_path(stored);
    }
  }
  // The shell is asked afresh even with a cache, so a changed PATH replaces the stored one; an
  // unchanged answer skips the write.
  std::lock_guard lock(asking());
  auto answer = ask_shell(shell_limit(), cancel);
  if (!answer) return;
  if (cached_path() == answer) return;
  remember_path(*answer);
  // A PATH from this run for the next one's first probe.
  if (file) (void)shell::fs::write_file_atomic(*file, *answer);
}

std::vector<fs::path> common_folders(const std::optional<std::string>& home) {
  // resolve_with returns the first folder holding the executable, so these two system folders come
  // before the per-user folders below.
  std::vector<fs::path> out = {"/opt/homebrew/bin", "/usr/local/bin"};
  if (!home) return out;
  fs::path h(*home);
  for (const char* rel : {".local/bin", ".bun/bin", ".cargo/bin", ".npm-global/bin", ".volta/bin", ".deno/bin",
                          ".local/share/pnpm", ".local/share/fnm/aliases/default/bin"})
    out.push_back(h / rel);
  std::error_code ec;
  // Adds each Node version's bin folder in directory-iteration order, which is unspecified; a
  // missing folder or a read error keeps whatever has been gathered so far.
  fs::directory_iterator it(h / ".nvm/versions/node", ec), end;
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    out.push_back(it->path() / "bin");
  }
  return out;
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::optional<Found> resolve_with(const std::string& kind, const std::optional<std::string>& setting,
                                  const std::optional<std::string>& path, const std::vector<fs::path>& folders) {
  if (setting) {
    std::string trimmed = shell::text::trim_space(*setting);
    if (!trimmed.empty() && is_file(trimmed)) return Found{trimmed, kSourceSetting};
  }
  if (path) {
    std::size_t start = 0;
    // Splits PATH at ":", skipping empty entries. For example, "/usr/bin::/bin" checks
    // /usr/bin/<kind>, then /bin/<kind>.
    while (start <= path->size()) {
      std::size_t end = path->find(':', start);
      if (end == std::string::npos) end = path->size();
      std::string dir = path->substr(start, end - start);
      // An empty entry would mean the current folder; never look there.
      if (!dir.empty()) {
        fs::path candidate = fs::path(dir) / kind;
        if (is_file(candidate)) return Found{lossy(candidate.string()), kSourcePath};
      }
      start = end + 1;
    }
  }
  for (const auto& folder : folders) {
    fs::path candidate = folder / kind;
    if (is_file(candidate)) return Found{lossy(candidate.string()), kSourceCommon};
  }
  return std::nullopt;
}

std::optional<Found> resolve(const std::string& kind, const SettingLookup& settings,
                             const shell::proc::Cancel& cancel) {
  // The "agent.bin.<kind>" setting is read afresh on each call. A valid setting returns before
  // login_path, so the shell is not asked; otherwise resolve_with gets no setting, since this one
  // was already checked.
  std::optional<std::string> setting = settings ? settings("agent.bin." + kind) : std::nullopt;
  if (setting) {
    std::string trimmed = shell::text::trim_space(*setting);
    if (!trimmed.empty() && is_file(trimmed)) return Found{trimmed, kSourceSetting};
  }
  return resolve_with(kind, std::nullopt, login_path(cancel), common_folders(shell::proc::home_dir()));
}

Json probe(const SettingLookup& settings, const shell::proc::Cancel& cancel) {
  Json rows = Json::array();
  for (const char* kind : kKinds) {
    auto found = resolve(kind, settings, cancel);
    Json row = Json::object();
    row["kind"] = kind;
    row["bin"] = found ? Json(found->bin) : Json(nullptr);
    row["source"] = found ? found->source : std::string();
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<std::string> toml_top_key(std::string_view text, std::string_view key) {
  for (std::string_view raw : split_lines(text)) {
    std::string line = shell::text::trim_space(raw);
    // Only keys before the first table header are top-level, so a header ends the search.
    if (!line.empty() && line.front() == '[') return std::nullopt;
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (shell::text::trim_space(std::string_view(line).substr(0, eq)) != key) continue;
    std::string value = shell::text::trim_space(std::string_view(line).substr(eq + 1));
    // Reads only a double-quoted value, taken up to the next quote, or to the line's end when
    // there is none. For example, model = "o3" # x gives "o3".
    if (value.empty() || value.front() != '"') return std::nullopt;
    std::size_t close = value.find('"', 1);
    return value.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  return std::nullopt;
}

Json models(const std::string& kind, const std::optional<std::string>& home) {
  Json out = Json::object();
  out["models"] = Json::array();
  out["current"] = nullptr;
  // Claude gets a fixed list, and its current model is the string "model" from
  // ~/.claude/settings.json, else null.
  if (kind == "claude") {
    for (auto [id, label] : {std::pair{"opus", "Opus"}, {"sonnet", "Sonnet"}, {"haiku", "Haiku"}, {"fable", "Fable"}})
      out["models"].push_back(Json::object({{"id", id}, {"label", label}}));
    if (!home) return out;
    auto settings = read_json_file(fs::path(*home) / ".claude/settings.json");
    if (settings && settings->is_object()) {
      auto it = settings->find("model");
      if (it != settings->end() && it->is_string()) out["current"] = *it;
    }
    return out;
  }
  // Any other kind is read as codex; without a home folder the list stays empty.
  if (!home) return out;
  fs::path codex_home = fs::path(*home) / ".codex";
  std::string config;
  if (auto text = shell::fs::read_file(codex_home / "config.toml")) config = shell::text::utf8_lossy(*text);
  fs::path catalog = codex_home / "models_cache.json";
  // The model_catalog_json file, with a relative path taken under ~/.codex, replaces
  // models_cache.json only when it exists.
  if (auto named = toml_top_key(config, "model_catalog_json")) {
    fs::path p(*named);
    if (p.is_relative()) p = codex_home / p;
    std::error_code ec;
    if (fs::exists(p, ec)) catalog = p;
  }
  if (auto doc = read_json_file(catalog); doc && doc->is_object()) {
    auto list = doc->find("models");
    if (list != doc->end() && list->is_array()) {
      for (const auto& item : *list) {
        if (!item.is_object()) continue;
        auto slug = item.find("slug");
        if (slug == item.end() || !slug->is_string()) continue;
        auto name = item.find("display_name");
        // An entry without a string slug is skipped, and the label falls back to the slug.
        Json label = (name != item.end() && name->is_string()) ? *name : *slug;
        out["models"].push_back(Json::object({{"id", *slug}, {"label", label}}));
      }
    }
  }
  if (auto current = toml_top_key(config, "model")) out["current"] = *current;
  return out;
}

}  // namespace tarn_editor_lib::agent
