/*
 * Writes timestamped log lines to a sink chosen once from PELL_LOG: stderr for "stderr" or "1",
 * otherwise the named file opened for appending. The sink is a function-local static built on
 * first use, and each record is written and flushed under its mutex.
 */
#include "log.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace shell::log {
namespace {

struct Sink {
  std::mutex mutex;
  std::FILE* file = nullptr;
  bool owned = false;

  Sink() {
    const char* target = std::getenv("PELL_LOG");
    if (!target || !*target) return;
    std::string t = target;
    if (t == "stderr" || t == "1") {
      file = stderr;
    } else {
      file = std::fopen(target, "a");
      // Only a file opened here is ever closed, so stderr is never fclose'd; a failed fopen leaves
      // file null and logging off.
      owned = file != nullptr;
    }
  }
  ~Sink() {
    if (owned) std::fclose(file);
  }
};

Sink& sink() {
  static Sink s;
  return s;
}

void write(const char* level, std::string_view target, std::string_view message) {
  Sink& s = sink();
  if (!s.file) return;
  std::lock_guard lock(s.mutex);
  // Each line holds seconds since the epoch, the level, the target and the message, as in
  // "<seconds> WARN update: text".
  std::fprintf(s.file, "%ld %s %.*s: %.*s\n", static_cast<long>(std::time(nullptr)), level,
               static_cast<int>(target.size()), target.data(), static_cast<int>(message.size()), message.data());
  std::fflush(s.file);
}

}  // namespace

void info(std::string_view target, std::string_view message) { write("INFO", target, message); }
void warn(std::string_view target, std::string_view message) { write("WARN", target, message); }
bool enabled() { return sink().file != nullptr; }

}  // namespace shell::log
