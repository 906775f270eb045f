#pragma once
#include <map>
#include <mutex>
#include <string>

namespace tarn_editor_lib::agent {

// Running agent children by run id (process group ids).
struct AgentState {
  std::mutex mutex;
  std::map<std::string, long> running;
};

}  // namespace tarn_editor_lib::agent
