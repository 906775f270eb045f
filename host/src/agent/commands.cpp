/*
 * Registers the agent module's commands. Each command turns its checked arguments into a call on
 * the run, discovery or sessions code, and turns the result into JSON. The start-up and shut-down
 * entry points reach the module through the AgentState in the context's state registry.
 */
#include "agent/agent.hpp"
#include "agent/run.hpp"
#include "agent/sessions.hpp"

namespace tarn_editor_lib::agent {

using shell::Json;

namespace {

// Gives nothing when opts is not an object, or when the member is missing or is not a string, so a
// bad model or effort is left unset instead of failing the command.
std::optional<std::string> opt_member(const Json& opts, const char* key) {
  if (!opts.is_object()) return std::nullopt;
  auto it = opts.find(key);
  if (it == opts.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

void register_commands(shell::CommandTable& table, const config::SettingsStore& settings) {
  using namespace shell;
  // The lookup keeps a reference to settings and reads it on each call, which is why settings must
  // outlive the table.
  SettingLookup lookup = [&settings](const std::string& key) { return settings.get(key); };

  table.add({"agent_probe", Thread::Async, {}, [lookup](const Args&, Context& ctx) -> Result<Json> {
               return probe(lookup, ctx.state<AgentState>().cancel);
             }});
  table.add({"agent_models", Thread::Async, {{"kind", Kind::String}}, [](const Args& args, Context&) -> Result<Json> {
               return models(args.str("kind"), shell::proc::home_dir());
             }});
  // With opts {"model":"opus","effort":3}, model is set and effort is left unset because 3 is not
  // a string. An error from run_agent becomes the command's error; otherwise the run id is
  // returned as a JSON string.
  table.add({"agent_run",
             Thread::Async,
             {{"dir", Kind::String},
              {"kind", Kind::String},
              {"prompt", Kind::String},
              {"resume", Kind::NullableString},
              {"opts", Kind::Any}},
             [lookup](const Args& args, Context& ctx) -> Result<Json> {
               RunRequest request;
               request.dir = args.str("dir");
               request.kind = args.str("kind");
               request.prompt = args.str("prompt");
               request.resume = args.opt_str("resume");
               request.model = opt_member(args.json("opts"), "model");
               request.effort = opt_member(args.json("opts"), "effort");
               auto id = run_agent(ctx.state<AgentState>(), ctx.events, request, lookup);
               if (!id) return std::move(id).take_error();
               return Json(*id);
             }});
  table.add({"agent_stop", Thread::Main, {{"runId", Kind::String}}, [](const Args& args, Context& ctx) -> Result<Json> {
               stop_agent(ctx.state<AgentState>(), args.str("runId"));
               return Json(nullptr);
             }});
  table.add(
      {"agent_sessions_read", Thread::Main, {{"dir", Kind::String}}, [](const Args& args, Context&) -> Result<Json> {
         return sessions_read(args.str("dir"));
       }});
  table.add({"agent_sessions_write",
             Thread::Main,
             {{"dir", Kind::String}, {"sessions", Kind::Any}},
             [](const Args& args, Context&) -> Result<Json> {
               auto done = sessions_write(args.str("dir"), args.json("sessions"));
               if (!done) return std::move(done).take_error();
               return Json(nullptr);
             }});
}

void start_warm_path(shell::Context& ctx) {
  auto& state = ctx.state<AgentState>();
  // The thread is tracked by AgentState so that shutdown joins it, and state.cancel lets the shell
  // query end early.
  state.spawn_thread([&state] { warm_path(state.cancel); });
}

void shutdown(shell::StateRegistry& states) {
  // Does nothing when no AgentState was ever created.
  if (auto* state = states.try_get<AgentState>()) shutdown(*state);
}

}  // namespace tarn_editor_lib::agent
