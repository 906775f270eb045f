// A child under a keeper process that adopts everything the child starts.
//
// The keeper is forked from this process and never runs another program: it
// makes itself a child subreaper, starts the child, reaps whatever ends in its
// tree and, when told to stop (or when its owner goes away, which closes the
// control socket), signals every descendant it can find in /proc until none is
// left. A helper that calls setsid() leaves the child's process group but not
// the keeper's tree, so it ends with the rest.
//
// After fork() only one thread exists in the keeper while other threads of the
// owner may have held locks, so the keeper uses system calls only: no
// allocation, no stdio, no C++ library beyond what the compiler inlines.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>

#include "../child_process.hpp"
#include "../fs_util.hpp"
#include "process_internal.hpp"

namespace shell::proc {
namespace {

// Keeper → owner, five bytes each: a tag and a 32-bit value.
constexpr char kStarted = 'S';  // the child runs (value: its pid)
constexpr char kFailed = 'E';   // the child could not start (value: errno)
constexpr char kEnded = 'X';    // the whole tree has ended (value: the child's wait status)
// Owner → keeper, the same shape.
constexpr char kStop = 'T';  // terminate now, kill after the value in milliseconds
constexpr char kKill = 'K';  // kill now

// Descriptors inside the keeper.
constexpr int kControlFd = 3;
constexpr int kStatusFd = 4;

void put(int fd, char tag, std::int32_t value) {
  char buf[5];
  buf[0] = tag;
  ::memcpy(buf + 1, &value, sizeof value);
  while (::write(fd, buf, sizeof buf) < 0 && errno == EINTR) {
  }
}

// --- inside the keeper: system calls only ---------------------------------------

struct Entry {
  int pid;
  int ppid;
  signed char mine;  // -1 unknown, 0 no, 1 a descendant of the keeper
};

// Room for the process table, mapped once in the keeper.
constexpr std::size_t kMaxEntries = 1u << 16;

struct Table {
  Entry* entries = nullptr;
  std::size_t count = 0;
  char* dirbuf = nullptr;
  static constexpr std::size_t kDirBuf = 1u << 16;
};

int parse_int(const char* s, const char* end, const char** next) {
  int v = 0;
  while (s < end && *s >= '0' && *s <= '9') v = v * 10 + (*s++ - '0');
  *next = s;
  return v;
}

// The parent of `pid` from /proc/<pid>/stat; -1 when gone or a zombie.
int parent_of(const char* name) {
  char path[64] = "/proc/";
  std::size_t n = 6;
  for (const char* c = name; *c && n < sizeof path - 8; ++c) path[n++] = *c;
  ::memcpy(path + n, "/stat", 6);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[512];
  ssize_t got = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (got <= 0) return -1;
  const char* end = buf + got;
  const char* close = nullptr;
  for (const char* c = buf; c < end; ++c)
    if (*c == ')') close = c;
  // ") S ppid …"
  if (!close || close + 4 >= end || close[2] == 'Z') return -1;
  const char* next = nullptr;
  return parse_int(close + 4, end, &next);
}

void scan(Table& t) {
  t.count = 0;
  int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  for (;;) {
    long got = ::syscall(SYS_getdents64, dir, t.dirbuf, Table::kDirBuf);
    if (got <= 0) break;
    for (long off = 0; off < got;) {
      // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
      const char* rec = t.dirbuf + off;
      unsigned short reclen;
      ::memcpy(&reclen, rec + 16, sizeof reclen);
      const char* name = rec + 19;
      off += reclen;
      if (*name < '1' || *name > '9' || t.count == kMaxEntries) continue;
      const char* end = nullptr;
      int pid = parse_int(name, name + 16, &end);
      if (*end != '\0') continue;
      int ppid = parent_of(name);
      if (ppid < 0) continue;
      t.entries[t.count++] = {pid, ppid, -1};
    }
  }
  ::close(dir);
  // Shell sort by pid (/proc lists in order already; this keeps lookups right
  // whatever it does).
  for (std::size_t gap = t.count / 2; gap > 0; gap /= 2)
    for (std::size_t i = gap; i < t.count; ++i)
      for (std::size_t j = i; j >= gap && t.entries[j - gap].pid > t.entries[j].pid; j -= gap) {
        Entry tmp = t.entries[j];
        t.entries[j] = t.entries[j - gap];
        t.entries[j - gap] = tmp;
      }
}

Entry* find(Table& t, int pid) {
  std::size_t lo = 0, hi = t.count;
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (t.entries[mid].pid < pid)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < t.count && t.entries[lo].pid == pid ? &t.entries[lo] : nullptr;
}

bool descends(Table& t, Entry* e, int self) {
  // Walk up, remembering the answer for every step on the way.
  Entry* path[64];
  std::size_t depth = 0;
  signed char answer = 0;
  for (Entry* cur = e;;) {
    if (cur->mine >= 0) {
      answer = cur->mine;
      break;
    }
    if (cur->ppid == self) {
      answer = 1;
      cur->mine = 1;
      break;
    }
    if (depth == 64) return false;  // unusually deep: the next round sees it nearer
    Entry* up = cur->ppid > 1 ? find(t, cur->ppid) : nullptr;
    if (!up) {
      cur->mine = 0;
      break;
    }
    path[depth++] = cur;
    cur = up;
  }
  for (std::size_t i = 0; i < depth; ++i) path[i]->mine = answer;
  return answer == 1;
}

void signal_tree(Table& t, int self, int sig) {
  scan(t);
  for (std::size_t i = 0; i < t.count; ++i)
    if (descends(t, &t.entries[i], self)) ::kill(t.entries[i].pid, sig);
}

struct KeeperFds {
  int in, out, err, control, status;
};

[[noreturn]] void keeper_main(KeeperFds fds, const SpawnPlan& plan, int leftover_grace_ms) {
  // Signals: the ones that end the tree are read through a descriptor; every
  // other one has its default action (the owner's handlers mean nothing here).
  sigset_t watched;
  sigemptyset(&watched);
  for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&watched, sig);
  ::sigprocmask(SIG_SETMASK, &watched, nullptr);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &action, nullptr);
  action.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &action, nullptr);

  // Descriptors: the child's streams on 0-2, control and status on 3-4,
  // nothing else of the owner's (another keeper's control socket among them).
  int keep[5] = {fds.in, fds.out, fds.err, fds.control, fds.status};
  for (int& fd : keep) fd = ::fcntl(fd, F_DUPFD, 10);
  for (int i = 0; i < 5; ++i) ::dup2(keep[i], i);
  ::close_range(5, ~0U, 0);
  ::fcntl(kControlFd, F_SETFD, FD_CLOEXEC);
  ::fcntl(kStatusFd, F_SETFD, FD_CLOEXEC);

  ::setpgid(0, 0);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  pid_t child = -1;
  int rc = plan.spawn(child);
  if (rc != 0) {
    put(kStatusFd, kFailed, rc);
    ::_exit(127);
  }
  put(kStatusFd, kStarted, child);
  // The child's pipes must end when the tree's processes close them.
  int null = ::open("/dev/null", O_RDWR);
  for (int i = 0; i < 3; ++i) ::dup2(null, i);
  if (null > 2) ::close(null);

  Table table;
  void* room = ::mmap(nullptr, kMaxEntries * sizeof(Entry) + Table::kDirBuf, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room != MAP_FAILED) {
    table.entries = static_cast<Entry*>(room);
    table.dirbuf = static_cast<char*>(room) + kMaxEntries * sizeof(Entry);
  }
  const int self = static_cast<int>(::getpid());
  int signals = ::signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);

  int child_status = 0;
  bool child_done = false, killing = false;
  long long kill_at = -1;  // set once SIGTERM went out
  int control = kControlFd;
  auto terminate = [&](int grace_ms) {
    if (killing || kill_at >= 0) return;
    if (table.entries) signal_tree(table, self, SIGTERM);
    kill_at = now_ms() + (grace_ms < 0 ? 0 : grace_ms);
  };
  for (;;) {
    for (;;) {
      int status = 0;
      pid_t done = ::waitpid(-1, &status, WNOHANG);
      if (done > 0) {
        if (done == child) child_status = status, child_done = true;
        continue;
      }
      if (done < 0 && errno == EINTR) continue;
      if (done < 0) {  // no child left: the tree is gone
        put(kStatusFd, kEnded, child_status);
        ::_exit(0);
      }
      break;
    }
    // What the child leaves behind ends with it.
    if (child_done) terminate(leftover_grace_ms);
    if (!killing && kill_at >= 0 && now_ms() >= kill_at) killing = true;
    if (killing) {
      if (table.entries) signal_tree(table, self, SIGKILL);
      // Without room for the table the child's group is all that can be reached.
      if (!table.entries) ::kill(-child, SIGKILL);
    }
    int timeout = killing ? 20 : kill_at >= 0 ? static_cast<int>(kill_at - now_ms()) : -1;
    if (kill_at >= 0 && timeout < 0) timeout = 0;
    pollfd polled[2] = {{control, POLLIN, 0}, {signals, POLLIN, 0}};
    if (::poll(polled, 2, timeout) <= 0) continue;
    if (polled[0].revents) {
      char msg[5];
      ssize_t got = ::read(control, msg, sizeof msg);
      if (got == static_cast<ssize_t>(sizeof msg) && msg[0] == kStop) {
        std::int32_t grace;
        ::memcpy(&grace, msg + 1, sizeof grace);
        terminate(grace);
      } else if (got > 0) {
        killing = true;
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The owner went away (ended or crashed): nothing of the tree stays.
        killing = true;
        control = -1;
      }
    }
    if (polled[1].revents) {
      signalfd_siginfo info;
      while (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        if (info.ssi_signo != SIGCHLD) killing = true;
    }
  }
}

