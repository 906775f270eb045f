#include "json_limits.hpp"

#include <cstring>

namespace shell {

bool json_too_deep(std::string_view text, std::size_t max_depth) {
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t depth = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (c == '"') {
      // Jump to the closing quote: one not preceded by an odd run of backslashes.
      for (;;) {
        const void* q = std::memchr(s + i + 1, '"', n - i - 1);
        if (!q) return false;
        i = static_cast<std::size_t>(static_cast<const char*>(q) - s);
        std::size_t slashes = 0;
        while (s[i - 1 - slashes] == '\\') ++slashes;
        if (slashes % 2 == 0) break;
      }
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace shell
