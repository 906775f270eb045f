/*
 * Builds the addresses of the outside services from built-in defaults overlaid by environment
 * variables, and serves them to the page as one fixed JSON object through the `app_endpoints`
 * command.
 */
#include "endpoints.hpp"

#include <cstdlib>

namespace tarn_editor_lib::endpoints {

namespace {

// An unset variable and one set to the empty string both fall back to `fallback`, so exporting
// `NAME=` cannot blank an address.
std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::string(fallback);
}

}  // namespace

Endpoints from_environment() {
  return {
      env_or("PELL_WECHAT_API_BASE", "https://api.weixin.qq.com"),
      env_or("PELL_IP_LOOKUP_URL", "https://api.ipify.org?format=json"),
      env_or("PELL_READER_URL", "https://r.jina.ai/"),
      env_or("PELL_WECHAT_ARTICLE_HOST", "mp.weixin.qq.com"),
      env_or("PELL_UPDATE_FEED", "https://github.com/pelleditor/pelleditor/releases/latest/download/latest.json"),
  };
}

shell::Json to_json(const Endpoints& e) {
  return shell::Json{{"wechatApiBase", e.wechat_api_base},
                     {"ipLookupUrl", e.ip_lookup_url},
                     {"readerUrl", e.reader_url},
                     {"wechatArticleHost", e.wechat_article_host},
                     {"updateFeed", e.update_feed}};
}

void register_commands(shell::CommandTable& table, Endpoints endpoints) {
  using namespace shell;
  // The JSON is built once, when the command is registered, and captured by value, so the command
  // answers the same object for the whole process.
  table.add({"app_endpoints", Thread::Main, {}, [json = to_json(endpoints)](const Args&, Context&) -> Result<Json> {
               return json;
             }});
}

}  // namespace tarn_editor_lib::endpoints
