#pragma once
// A `pelleditor --bridge` child process with pipes on stdin and stdout, so a
// test can send lines, read answers, and kill it at any moment.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/json.hpp"

namespace test_support {

class BridgeChild {
 public:
  // `env`: variables set in the child on top of the test's environment.
  explicit BridgeChild(const std::vector<std::pair<std::string, std::string>>& env) {
    // A child that died must not take the test down when written to.
    ::signal(SIGPIPE, SIG_IGN);
    // The environment is built before fork: only exec-safe calls run after it.
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
      std::string var(*e);
      bool replaced = false;
      for (const auto& kv : env) replaced = replaced || var.rfind(kv.first + "=", 0) == 0;
      if (!replaced) vars.push_back(std::move(var));
    }
    for (const auto& [key, value] : env) vars.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(PELL_EXECUTABLE), const_cast<char*>("--bridge"), nullptr};
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::execve(PELL_EXECUTABLE, argv, envp.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~BridgeChild() {
    if (in_ >= 0) ::close(in_);
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }
  BridgeChild(const BridgeChild&) = delete;
  BridgeChild& operator=(const BridgeChild&) = delete;

  // False when the child is gone.
  bool send(const std::string& line) {
    std::string data = line + "\n";
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::write(in_, data.data() + done, data.size() - done);
      if (n < 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // The next line on stdout, parsed; nothing when stdout ends or stays silent
  // for a minute (a hang guard, not a timing check).
  std::optional<shell::Json> read_line() {
    for (;;) {
      if (size_t nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return shell::Json::parse(line, nullptr, false);
      }
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) return std::nullopt;
      char buf[65536];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, static_cast<size_t>(n));
    }
  }
  void close_input() {
    ::close(in_);
    in_ = -1;
  }
  void kill9() { ::kill(pid_, SIGKILL); }
  // The exit status as waitpid reports it.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  std::string buffer_;
};

}  // namespace test_support
