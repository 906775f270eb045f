#pragma once
// Child processes for the product: starting a child as the leader of its own
// process group with piped standard streams, signalling that group, reaping,
// and cancellable pipe I/O. The backend implements it (linux/child_process.cpp).
#include <chrono>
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

struct Child {
  int pid = -1;  // also the process group id
  Fd in, out, err;
};

// Starts the child in a new process group. The error is the system's text.
shell::Result<Child> spawn(const SpawnSpec& spec);

// killpg(); a group that is gone already is not an error.
void signal_group(int pgid, int sig);
inline constexpr int kTerminate = 15;
inline constexpr int kKill = 9;

// Blocks until the child ends and reaps it: its exit code in decimal, a text
// naming the signal, or the system error of waiting.
std::string wait_outcome(int pid);
// True once the child has ended; leaves it unreaped (its pid cannot be reused).
bool has_exited(int pid);
// Waits until the child has ended, the time passes or `cancel` fires.
void wait_exit_for(int pid, std::chrono::milliseconds limit, const Cancel& cancel);

enum class ReadStatus { Data, End, Cancelled };
// Reads what is there (up to `cap` bytes) into `out`, waiting for data, end of
// file or `cancel`. A read error counts as the end.
ReadStatus read_some(int fd, std::string& out, std::size_t cap, const Cancel& cancel);

// Writes everything unless the reader went away or `cancel` fired; never
// raises SIGPIPE.
void write_all(int fd, std::string_view data, const Cancel& cancel);

// Environment of this process as "NAME=value" strings.
std::vector<std::string> current_environment();

// Home folder: $HOME, else the password database.
std::optional<std::string> home_dir();

// Runs a short-lived program with standard input on the null device and
// returns its standard output, or nothing when it cannot start. Past `limit`
// (or on `cancel`) its whole process group is killed and the answer is nothing.
std::optional<std::string> capture_output(const SpawnSpec& spec, std::chrono::milliseconds limit, const Cancel& cancel);

}  // namespace shell::proc
