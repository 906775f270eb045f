#pragma once
// Milestones for the benchmarks: printed on standard error as
// "PELL_MARK <name> <monotonic ns>" when PELL_BENCH_MARKS is set, else nothing.
#include <string_view>

namespace shell::bench {

bool enabled();
void mark(std::string_view name);

}  // namespace shell::bench
