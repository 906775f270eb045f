/*
 * Keeps the panel's sessions for each workspace in one JSON object file in the configuration
 * folder; the file is read whole and rewritten whole. read_map returns an empty object on any
 * failure. Because of that, sessions_read answers null and sessions_write starts from an empty map
 * instead of failing. A write reads the map, replaces one key, then writes the file atomically.
 */
#include "agent/sessions.hpp"

#include "shell/fs_util.hpp"
#include "shell/paths.hpp"

namespace tarn_editor_lib::agent {

namespace fs = std::filesystem;
using shell::fail;
using shell::format_message;
using shell::Json;
using shell::Result;
// The file keeps members sorted at every depth.
using Sorted = nlohmann::json;

namespace {

constexpr const char* kFileName = "agent-sessions.json";

// A missing config folder, an unreadable file, invalid JSON or a top level that is not an object
// all give an empty map. With exceptions off, parse marks bad input as discarded instead of
// throwing.
Sorted read_map() {
  auto dir = shell::paths::config_dir();
  if (!dir) return Sorted::object();
  auto text = shell::fs::read_file(*dir / kFileName);
  if (!text) return Sorted::object();
  Sorted map = Sorted::parse(*text, nullptr, false);
  if (map.is_discarded() || !map.is_object()) return Sorted::object();
  return map;
}

}  // namespace

Json sessions_read(const std::string& dir) {
  Sorted map = read_map();
  auto it = map.find(dir);
  if (it == map.end()) return nullptr;
  // Re-parsing keeps the file's (sorted) member order in the answer.
  return Json::parse(it->dump());
}

Result<void> sessions_write(const std::string& dir, const Json& sessions) {
  Sorted map = read_map();
  // The replace handler turns invalid UTF-8 into replacement characters, so the dump cannot throw
  // and the result is re-parsed into the sorted type.
  map[dir] = Sorted::parse(sessions.dump(-1, ' ', false, Json::error_handler_t::replace));
  std::string text = map.dump(2, ' ', false, Sorted::error_handler_t::replace);
  auto config = shell::paths::config_dir();
  if (!config) return fail(format_message("找不到配置目录：{}", {config.error()}));
  // Creates the folder before the first write.
  if (auto made = shell::paths::ensure_dir(*config); !made) return std::move(made).take_error();
  auto written = shell::fs::write_file_atomic(*config / kFileName, text);
  if (!written) return fail(format_message("存不了会话记录：{}", {written.error()}));
  return {};
}

}  // namespace tarn_editor_lib::agent
