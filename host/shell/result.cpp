/*
 * Turns error codes into the names sent over the bridge and fills "{}" placeholders in message
 * templates.
 */
#include "result.hpp"

namespace shell {

std::string_view code_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::Failed: return "failed";
    case ErrorCode::Exists: return "exists";
    case ErrorCode::NotFound: return "not_found";
    case ErrorCode::Cancelled: return "cancelled";
    case ErrorCode::TooLarge: return "too_large";
    case ErrorCode::NotSupported: return "not_supported";
    case ErrorCode::InvalidRequest: return "bad_request";
  }
  // A value outside the enumerators also maps to "failed".
  return "failed";
}

std::string format_message(std::string_view tmpl, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(tmpl.size() + 32);
  auto it = values.begin();
  for (size_t i = 0; i < tmpl.size(); ++i) {
    // Example: "a{}b{}" with the single value "X" gives "aXb{}". Extra placeholders stay literal,
    // extra values are dropped, and a lone "{" is copied as is.
    if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}' && it != values.end()) {
      out.append(*it++);
      ++i;
    } else {
      out.push_back(tmpl[i]);
    }
  }
  return out;
}

}  // namespace shell
