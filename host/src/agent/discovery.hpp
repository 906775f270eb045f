#pragma once
// Finding the agent executables (explicit setting, login-shell PATH, common
// install folders), the login-shell PATH cache with its start-up warm-up, and
// the model lists.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/child_process.hpp"
#include "shell/json.hpp"

namespace tarn_editor_lib::agent {

inline constexpr const char* kLogTarget = "tarn_editor_lib::agent";
inline constexpr const char* kKinds[] = {"claude", "codex"};

inline constexpr const char* kSourceSetting = "设置";
inline constexpr const char* kSourcePath = "PATH";
inline constexpr const char* kSourceCommon = "常见位置";

struct Found {
  std::string bin;
  std::string source;
};

// Reads one settings key afresh (the explicit path setting).
using SettingLookup = std::function<std::optional<std::string>(const std::string& key)>;

// --- the login shell -----------------------------------------------------------

// The query command for a shell path: the fish form when its file name is
// exactly "fish".
std::string shell_query(const std::string& shell);
// $SHELL when set and valid UTF-8, else /bin/sh.
std::string user_shell();
// The last line of the output that contains a "/", trimmed.
std::optional<std::string> pick_path_line(std::string_view output);
// Asks the user's login shell for its PATH; a shell that does not answer
// within `limit` is killed and counts as no answer.
std::optional<std::string> ask_shell(std::chrono::milliseconds limit, const shell::proc::Cancel& cancel);

// The time limit login_path and warm_path give the shell.
void set_shell_time_limit(std::chrono::milliseconds limit);

std::optional<std::string> cached_path();
void remember_path(const std::string& path);
// Empties the cache (tests only: the cache otherwise lives for the process).
void forget_path_for_tests();

std::optional<std::string> login_path(const shell::proc::Cancel& cancel);
// <config folder>/agent-path, the folder created first; nothing when either fails.
std::optional<std::filesystem::path> path_file();
// The start-up warm-up: the stored PATH first, then the shell's answer.
void warm_path(const shell::proc::Cancel& cancel);

// --- discovery ---------------------------------------------------------------

// The common install folders, in search order, for a home folder (if known).
std::vector<std::filesystem::path> common_folders(const std::optional<std::string>& home);
// Regular file after following links.
bool is_file(const std::filesystem::path& path);
std::optional<Found> resolve_with(const std::string& kind, const std::optional<std::string>& setting,
                                  const std::optional<std::string>& path,
                                  const std::vector<std::filesystem::path>& folders);
std::optional<Found> resolve(const std::string& kind, const SettingLookup& settings, const shell::proc::Cancel& cancel);

// [{kind, bin, source}] for claude then codex.
shell::Json probe(const SettingLookup& settings, const shell::proc::Cancel& cancel);

// --- models ------------------------------------------------------------------

std::optional<std::string> toml_top_key(std::string_view text, std::string_view key);
// {models, current} for a kind, reading the agents' configuration under `home`.
shell::Json models(const std::string& kind, const std::optional<std::string>& home);

}  // namespace tarn_editor_lib::agent
