#pragma once
// The Model Context Protocol server over standard input and output: JSON-RPC
// 2.0, one message per line. Standard output carries protocol messages only;
// everything else goes to standard error.
#include <iosfwd>
#include <optional>
#include <string>

#include "core_runtime.hpp"

namespace tarn_editor_lib::cli {

// Protocol revisions this server speaks, newest first.
inline constexpr const char* kProtocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26"};

// Serves until the input ends and every request is answered. `workspace`
// overrides the one the app remembers. Answers the exit code.
int serve_mcp(CoreRuntime& core, const std::optional<std::string>& workspace, std::istream& in, std::ostream& out);

}  // namespace tarn_editor_lib::cli
