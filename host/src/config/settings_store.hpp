#pragma once
// User settings: one JSON object of string values in settings.json, except the
// secret-bearing keys, which live in the platform credential store.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge.hpp"
#include "shell/result.hpp"
#include "shell/secret_store.hpp"

namespace tarn_editor_lib::config {

using Settings = std::map<std::string, std::string>;  // byte-ordered keys

bool is_secret_key(const std::string& key);

class SettingsStore {
 public:
  // `config_dir` answers the application configuration folder (or why not).
  SettingsStore(shell::SecretStore& secrets, std::function<shell::Result<std::filesystem::path>()> config_dir);

  shell::Result<std::filesystem::path> settings_path() const;
  // Never fails: an unreadable or invalid file reads as empty.
  Settings read_file() const;
  shell::Result<void> write_file(const Settings& settings) const;

  Settings load() const;
  shell::Result<void> write(const std::string& key, const std::string& value) const;
  shell::Result<void> remove(const std::string& key) const;
  // Reads the file afresh; only for keys kept in the file.
  std::optional<std::string> get(const std::string& key) const;

 private:
  shell::SecretStore& secrets_;
  std::function<shell::Result<std::filesystem::path>()> config_dir_;
};

shell::Result<void> file_save(const std::string& path, std::string_view bytes);

void register_commands(shell::CommandTable& table, const SettingsStore& store);

}  // namespace tarn_editor_lib::config
