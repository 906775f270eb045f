#pragma once
// Text checks shared by the product: UTF-8 validity, lossy conversion of
// outside bytes, and trimming Unicode white space.
#include <string>
#include <string_view>

namespace shell::text {

bool is_valid_utf8(std::string_view text);
// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string utf8_lossy(std::string_view bytes);
// Without leading and trailing Unicode white space (U+3000 too).
std::string trim_space(std::string_view text);

}  // namespace shell::text
