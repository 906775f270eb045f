#pragma once
// One agent turn: the child process in the workspace, the prompt on its
// standard input, every output line as an "agent:event", and stopping the
// whole process group.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_state.hpp"
#include "agent/discovery.hpp"
#include "shell/bridge.hpp"

namespace tarn_editor_lib::agent {

inline constexpr const char* kEvent = "agent:event";

struct RunRequest {
  std::string dir;
  std::string kind;
  std::string prompt;
  std::optional<std::string> resume;
  std::optional<std::string> model;
  std::optional<std::string> effort;
};

// The agent's arguments (without the program).
std::vector<std::string> build_args(const RunRequest& request);
// The application's environment with PATH replaced (when known) and the
// agent's key variables removed.
std::vector<std::string> build_env(const std::string& kind, const std::vector<std::string>& inherited,
                                   const std::optional<std::string>& path);

// The longest line forwarded in one event; longer runs without a line end are
// sent in pieces of this size.
inline constexpr std::size_t kMaxLine = 4u << 20;

// How long what a turn leaves behind may take to end after SIGTERM.
inline constexpr std::chrono::milliseconds kGrace{1500};

// Checks, starts and tracks a run; answers its id.
shell::Result<std::string> run_agent(AgentState& state, shell::EventSink& events, const RunRequest& request,
                                     const SettingLookup& settings);

// Ends everything the run started, wherever it moved (other process groups and
// sessions too): terminate now, kill after `grace`. Unknown ids do nothing.
void stop_agent(AgentState& state, const std::string& run_id, std::chrono::milliseconds grace = kGrace);

// Ends every run and joins every thread of the module (window closing).
void shutdown(AgentState& state, std::chrono::milliseconds grace = kGrace);

}  // namespace tarn_editor_lib::agent
