/*
 * Watches the open workspace folder recursively and turns file-system changes into events carrying
 * workspace-relative paths with forward slashes. vault_watch builds a watcher under
 * WatchState::installing and installs it into the slot. stop takes the same lock, sets stopped and
 * clears the slot, so nothing is installed once stop has run. Event paths are matched against the
 * canonical root first and the path as given second. Paths with any ignored component are dropped
 * before emitting.
 */
#include "watcher.hpp"

#include <utility>

#include "paths_rules.hpp"
#include "shell/file_watcher.hpp"
#include "shell/log.hpp"
#include "shell/text.hpp"
#include "text_io.hpp"
#include "vault.hpp"
#include "watch_state.hpp"

namespace tarn_editor_lib::vault {

namespace fs = std::filesystem;
using shell::fail;
using shell::format_message;
using shell::Result;

namespace {

// Skips one path component per root component, stopping at the empty one a trailing separator
// leaves. For example, root /w/notes/ and path /w/notes/a/b.md give a/b.md.
std::optional<fs::path> strip_prefix(const fs::path& path, const fs::path& root) {
  if (root.empty() || !path_within(path, root)) return std::nullopt;
  fs::path rest;
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r) {
    if (r->empty()) break;
    ++p;
  }
  // Empty components in the remainder are left out.
  for (; p != path.end(); ++p)
    if (!p->empty()) rest /= *p;
  return rest;
}

bool has_ignored_segment(std::string_view rel) {
  size_t start = 0;
  while (start <= rel.size()) {
    size_t slash = rel.find('/', start);
    if (slash == std::string_view::npos) slash = rel.size();
    // Every segment is checked, so a change anywhere below an ignored folder such as node_modules
    // is dropped too.
    if (is_ignored_name(rel.substr(start, slash - start))) return true;
    start = slash + 1;
  }
  return false;
}

}  // namespace

std::optional<std::string> relative_to_root(const fs::path& path, const fs::path& canonical_root,
                                            const fs::path& root) {
  auto rest = strip_prefix(path, canonical_root);
  // The path as given is the fallback when the event path does not start with the canonical root.
  if (!rest) rest = strip_prefix(path, root);
  if (!rest) return std::nullopt;
  // Bytes that are not UTF-8 are converted lossily instead of dropping the event. Backslashes
  // become slashes so paths match the tree's form.
  std::string text = shell::text::utf8_lossy(rest->native());
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

std::vector<std::string> change_payload(const std::vector<fs::path>& paths, const fs::path& canonical_root,
                                        const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& path : paths) {
    auto rel = relative_to_root(path, canonical_root, root);
    if (!rel || has_ignored_segment(*rel)) continue;
    out.push_back(std::move(*rel));
  }
  return out;
}

Result<void> vault_watch(const std::string& dir, WatchState& state, shell::EventSink& events) {
  // Held for the whole call, so a stop arriving meanwhile waits, then clears the watcher installed
  // here.
  std::lock_guard installing(state.installing);
  if (state.stopped) return fail("应用正在退出");
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return fail("工作区目录不存在");
  fs::path root(dir);
  fs::path canonical = fs::canonical(root, ec);
  // If the root cannot be canonicalised, the path as given is watched.
  if (ec) canonical = root;
  shell::WatchOptions options;
  options.depth = shell::WatchDepth::Recursive;
  options.skip = [](std::string_view name) { return is_ignored_name(name); };
  auto watcher =
      shell::watch_folder(canonical, options, [&events, root, canonical, dir](std::vector<shell::WatchEvent> batch) {
        std::vector<fs::path> changed;
        bool gone = false;
        for (auto& event : batch) {
          if (event.kind == shell::WatchEventKind::RootGone)
            gone = true;
          else
            changed.push_back(std::move(event.path));
        }
        auto paths = change_payload(changed, canonical, root);
        // A batch of only ignored paths emits no change event. A root-gone event is still sent,
        // after any changes.
        if (!paths.empty()) {
          shell::Json payload = shell::Json::array();
          for (auto& p : paths) payload.push_back(std::move(p));
          events.emit(kChangeEvent, payload);
        }
        if (gone) {
          shell::log::info(kLogTarget, format_message("工作区不见了：{}", {dir}));
          events.emit(kGoneEvent, shell::Json(dir));
        }
      });
  if (!watcher) {
    if (watcher.error() == shell::kWatchLimitReached) return fail(kWatchLimitMessage);
    return fail(format_message("监听不了工作区：{}", {watcher.error()}));
  }
  shell::log::info(kLogTarget, format_message("vault_watch 已挂上 {}", {dir}));
  // Installing replaces whatever watcher the slot held before.
  state.install(std::move(*watcher));
  return {};
}

void stop(shell::StateRegistry& states) {
  auto& watch = states.get<WatchState>();
  // Waits for an installation on the worker pool to finish.
  std::lock_guard installing(watch.installing);
  // Set before clearing, so any later vault_watch fails with the quitting message.
  watch.stopped = true;
  watch.clear();
}

}  // namespace tarn_editor_lib::vault
