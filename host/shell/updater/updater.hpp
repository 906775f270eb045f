#pragma once
// The updater service: reads the release feed, compares versions, downloads the
// package with progress, checks its minisign signature and, when the app runs
// from an AppImage, puts the new file in place of the old one.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "../json.hpp"
#include "../result.hpp"

namespace shell {
class CommandTable;
}

namespace shell::updater {

struct UpdaterConfig {
  std::string endpoint;         // the feed's latest.json
  std::string public_key;       // minisign public key (Base64 of the key file)
  std::string current_version;  // the running app's version
  std::string target;           // platform key, e.g. "linux-x86_64"
  long timeout_ms = 30000;      // feed request
};

// "linux-x86_64" style key of the machine the app was built for.
std::string default_target();

struct Release {
  std::string version;
  std::string notes;
  std::optional<std::string> date;
  std::string url;
  std::string signature;
  Json raw;
};

// Reads a feed document: the package for `target` under `platforms`, else the
// top-level `url` and `signature`.
Result<Release> parse_feed(const std::string& body, const std::string& target);

// Fetches the feed; nullopt when its version is not newer than the running one.
// Also removes packages that earlier downloads left beside the AppImage.
// Setting `cancel` ends the request within about a tenth of a second.
Result<std::optional<Release>> check(const UpdaterConfig& config, const std::atomic<bool>* cancel = nullptr);

// One progress event as the page's channel receives it:
// {event:"Started",data:{contentLength}}, {event:"Progress",data:{chunkLength}},
// {event:"Finished"}.
using ProgressFn = std::function<void(const Json&)>;

// The AppImage this process runs from, or empty (see process::running_appimage).
std::string appimage_path();

// Downloads, verifies and installs over `appimage` (new file beside it with the
// old file's permission bits, renamed over it). Any failure or a cancel leaves
// the old file as it was and removes the new one.
Result<void> download_and_install(const UpdaterConfig& config, const Release& release, const std::string& appimage,
                                  const ProgressFn& on_event, const std::atomic<bool>* cancel = nullptr);

// Registers "plugin:updater|check" and "plugin:updater|download_and_install"
// (both on the worker pool). Progress goes out as the host event
// "updater:progress" with the caller's `channel`.
void register_service(CommandTable& table, UpdaterConfig config);

}  // namespace shell::updater
