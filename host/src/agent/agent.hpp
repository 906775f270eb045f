#pragma once
// The agent module's commands and its start-up and shut-down steps.
#include "config/settings_store.hpp"
#include "shell/bridge.hpp"

namespace tarn_editor_lib::agent {

// agent_probe, agent_models, agent_run, agent_stop, agent_sessions_read,
// agent_sessions_write. `settings` must outlive the table.
void register_commands(shell::CommandTable& table, const config::SettingsStore& settings);

// Starts the PATH warm-up thread (tracked by AgentState).
void start_warm_path(shell::Context& ctx);

// Ends every running turn and joins the module's threads.
void shutdown(shell::StateRegistry& states);

}  // namespace tarn_editor_lib::agent
