#pragma once
// Diagnostic log facade. Records are dropped unless PELL_LOG names a sink
// ("stderr" or a file path); secrets are never passed here.
#include <string_view>

namespace shell::log {

void info(std::string_view target, std::string_view message);
void warn(std::string_view target, std::string_view message);
bool enabled();

}  // namespace shell::log
