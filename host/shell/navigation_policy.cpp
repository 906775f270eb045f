#include "navigation_policy.hpp"

namespace shell {
namespace {

std::string_view without_fragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

}  // namespace

bool is_app_page(std::string_view uri) {
  if (!uri.starts_with(kAppPage)) return false;
  std::string_view rest = uri.substr(kAppPage.size());
  return rest.empty() || rest.front() == '#' || rest.front() == '?';
}

bool allow_navigation(bool locked, std::string_view current, std::string_view target, bool reload) {
  if (!locked) return target.starts_with(kAppOrigin) || target == "about:blank";
  // A jump to an anchor keeps the document; everything else would replace it.
  return !reload && target.find('#') != std::string_view::npos && !current.empty() &&
         without_fragment(target) == without_fragment(current);
}

}  // namespace shell
