#pragma once
#include <nlohmann/json.hpp>

namespace shell {
// Answers keep their members in the order the code writes them; files that need
// sorted keys use nlohmann::json (std::map) explicitly.
using Json = nlohmann::ordered_json;
}  // namespace shell
