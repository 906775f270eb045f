/*
 * Runs helper programs on Linux through posix_spawn and moves bytes to and from them with poll
 * loops that a Cancel pipe can interrupt. SpawnPlan gathers the working folder, process group,
 * signal mask and dispositions, and the argument and environment arrays. spawn() adds pipes for
 * standard output and error, and capture_output reads both until end of file, the deadline or
 * cancellation. It then kills the child's process group if anything may be left and reaps the
 * child. read_some and write_all wait on their descriptor and the cancel read end together, so
 * firing Cancel wakes every such waiter.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "../child_process.hpp"
#include "../fs_util.hpp"
#include "process_internal.hpp"

// The process's own environment block, copied entry by entry by current_environment.
extern char** environ;

namespace shell::proc {

// Closing only non-negative values and then storing -1 means a second reset does nothing, instead
// of closing a number the system may have handed out again.
void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  // Both ends are close-on-exec, so a child gets a pipe end only through the dup2 actions in
  // spawn(); a stray inherited write end would keep the reader from ever seeing end of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end = Fd(fds[0]);
  write_end = Fd(fds[1]);
  return true;
}

long long now_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Monotonic milliseconds for deadlines, so wall-clock jumps do not stretch or shorten a limit.
  // Example: tv_sec 5 and tv_nsec 250000000 give 5250.
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Exit code as digits for a normal exit; for a signal, its number plus the glibc abbreviation when
// known, e.g. 9 gives "信号 9 SIGKILL"; any other status falls back to the raw number.
std::string outcome_text(int status) {
  if (WIFEXITED(status)) return std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    const char* name = ::sigabbrev_np(sig);
    return "信号 " + std::to_string(sig) + (name ? std::string(" SIG") + name : std::string());
  }
  return "状态 " + std::to_string(status);
}

int wait_status(int pid) {
  int status = 0;
  for (;;) {
    // Retries only when a signal interrupts waitpid; any other failure, such as ECHILD for a child
    // already reaped, yields -1.
    if (::waitpid(pid, &status, 0) >= 0) return status;
    if (errno != EINTR) return -1;
  }
}

namespace {

// Polls `fd` for `events` and the cancel fd; -1 waits for ever.
// Returns: 1 ready, 0 timed out, -1 cancelled.
int wait_ready(int fd, short events, const Cancel& cancel, int timeout_ms) {
  // The cancel descriptor is checked before the result count, so when data and cancel are ready in
  // the same poll, cancel wins.
  pollfd fds[2] = {{fd, events, 0}, {cancel.fd(), POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 2, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 1;  // let the read or write report it
    if (fds[1].revents) return -1;
    return n == 0 ? 0 : 1;
  }
}

struct Child {
  // Equal to the pid because SpawnPlan asks for process group 0, so killpg(pid) reaches everything
  // the child started in its group.
  int pid = -1;  // also the process group id
  Fd in, out, err;
};

// Starts a short-lived program in a new process group, standard input on the
// null device. The error is the system's text.
shell::Result<Child> spawn(const SpawnSpec& spec) {
  Fd out_r, out_w, err_r, err_w;
  if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)) return shell::fail(shell::fs::errno_text(errno));
  SpawnPlan plan(spec);
  // File actions run in order in the child: standard input from /dev/null, then the pipe write
  // ends onto 1 and 2, then finish() closes everything from 3 up.
  posix_spawn_file_actions_addopen(&plan.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&plan.actions, out_w.get(), 1);
  posix_spawn_file_actions_adddup2(&plan.actions, err_w.get(), 2);
  plan.finish();
  pid_t pid = -1;
  int rc = plan.spawn(pid);
  // posix_spawn returns its error number instead of setting errno.
  if (rc != 0) return shell::fail(shell::fs::errno_text(rc));
  Child child;
  child.pid = pid;
  child.out = std::move(out_r);
  child.err = std::move(err_r);
  return child;
}

bool has_exited(int pid) {
  siginfo_t info{};
  // WNOWAIT only peeks, so wait_status can still reap the child later; WNOHANG returns at once
  // with si_pid 0 while the child runs. ECHILD means no such child is left, which counts as
  // exited.
  int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  if (r != 0) return errno == ECHILD;
  return info.si_pid == pid;
}

}  // namespace

SpawnPlan::SpawnPlan(const SpawnSpec& spec) {
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // An empty cwd keeps the parent's working folder.
  if (!spec.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd.c_str());
  // Own process group, so the group can be signalled at once; default
  // dispositions and an empty mask whatever the spawning thread had.
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigfillset(&defaults);
  // SIGKILL and SIGSTOP are taken out because their dispositions cannot be changed.
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  // Group 0 makes the child's own pid its group id.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  args.push_back(spec.program);
  args.insert(args.end(), spec.args.begin(), spec.args.end());
  env = spec.env;
  // argv points into args and envp into env, so those strings must stay untouched while the plan
  // is used; args[0] is also the path run, with no PATH search.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
}

SpawnPlan::~SpawnPlan() {
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
}

// Must follow the dup2 actions: closing from 3 first would close the pipe descriptors before they
// are copied onto 1 and 2.
void SpawnPlan::finish() {
  // Descriptors the application opened without close-on-exec stay ours.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
}

int SpawnPlan::spawn(pid_t& pid) const {
  return ::posix_spawn(&pid, args[0].c_str(), &actions, &attr, argv.data(), envp.data());
}

// If the pipe cannot be made, the ends stay invalid, which is why fire() checks write_ first.
Cancel::Cancel() { make_pipe(read_, write_); }

void Cancel::fire() {
  char byte = 1;
  // The pipe is never drained, so one byte keeps every poll ready.
  if (write_.valid()) (void)!::write(write_.get(), &byte, 1);
}

bool Cancel::fired() const {
  pollfd fd{read_.get(), POLLIN, 0};
  // Zero timeout makes this a non-blocking check; since the byte is never read, it stays true once
  // fired.
  return ::poll(&fd, 1, 0) > 0;
}

// Grows out by cap, reads straight into the new tail and trims to what arrived. Example: 10 bytes
// held, cap 4096, read returns 300: out ends at 310 and Data is returned. End of file and hard
// errors both give End.
ReadStatus read_some(const Fd& handle, std::string& out, std::size_t cap, const Cancel& cancel) {
  const int fd = handle.get();
  for (;;) {
    if (wait_ready(fd, POLLIN, cancel, -1) < 0) return ReadStatus::Cancelled;
    std::size_t old = out.size();
    out.resize(old + cap);
    ssize_t n = ::read(fd, out.data() + old, cap);
    out.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n > 0) return ReadStatus::Data;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return ReadStatus::End;
  }
}

void write_all(const Fd& handle, std::string_view data, const Cancel& cancel) {
  const int fd = handle.get();
  // A reader that went away would raise SIGPIPE; keep it pending on this
  // thread only and swallow it afterwards.
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigset_t pending;
  // Checked before blocking, so a SIGPIPE already pending for another reason is left alone below.
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  int flags = ::fcntl(fd, F_GETFL);
  // Non-blocking, so a full pipe gives EAGAIN and the loop returns to poll, where cancel can still
  // end the wait.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::size_t done = 0;
  bool broken = false;
  while (done < data.size()) {
    if (wait_ready(fd, POLLOUT, cancel, -1) < 0) break;
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Only EPIPE raises SIGPIPE and needs swallowing; a zero-byte write or another error just
    // stops.
    broken = n < 0 && errno == EPIPE;
    break;
  }
  if (broken && !was_pending) {
    // Zero timeout: removes the pending SIGPIPE from this thread without waiting.
    timespec zero{0, 0};
    ::sigtimedwait(&pipe_set, nullptr, &zero);
  }
  // The mask is restored only after the signal was taken, so it is never delivered.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

std::vector<std::string> current_environment() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

std::optional<std::string> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
  passwd pw{};
  passwd* found = nullptr;
  // Scratch space for the entry's strings; an entry needing more makes getpwuid_r fail, and the
  // result is nullopt.
  std::vector<char> buf(16384);
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && pw.pw_dir && *pw.pw_dir)
    return std::string(pw.pw_dir);
  return std::nullopt;
}

std::optional<std::string> capture_output(const SpawnSpec& spec, std::chrono::milliseconds limit,
                                          const Cancel& cancel) {
  auto child = spawn(spec);
  if (!child) return std::nullopt;
  std::string out, err;
  // Each poll below waits only for the time left before this deadline.
  long long deadline = now_ms() + limit.count();
  bool out_open = true, err_open = true, finished = true;
  while (out_open || err_open) {
    long long left = deadline - now_ms();
    if (left <= 0) {
      finished = false;
      break;
    }
    // A closed stream is passed as -1, which poll skips, so only open pipes are watched.
    pollfd fds[3] = {{out_open ? child->out.get() : -1, POLLIN, 0},
                     {err_open ? child->err.get() : -1, POLLIN, 0},
                     {cancel.fd(), POLLIN, 0}};
    int n = ::poll(fds, 3, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    // n == 0 is the timeout; a poll error also ends the capture as unfinished.
    if (n <= 0 || fds[2].revents) {
      finished = false;
      break;
    }
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      if (!fds[i].revents) continue;
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (i == 0 ? out : err).append(buf, static_cast<std::size_t>(r));
        if (err.size() > (1u << 20)) err.clear();  // discarded anyway
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        (i == 0 ? out_open : err_open) = false;
      }
    }
  }
  // Whatever is left of the group (a hanging profile, something it started).
  if (out_open || err_open || !has_exited(child->pid)) ::killpg(child->pid, SIGKILL);
  (void)wait_status(child->pid);
  // Half an answer from a profile that never finished is no answer.
  if (!finished) return std::nullopt;
  // Only standard output is returned; standard error is drained so the child cannot block on a
  // full pipe.
  return out;
}

}  // namespace shell::proc
