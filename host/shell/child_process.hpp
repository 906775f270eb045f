#pragma once
// Child processes for the product: a child with piped standard streams kept in
// a process tree it cannot leave, stopping and reaping that tree, short-lived
// programs whose output is wanted, and cancellable pipe I/O. The backend
// implements it (linux/child_process.cpp, linux/process_tree.cpp).
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace shell::proc {

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

// A level-triggered wake-up shared by every blocking wait of the module: once
// fired, every current and later wait returns at once.
class Cancel {
 public:
  Cancel();
  void fire();
  bool fired() const;
  int fd() const { return read_.get(); }

 private:
  Fd read_, write_;
};

struct SpawnSpec {
  std::string program;
  std::vector<std::string> args;  // without the program name
  std::vector<std::string> env;   // "NAME=value"
  std::string cwd;                // empty: inherit
  bool pipe_stdin = true;         // false: the null device
};

// A child together with everything it starts. The child runs under a small
// keeper process of ours that adopts every descendant, even one that leaves the
// child's process group or session, so the whole tree ends when it is stopped,
// when the child ends (leftovers are terminated, then killed after the grace
// the tree was started with), or when its owner goes away, even by a crash.
class ProcessTree {
 public:
  // What the backend keeps of the tree (its keeper and the channels to it).
  struct State;
  explicit ProcessTree(std::unique_ptr<State> state);
  // Kills what is left and reaps the keeper (waiting a few seconds at most).
  ~ProcessTree();
  ProcessTree(const ProcessTree&) = delete;
  ProcessTree& operator=(const ProcessTree&) = delete;

  // Asks every process of the tree to terminate and kills what is left after
  // `grace`. Returns at once.
  void terminate(std::chrono::milliseconds grace);
  // Kills every process of the tree now. Returns at once.
  void kill();
  // Blocks until the whole tree has ended: the child's exit code in decimal,
  // or a text naming the signal that ended it.
  std::string wait();
  // True once the whole tree has ended (then wait() answers at once); false
  // when the time passed or `cancel` fired first.
  bool wait_for(std::chrono::milliseconds limit, const Cancel* cancel = nullptr);

 private:
  std::unique_ptr<State> state_;
};

struct TreeChild {
  std::unique_ptr<ProcessTree> tree;
  Fd in, out, err;  // the child's standard streams (no `in` without pipe_stdin)
};

// Starts the child (the leader of its own process group) under its keeper.
// `leftover_grace`: how long what the child leaves behind may take to end
// after SIGTERM. The error is the system's text of a child that cannot start.
shell::Result<TreeChild> spawn_tree(const SpawnSpec& spec, std::chrono::milliseconds leftover_grace);

enum class ReadStatus { Data, End, Cancelled };
// Reads what is there (up to `cap` bytes) into `out`, waiting for data, end of
// file or `cancel`. A read error counts as the end.
ReadStatus read_some(const Fd& fd, std::string& out, std::size_t cap, const Cancel& cancel);

// Writes everything unless the reader went away or `cancel` fired; never
// raises SIGPIPE.
void write_all(const Fd& fd, std::string_view data, const Cancel& cancel);

// Environment of this process as "NAME=value" strings.
std::vector<std::string> current_environment();

// Home folder: $HOME, else the password database.
std::optional<std::string> home_dir();

// Runs a short-lived program with standard input on the null device and
// returns its standard output, or nothing when it cannot start. Past `limit`
// (or on `cancel`) its whole process group is killed and the answer is nothing.
std::optional<std::string> capture_output(const SpawnSpec& spec, std::chrono::milliseconds limit, const Cancel& cancel);

}  // namespace shell::proc
