/*
 * Prints named milestones with a monotonic nanosecond timestamp to standard error, flushed at
 * once, and only when PELL_BENCH_MARKS is non-empty.
 */
#include "bench_marks.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace shell::bench {

bool enabled() {
  // Read once and cached, so a later change to the variable is not seen here, while mode() reads
  // it afresh on each call.
  static const bool on = [] {
    const char* marks = std::getenv("PELL_BENCH_MARKS");
    return marks && *marks;
  }();
  return on;
}

std::string mode() {
  const char* marks = std::getenv("PELL_BENCH_MARKS");
  return marks ? marks : "";
}

void mark(std::string_view name) {
  if (!enabled()) return;
  // steady_clock is CLOCK_MONOTONIC here, the clock the benchmark's launcher reads.
  auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  std::fprintf(stderr, "PELL_MARK %.*s %lld\n", static_cast<int>(name.size()), name.data(), static_cast<long long>(ns));
  std::fflush(stderr);
}

}  // namespace shell::bench
