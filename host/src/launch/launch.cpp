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

bool draft_extension(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".md" || ext == ".markdown" || ext == ".txt";
}

}  // namespace

shell::Result<Target> target_of(const std::string& arg) {
  std::string path = arg;
  // File managers may hand over a file:// address.
  if (path.rfind("file://", 0) == 0) path = path.substr(7);
  std::error_code ec;
  fs::path full = fs::canonical(fs::absolute(path, ec), ec);
  if (ec) return fail(format_message("打不开 {}：{}", {arg, ec.message()}));
  if (fs::is_directory(full, ec)) return Target{full.string(), std::nullopt};
  if (!fs::is_regular_file(full, ec) || !draft_extension(full))
    return fail(format_message("打不开 {}：只能打开 Markdown 草稿或文件夹", {arg}));
  return Target{full.parent_path().string(), full.filename().string()};
}

shell::Result<void> open_path(const std::string& arg) {
  auto target = target_of(arg);
  if (!target) return std::move(target).take_error();
  if (auto remembered = vault::vault_remember(target->dir); !remembered) return remembered;
  if (!target->draft_id) return {};
  vault::PrefsMap map = vault::read_prefs_map();
  nlohmann::json& prefs = map[target->dir];
  if (!prefs.is_object()) prefs = nlohmann::json::object();
  prefs["activeId"] = *target->draft_id;
  return vault::write_prefs_map(map);
}

std::optional<std::string> path_argument(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") return i + 1 < argc ? std::optional<std::string>(argv[i + 1]) : std::nullopt;
    if (!a.empty() && a[0] != '-') return a;
  }
  return std::nullopt;
}

}  // namespace tarn_editor_lib::launch
