/*
 * Keeps two files in the application configuration folder: vault.txt, holding the last opened
 * workspace path, and prefs.json, one JSON object with a member per workspace path. Each
 * preference write reads the whole map, replaces one member and rewrites the whole file
 * atomically. workspace_prefs also moves a .tarn.json found in the workspace into prefs.json and
 * removes the file. The file side uses nlohmann::json, whose objects keep members sorted, while
 * callers get shell::Json in insertion order; convert copies between the two.
 */
#include "prefs.hpp"

#include <system_error>

#include "paths_rules.hpp"
#include "shell/fs_util.hpp"
#include "shell/json_limits.hpp"
#include "shell/log.hpp"
#include "shell/paths.hpp"
#include "shell/text.hpp"
#include "text_io.hpp"

namespace tarn_editor_lib::vault {

namespace fs = std::filesystem;
using shell::fail;
using shell::format_message;
using shell::Json;
using shell::Result;

namespace {

// Creates the configuration folder on every call, so a caller can write to the returned path at
// once.
Result<fs::path> config_file(const char* name) {
  auto dir = shell::paths::config_dir();
  if (!dir) return fail(format_message("找不到配置目录：{}", {dir.error()}));
  if (auto made = shell::paths::ensure_dir(*dir); !made) return std::move(made).take_error();
  return *dir / name;
}

}  // namespace

Result<fs::path> pointer_file() { return config_file("vault.txt"); }
Result<fs::path> prefs_path() { return config_file("prefs.json"); }

std::optional<std::string> vault_recall() {
  shell::log::info(kLogTarget, "vault_recall");
  auto path = pointer_file();
  if (!path) return std::nullopt;
  auto text = shell::fs::read_file(*path);
  if (!text || !shell::text::is_valid_utf8(*text)) return std::nullopt;
  // The path exactly as remembered first: a folder's name may end in a space.
  // A file edited by hand may have gained a line end or spaces around it.
  std::string line = *text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // Three candidates are tried in order: the raw text, the text without trailing CR/LF, and the
  // trim_space result. For "/home/u/notes \n", the raw form fails, then "/home/u/notes " is tried
  // before "/home/u/notes".
  for (const std::string& dir : {*text, line, shell::text::trim_space(*text)}) {
    std::error_code ec;
    // An error from is_directory only means this candidate is not used.
    if (!dir.empty() && fs::is_directory(dir, ec)) return dir;
  }
  return std::nullopt;
}

Result<void> vault_remember(const std::string& dir) {
  shell::log::info(kLogTarget, format_message("vault_remember {}", {dir}));
  auto path = pointer_file();
  if (!path) return std::move(path).take_error();
  // Every start remembers the workspace it opened: only a change is written
  // (the write is synced, which can take a good part of a second on a busy disk).
  if (auto kept = shell::fs::read_file(*path); kept && *kept == dir) return {};
  auto written = shell::fs::write_file_atomic(*path, dir, {.clean_legacy = true});
  if (!written) return fail(format_message("记不住工作区位置：{}", {written.error()}));
  return {};
}

PrefsMap read_prefs_map() {
  PrefsMap map;
  auto path = prefs_path();
  if (!path) return map;
  auto text = shell::fs::read_file(*path);
  if (!text) return map;
  // A parse result that is not an object, including a failed parse or a top-level array, leaves
  // the map empty, the same as a missing file.
  auto parsed = shell::parse_outside_json<nlohmann::json>(*text);
  if (!parsed.is_object()) return map;
  for (auto& [key, value] : parsed.items()) map.emplace(key, std::move(value));
  return map;
}

Result<void> write_prefs_map(const PrefsMap& map) {
  nlohmann::json doc(map);
  // Indented by two spaces, and invalid UTF-8 in strings is replaced instead of throwing, so
  // dumping does not fail on bad bytes. Members come out sorted because both std::map and
  // nlohmann::json objects are ordered by key.
  std::string text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  auto path = prefs_path();
  if (!path) return std::move(path).take_error();
  auto written = shell::fs::write_file_atomic(*path, text, {.clean_legacy = true});
  if (!written) return fail(format_message("存不了偏好：{}", {written.error()}));
  return {};
}

namespace {

// Answers keep insertion order, the file wants sorted members all the way
// down; the two JSON types differ only in their object map.
template <class To, class From>
To convert(const From& value) {
  // Walks objects and arrays recursively, while scalars keep their exact kind: an unsigned integer
  // stays unsigned and a float stays a float.
  switch (value.type()) {
    case From::value_t::object: {
      To out = To::object();
      for (const auto& [key, member] : value.items()) out[key] = convert<To>(member);
      return out;
    }
    case From::value_t::array: {
      To out = To::array();
      for (const auto& item : value) out.push_back(convert<To>(item));
      return out;
    }
    case From::value_t::string: return value.template get_ref<const typename From::string_t&>();
    case From::value_t::boolean: return value.template get<bool>();
    case From::value_t::number_integer: return value.template get<std::int64_t>();
    case From::value_t::number_unsigned: return value.template get<std::uint64_t>();
    case From::value_t::number_float: return value.template get<double>();
    // Null, discarded and binary values all become null.
    default: return nullptr;
  }
}

nlohmann::json to_sorted(const Json& value) { return convert<nlohmann::json>(value); }
Json to_ordered(const nlohmann::json& value) { return convert<Json>(value); }

}  // namespace

// Only this workspace's member is replaced, and other workspaces' entries are written back as they
// were read.
Result<void> prefs_write(const std::string& dir, const Json& prefs) {
  PrefsMap map = read_prefs_map();
  map[dir] = to_sorted(prefs);
  return write_prefs_map(map);
}

Json workspace_prefs(const std::string& dir) {
  PrefsMap map = read_prefs_map();
  fs::path marker = fs::path(dir) / ".tarn.json";
  std::optional<nlohmann::json> marker_value;
  std::error_code ec;
  if (fs::is_regular_file(marker, ec)) {
    if (auto text = shell::fs::read_file(marker)) {
      auto parsed = shell::parse_outside_json<nlohmann::json>(*text);
      if (!parsed.is_discarded()) marker_value = std::move(parsed);
    }
    // The marker is removed whether or not it could be read or parsed.
    if (fs::remove(marker, ec) && !ec)
      shell::log::info(kLogTarget, format_message("已把 {} 移出工作区", {marker.string()}));
    else
      shell::log::warn(kLogTarget, format_message("删不掉 {}：{}", {marker.string(), ec.message()}));
  }
  // An entry already in prefs.json takes precedence, and the marker's content is then dropped.
  if (auto it = map.find(dir); it != map.end()) return to_ordered(it->second);
  // With no entry and no usable marker, the answer is JSON null.
  if (!marker_value || marker_value->is_null()) return nullptr;
  // The migrated value is saved. The result of that save is ignored, and the marker's value is
  // returned either way.
  map[dir] = *marker_value;
  (void)write_prefs_map(map);
  return to_ordered(*marker_value);
}

}  // namespace tarn_editor_lib::vault
