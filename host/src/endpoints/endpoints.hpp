#pragma once
#include <string>

#include "shell/bridge.hpp"

namespace tarn_editor_lib::endpoints {

// Addresses of the outside services the page talks to. Each has a built-in
// default and can be replaced by an environment variable read once at start,
// which is how tests point the app at local stand-ins.
struct Endpoints {
  std::string wechat_api_base;      // PELL_WECHAT_API_BASE
  std::string ip_lookup_url;        // PELL_IP_LOOKUP_URL
  std::string reader_url;           // PELL_READER_URL
  std::string wechat_article_host;  // PELL_WECHAT_ARTICLE_HOST
  std::string update_feed;          // PELL_UPDATE_FEED
};

// Defaults overlaid with the environment.
Endpoints from_environment();

shell::Json to_json(const Endpoints& endpoints);

// `app_endpoints`: the addresses above, as read at start.
void register_commands(shell::CommandTable& table, Endpoints endpoints);

}  // namespace tarn_editor_lib::endpoints
