#pragma once
// Pieces the backend's child-process files share.
#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "../child_process.hpp"

namespace shell::proc {

bool make_pipe(Fd& read_end, Fd& write_end);
long long now_ms();
// Exit code in decimal, or a text naming the signal, of a wait status.
std::string outcome_text(int status);
// Reaps `pid`: its wait status, or -1 when waiting failed.
int wait_status(int pid);

// Everything posix_spawn needs, built before the call: the child leads a new
// process group with default signal dispositions and an empty mask.
struct SpawnPlan {
  explicit SpawnPlan(const SpawnSpec& spec);
  ~SpawnPlan();
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;
  // Adds the last action: every descriptor from 3 up is closed in the child.
  void finish();
  // posix_spawn's result (0 or an errno value).
  int spawn(pid_t& pid) const;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  std::vector<std::string> args, env;
  std::vector<char*> argv, envp;
};

}  // namespace shell::proc
