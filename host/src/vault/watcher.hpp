#pragma once
// The workspace watcher: the shell's recursive FileWatcher, reporting
// workspace-relative paths.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/bridge.hpp"
#include "shell/result.hpp"

namespace tarn_editor_lib::vault {

inline constexpr const char* kWatchLimitMessage =
    "监听不了工作区：系统的文件监听配额用完了（Linux 的 inotify "
    "上限，内核报的是「设备没空间」，跟磁盘无关）。放开它：sudo sysctl "
    "-w fs.inotify.max_user_watches=524288。在那之前编辑器照常用，只是别人（比如 agent）在外面改了文件不会自动刷新。";

// Relative, "/"-separated, U+FFFD for invalid UTF-8; nullopt when the path is
// under neither root form.
std::optional<std::string> relative_to_root(const std::filesystem::path& path,
                                            const std::filesystem::path& canonical_root,
                                            const std::filesystem::path& root);
// Turns one batch of changed absolute paths into the event payload (ignored
// names dropped).
std::vector<std::string> change_payload(const std::vector<std::filesystem::path>& paths,
                                        const std::filesystem::path& canonical_root, const std::filesystem::path& root);

struct WatchState;

inline constexpr const char* kChangeEvent = "vault:change";
// Sent once, with the folder as given, when the workspace folder is deleted or
// moved away; the watcher reports nothing after it.
inline constexpr const char* kGoneEvent = "vault:gone";

// Installs a watcher for `dir`, emitting kChangeEvent and kGoneEvent through `events`; on
// failure the previous watcher stays.
shell::Result<void> vault_watch(const std::string& dir, WatchState& state, shell::EventSink& events);

}  // namespace tarn_editor_lib::vault
