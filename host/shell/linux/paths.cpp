/*
 * Resolves the per-user config, data and cache folders by the XDG rules, each ending in
 * kIdentifier, and also finds the running executable and creates folders.
 */
#include "../paths.hpp"

#include <cstdlib>
#include <system_error>

namespace shell::paths {
namespace {

Result<std::filesystem::path> xdg(const char* var, const char* fallback) {
  const char* value = std::getenv(var);
  // Only an absolute XDG value counts. For example, XDG_CONFIG_HOME=/x gives /x/kIdentifier, while
  // an unset or relative value falls back to $HOME/.config/kIdentifier.
  if (value && *value == '/') return std::filesystem::path(value) / kIdentifier;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return fail("没有设置 HOME 环境变量");
  return std::filesystem::path(home) / fallback / kIdentifier;
}

}  // namespace

Result<std::filesystem::path> config_dir() { return xdg("XDG_CONFIG_HOME", ".config"); }
Result<std::filesystem::path> data_dir() { return xdg("XDG_DATA_HOME", ".local/share"); }
Result<std::filesystem::path> cache_dir() { return xdg("XDG_CACHE_HOME", ".cache"); }

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe;
}

Result<void> ensure_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  // create_directories succeeds when the folder already exists, and the error-code form reports
  // failures instead of throwing.
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace shell::paths
