#pragma once
// Recursive workspace watcher on inotify, reporting workspace-relative paths.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "shell/bridge.hpp"
#include "shell/result.hpp"

namespace tarn_editor_lib::vault {

inline constexpr const char* kWatchLimitMessage =
    "监听不了工作区：系统的文件监听配额用完了（Linux 的 inotify 上限，内核报的是「设备没空间」，跟磁盘无关）。放开它：sudo sysctl "
    "-w fs.inotify.max_user_watches=524288。在那之前编辑器照常用，只是别人（比如 agent）在外面改了文件不会自动刷新。";

// Relative, "/"-separated, U+FFFD for invalid UTF-8; nullopt when the path is
// under neither root form.
std::optional<std::string> relative_to_root(const std::filesystem::path& path, const std::filesystem::path& canonical_root,
                                            const std::filesystem::path& root);
// Turns one batch of changed absolute paths into the event payload (ignored
// names dropped).
std::vector<std::string> change_payload(const std::vector<std::filesystem::path>& paths,
                                        const std::filesystem::path& canonical_root, const std::filesystem::path& root);

struct WatchState;

class Watcher {
  struct Key {};

 public:
  using Callback = std::function<void(std::vector<std::string>)>;

  // Watches `root` and every folder below it; `callback` runs on the
  // watcher's thread with each non-empty batch.
  static shell::Result<std::unique_ptr<Watcher>> start(const std::filesystem::path& root,
                                                       const std::filesystem::path& canonical_root, Callback callback);
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  explicit Watcher(Key) {}

 private:
  // Adds watches for `dir` and the folders below it; `found` collects what is
  // inside (so files created before the watch took hold are still reported).
  shell::Result<void> add_tree(const std::filesystem::path& dir, bool is_root, std::vector<std::filesystem::path>* found);
  void run();
  void handle_batch(const char* data, size_t len);

  int inotify_fd_ = -1;
  int wake_fd_ = -1;
  std::filesystem::path root_;
  std::filesystem::path canonical_root_;
  Callback callback_;
  std::unordered_map<int, std::filesystem::path> dirs_;  // only touched by start() and then the thread
  std::thread thread_;
};

// Installs a watcher for `dir`, emitting "vault:change" through `events`; on
// failure the previous watcher stays.
shell::Result<void> vault_watch(const std::string& dir, WatchState& state, shell::EventSink& events);

}  // namespace tarn_editor_lib::vault
