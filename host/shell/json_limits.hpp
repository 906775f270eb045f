#pragma once
// Outside JSON (bridge lines, files) is checked for nesting depth before it is
// parsed: values nested deeper than this could overflow the stack when copied
// or written out.
#include <cstddef>
#include <string_view>

namespace shell {

inline constexpr std::size_t kMaxJsonDepth = 512;
inline constexpr const char* kJsonTooDeep = "JSON 嵌套太深，超过 512 层";

// True when arrays and objects in `text` nest deeper than `max_depth`. The text
// need not be valid JSON; string contents are skipped.
bool json_too_deep(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Parses outside JSON; the result is discarded when the text is invalid or
// nested too deep.
template <class J>
J parse_outside_json(std::string_view text) {
  if (json_too_deep(text)) return J(J::value_t::discarded);
  return J::parse(text, nullptr, false);
}

}  // namespace shell