// --- in the owner ---------------------------------------------------------------

bool read_record(int fd, char& tag, std::int32_t& value) {
  char buf[5];
  std::size_t done = 0;
  while (done < sizeof buf) {
    ssize_t got = ::read(fd, buf + done, sizeof buf - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  tag = buf[0];
  ::memcpy(&value, buf + 1, sizeof value);
  return true;
}

}  // namespace

struct ProcessTree::State {
  int keeper;
  Fd control, status;
  std::mutex mutex;
  std::optional<std::string> outcome;

  void send(char tag, int value) {
    char buf[5];
    buf[0] = tag;
    std::int32_t v = value;
    ::memcpy(buf + 1, &v, sizeof v);
    // A keeper that has ended reads nothing; never a SIGPIPE for it.
    (void)::send(control.get(), buf, sizeof buf, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
};

ProcessTree::ProcessTree(std::unique_ptr<State> state) : state_(std::move(state)) {}

shell::Result<TreeChild> spawn_tree(const SpawnSpec& spec, std::chrono::milliseconds leftover_grace) {
  Fd in_r, in_w, out_r, out_w, err_r, err_w, status_r, status_w;
  int control[2];
  if ((spec.pipe_stdin && !make_pipe(in_r, in_w)) || !make_pipe(out_r, out_w) || !make_pipe(err_r, err_w) ||
      !make_pipe(status_r, status_w) || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0)
    return shell::fail(shell::fs::errno_text(errno));
  Fd control_ours(control[0]), control_keeper(control[1]);
  if (!spec.pipe_stdin) {
    in_r = Fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!in_r.valid()) return shell::fail(shell::fs::errno_text(errno));
  }
  SpawnPlan plan(spec);
  plan.finish();
  int grace = static_cast<int>(leftover_grace.count());

  pid_t keeper = ::fork();
  if (keeper < 0) return shell::fail(shell::fs::errno_text(errno));
  if (keeper == 0)
    keeper_main({in_r.get(), out_w.get(), err_w.get(), control_keeper.get(), status_w.get()}, plan, grace);

  in_r.reset();
  out_w.reset();
  err_w.reset();
  status_w.reset();
  control_keeper.reset();
  char tag = 0;
  std::int32_t value = 0;
  if (!read_record(status_r.get(), tag, value) || tag != kStarted) {
    (void)wait_status(keeper);
    return shell::fs::errno_error(tag == kFailed ? value : ECHILD);
  }
  TreeChild out;
  out.tree = std::make_unique<ProcessTree>(
      std::make_unique<ProcessTree::State>(keeper, std::move(control_ours), std::move(status_r)));
  out.in = std::move(in_w);
  out.out = std::move(out_r);
  out.err = std::move(err_r);
  return out;
}

void ProcessTree::terminate(std::chrono::milliseconds grace) {
  state_->send(kStop, static_cast<int>(std::min<long long>(grace.count(), 1 << 30)));
}

void ProcessTree::kill() { state_->send(kKill, 0); }

std::string ProcessTree::wait() {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.outcome) return *s.outcome;
  char tag = 0;
  std::int32_t value = 0;
  bool told = read_record(s.status.get(), tag, value) && tag == kEnded;
  int keeper_status = wait_status(s.keeper);
  if (told)
    s.outcome = outcome_text(value);
  else if (keeper_status >= 0)
    s.outcome = outcome_text(keeper_status);  // the keeper itself was killed
  else
    s.outcome = shell::fs::errno_text(errno);
  return *s.outcome;
}

bool ProcessTree::wait_for(std::chrono::milliseconds limit, const Cancel* cancel) {
  {
    // Not behind a wait() in another thread: that one may take long.
    std::unique_lock lock(state_->mutex, std::try_to_lock);
    if (lock && state_->outcome) return true;
  }
  long long deadline = now_ms() + limit.count();
  for (;;) {
    long long left = deadline - now_ms();
    if (left < 0) return false;
    pollfd fds[2] = {{state_->status.get(), POLLIN, 0}, {cancel ? cancel->fd() : -1, POLLIN, 0}};
    int n = ::poll(fds, 2, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (fds[1].revents) return false;
    if (n > 0 && fds[0].revents) break;
    if (n == 0) return false;
  }
  (void)wait();
  return true;
}

ProcessTree::~ProcessTree() {
  kill();
  // A keeper that cannot finish in time is left to whoever reaps our orphans.
  (void)wait_for(std::chrono::seconds(5));
}

}  // namespace shell::proc
