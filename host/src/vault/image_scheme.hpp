#pragma once
// Workspace images by address: "pell-img://ws/<path>?v=<version>" serves a
// file of the open workspace, "&w=<px>" a thumbnail of it, and
// "pell-img://remote/?u=<address>" a remote picture fetched by the host with
// a size cap ("&r=0": without a Referer, as WeChat's own image hosts want). Only image files inside the workspace are
// served, through the same path rules as every workspace command.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/platform.hpp"
#include "shell/result.hpp"
#include "shell/scheme.hpp"

namespace tarn_editor_lib::vault {

inline constexpr const char* kImageScheme = "pell-img";
// Remote pictures larger than this are not fetched whole (the web import's cap).
inline constexpr std::size_t kRemoteImageLimit = 12u * 1024u * 1024u;
inline constexpr int kMaxThumbEdge = 1024;

struct ImageAddress {
  bool remote = false;
  std::string rel;      // workspace-relative path, decoded
  std::string url;      // the remote address
  bool referer = true;  // remote: send the address's origin as Referer ("r=0": none)
  int thumb = 0;        // longest edge of a thumbnail; 0 for the file itself
};

// Refuses anything but the two forms above: unknown hosts, broken percent
// escapes, absolute paths, empty, "." or ".." segments, NUL, back-slashes.
shell::Result<ImageAddress> parse_image_address(std::string_view uri);

// "<size>-<modification ms>", the version the page puts in an address and the
// entity tag the host answers with.
std::string image_version(std::uint64_t size, std::int64_t mtime_ms);

// One workspace file as the scheme answers it.
shell::SchemeResponse serve_workspace_image(const std::filesystem::path& root, const std::string& rel, int thumb,
                                            shell::Platform& platform);

// The workspace the window has open (the last vault_open); its images are
// the only ones served.
class OpenWorkspace {
 public:
  void set(std::filesystem::path root);
  std::optional<std::filesystem::path> root() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> root_;
};

// Remote pictures fetched for the preview: capped, and kept for a while so a
// re-drawn preview does not fetch them again (failures too).
class RemoteImages {
 public:
  explicit RemoteImages(std::size_t limit = kRemoteImageLimit) : limit_(limit) {}
  shell::SchemeResponse serve(const std::string& url, bool referer = true);

 private:
  struct Kept;
  std::size_t limit_;
  std::mutex mutex_;
  std::shared_ptr<Kept> kept_;
};

// The scheme as the window registers it.
shell::CustomScheme image_scheme();

}  // namespace tarn_editor_lib::vault
