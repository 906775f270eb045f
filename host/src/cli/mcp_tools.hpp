#pragma once
// The tools the MCP server offers: their descriptions for tools/list.
#include "shell/json.hpp"

namespace tarn_editor_lib::cli {

shell::Json mcp_tool_list();

}  // namespace tarn_editor_lib::cli
