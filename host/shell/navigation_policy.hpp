#pragma once
// Which navigations the web view may follow. Until the application page has
// loaded, only the page itself (and the empty start page) may be loaded; after
// that the main frame never leaves the page: no other address, no about:blank,
// no reload. Moving to an anchor inside the page stays possible.
#include <string_view>

namespace shell {

// The address the application page is loaded from.
inline constexpr std::string_view kAppPage = "pell://app/index.html";
inline constexpr std::string_view kAppOrigin = "pell://app/";

// True for the application page itself (with or without query or fragment).
bool is_app_page(std::string_view uri);

// `locked`: the application page has been loaded; `current`: the view's address;
// `reload`: the navigation reloads the current page.
bool allow_navigation(bool locked, std::string_view current, std::string_view target, bool reload);

}  // namespace shell
