#pragma once
// Milestones for the benchmarks: printed on standard error as
// "PELL_MARK <name> <monotonic ns>" when PELL_BENCH_MARKS is set, else nothing.
#include <string>
#include <string_view>

namespace shell::bench {

bool enabled();
// The value of PELL_BENCH_MARKS ("1", or "echo" to time the bridge in the page).
std::string mode();
void mark(std::string_view name);

}  // namespace shell::bench
