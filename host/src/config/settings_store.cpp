/*
 * Keeps settings as a flat string-to-string map. Keys in kSecretKeys live in the SecretStore, all
 * others in settings.json under the config folder. load merges the file with the secrets, write
 * and remove send each key to its own store and rewrite the file, and register_commands exposes
 * these together with an atomic file save.
 */
#include "settings_store.hpp"

#include <nlohmann/json.hpp>

#include "shell/fs_util.hpp"
#include "shell/json_limits.hpp"
#include "shell/log.hpp"
#include "shell/paths.hpp"
#include "shell/uploads.hpp"

namespace tarn_editor_lib::config {

using shell::fail;
using shell::format_message;
using shell::Result;

namespace {
constexpr const char* kLog = "tarn_editor_lib::config";
// Settings under these keys go to the secret store, never to settings.json.
const char* const kSecretKeys[] = {"wechat", "wechat-token", "reader-key"};
}  // namespace

bool is_secret_key(const std::string& key) {
  for (const char* k : kSecretKeys)
    if (key == k) return true;
  return false;
}

SettingsStore::SettingsStore(shell::SecretStore& secrets, std::function<Result<std::filesystem::path>()> config_dir)
    : secrets_(secrets), config_dir_(std::move(config_dir)) {}

// Creates the config folder on each call, so writes work even on first use.
Result<std::filesystem::path> SettingsStore::settings_path() const {
  auto dir = config_dir_();
  if (!dir) return fail(format_message("找不到配置目录：{}", {dir.error()}));
  if (auto made = shell::paths::ensure_dir(*dir); !made) return std::move(made).take_error();
  return *dir / "settings.json";
}

// Any failure, whether no folder, no file, bad JSON or a non-object, yields empty settings rather
// than an error.
Settings SettingsStore::read_file() const {
  Settings out;
  auto path = settings_path();
  if (!path) return out;
  auto text = shell::fs::read_file(*path);
  if (!text) return out;
  auto parsed = shell::parse_outside_json<nlohmann::json>(*text);
  if (!parsed.is_object()) return out;
  for (const auto& [key, value] : parsed.items()) {
    // One value of another type makes the whole file unusable.
    if (!value.is_string()) return {};
    out[key] = value.get<std::string>();
  }
  return out;
}

Result<void> SettingsStore::write_file(const Settings& settings) const {
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [key, value] : settings) doc[key] = value;
  // Indented by 2 spaces; invalid UTF-8 is replaced instead of making dump throw.
  std::string text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  auto path = settings_path();
  if (!path) return std::move(path).take_error();
  auto written = shell::fs::write_file_atomic(*path, text, {.clean_legacy = true});
  if (!written) return fail(format_message("存不了设置：{}", {written.error()}));
  return {};
}

// A secret that cannot be looked up is logged and skipped. A secret that is found overrides any
// same-named value left in the file.
Settings SettingsStore::load() const {
  Settings settings = read_file();
  for (const char* key : kSecretKeys) {
    auto secret = secrets_.lookup(key);
    if (!secret) {
      shell::log::warn(kLog, format_message("读不了凭据 {}：{}", {key, secret.error()}));
      continue;
    }
    if (secret->has_value()) settings[key] = **secret;
  }
  return settings;
}

// For a secret key the secret store is written first; if that fails, the file is left untouched.
Result<void> SettingsStore::write(const std::string& key, const std::string& value) const {
  bool secret = is_secret_key(key);
  if (secret) {
    auto stored = secrets_.store(key, value);
    if (!stored) return fail(format_message("存不了设置：{}", {stored.error()}));
  }
  Settings settings = read_file();
  if (secret)
    settings.erase(key);  // an older file may still hold it
  else
    settings[key] = value;
  return write_file(settings);
}

// Clears a secret first, then removes the key from the file as well.
Result<void> SettingsStore::remove(const std::string& key) const {
  if (is_secret_key(key)) {
    auto cleared = secrets_.clear(key);
    if (!cleared) return fail(format_message("存不了设置：{}", {cleared.error()}));
  }
  Settings settings = read_file();
  settings.erase(key);
  return write_file(settings);
}

// Reads only the file, so a secret key is found only if an older file still holds it.
std::optional<std::string> SettingsStore::get(const std::string& key) const {
  Settings settings = read_file();
  auto it = settings.find(key);
  if (it == settings.end()) return std::nullopt;
  return it->second;
}

Result<void> file_save(const std::string& path, std::string_view bytes) {
  auto written = shell::fs::write_file_atomic(path, bytes);
  if (!written) return fail(format_message("存不了 {}：{}", {path, written.error()}));
  return {};
}

// Commands hold a pointer to `store`, which must outlive the table.
void register_commands(shell::CommandTable& table, const SettingsStore& store) {
  using shell::Args;
  using shell::Context;
  using shell::Json;
  using shell::Kind;
  using shell::Thread;
  const SettingsStore* s = &store;
  table.add({"config_load", Thread::Main, {}, [s](const Args&, Context&) -> Result<Json> {
               Json out = Json::object();
               for (const auto& [key, value] : s->load()) out[key] = value;
               return out;
             }});
  table.add({"config_write",
             Thread::Main,
             {{"key", Kind::String}, {"value", Kind::String}},
             [s](const Args& args, Context&) -> Result<Json> {
               auto done = s->write(args.str("key"), args.str("value"));
               if (!done) return std::move(done).take_error();
               return Json(nullptr);
             }});
  table.add({"config_remove", Thread::Main, {{"key", Kind::String}}, [s](const Args& args, Context&) -> Result<Json> {
               auto done = s->remove(args.str("key"));
               if (!done) return std::move(done).take_error();
               return Json(nullptr);
             }});
  // The bytes come as a body the page posted to the window (its ticket) or as
  // Base64 text; written on the worker pool, so a long image of tens of
  // megabytes never holds the window.
  table.add({"file_save",
             Thread::Async,
             {{"path", Kind::String}, {"data", Kind::Base64, true}, {"body", Kind::String, true}},
             [](const Args& args, Context& ctx) -> Result<Json> {
               std::string bytes;
               if (args.has("body")) {
                 auto* uploads = ctx.states.try_get<shell::Uploads>();
                 // A missing Uploads state is treated like a missing ticket. take hands over the
                 // stored body, so the same ticket is not expected to work a second time.
                 auto taken = uploads ? uploads->take(args.str("body")) : std::nullopt;
                 if (!taken) return shell::fail("要存的内容不见了，请再试一次");
                 bytes = std::move(*taken);
               } else if (args.has("data")) {
                 bytes = args.bytes("data");
               } else {
                 return shell::fail("没有要存的内容");
               }
               auto done = file_save(args.str("path"), bytes);
               if (!done) return std::move(done).take_error();
               return Json(nullptr);
             }});
}

}  // namespace tarn_editor_lib::config
