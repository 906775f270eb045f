/*
 * Registers the dialog, opener, clipboard and app-info commands, plus the http and process
 * services, in one command table. Each handler builds the Platform option structs from its Args
 * and calls ctx.platform on the main thread. A platform error passes through with its code, a user
 * cancel becomes null and a value becomes JSON. The app-info commands copy version, name and
 * identifier at registration, so later changes to the config are not seen.
 */
#include <cctype>
#include <string>
#include <vector>

#include "app.hpp"
#include "http/http_client.hpp"
#include "process.hpp"

namespace shell {
namespace {

// Non-array input yields no filters and non-object entries are skipped. An entry without a usable
// name or extensions still becomes a filter with empty fields.
std::vector<DialogFilter> filters_of(const Json& value) {
  std::vector<DialogFilter> out;
  if (!value.is_array()) return out;
  for (const auto& f : value) {
    if (!f.is_object()) continue;
    DialogFilter filter;
    if (f.contains("name") && f["name"].is_string()) filter.name = f["name"].get<std::string>();
    if (f.contains("extensions") && f["extensions"].is_array()) {
      for (const auto& e : f["extensions"])
        if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
    }
    out.push_back(std::move(filter));
  }
  return out;
}

MessageOptions message_options(const Args& args) {
  MessageOptions options;
  options.message = args.str("message");
  // Absent options get defaults: the title "PellEditor", the kind "info" and empty button labels.
  options.title = args.opt_str("title").value_or("PellEditor");
  options.kind = args.opt_str("kind").value_or("info");
  options.ok_label = args.opt_str("okLabel").value_or("");
  options.cancel_label = args.opt_str("cancelLabel").value_or("");
  return options;
}

}  // namespace

void register_shell_services(CommandTable& table, const AppConfig& config) {
  table.add({"plugin:dialog|open",
             Thread::Main,
             {{"title", Kind::String, true},
              {"filters", Kind::Any, true},
              {"defaultPath", Kind::String, true},
              {"directory", Kind::Bool, true},
              {"multiple", Kind::Bool, true}},
             [](const Args& args, Context& ctx) -> Result<Json> {
               OpenDialogOptions options;
               options.title = args.str("title");
               // filters is declared Kind::Any, so its shape is checked only by filters_of.
               options.filters = filters_of(args.json("filters"));
               options.default_path = args.str("defaultPath");
               options.directory = args.boolean("directory");
               options.multiple = args.boolean("multiple");
               auto picked = ctx.platform.open_dialog(options);
               if (!picked) return std::move(picked).take_error();
               // nullopt from the platform is a cancel, answered as null.
               if (!picked->has_value()) return Json(nullptr);
               const auto& paths = **picked;
               // With multiple set, the page gets an array even when it is empty; otherwise it
               // gets the first path, or null when none came back.
               if (options.multiple) return Json(paths);
               return paths.empty() ? Json(nullptr) : Json(paths.front());
             }});
  table.add({"plugin:dialog|save",
             Thread::Main,
             {{"title", Kind::String, true}, {"filters", Kind::Any, true}, {"defaultPath", Kind::String, true}},
             [](const Args& args, Context& ctx) -> Result<Json> {
               SaveDialogOptions options;
               options.title = args.str("title");
               options.filters = filters_of(args.json("filters"));
               options.default_path = args.str("defaultPath");
               auto picked = ctx.platform.save_dialog(options);
               if (!picked) return std::move(picked).take_error();
               return picked->has_value() ? Json(**picked) : Json(nullptr);
             }});
  // message is the only required parameter; the message and confirm commands share this list.
  const std::vector<Param> message_params = {{"message", Kind::String},
                                             {"title", Kind::String, true},
                                             {"kind", Kind::String, true},
                                             {"okLabel", Kind::String, true},
                                             {"cancelLabel", Kind::String, true}};
  table.add({"plugin:dialog|message", Thread::Main, message_params, [](const Args& args, Context& ctx) -> Result<Json> {
               auto done = ctx.platform.message_dialog(message_options(args));
               if (!done) return std::move(done).take_error();
               return Json(nullptr);
             }});
  table.add({"plugin:dialog|confirm", Thread::Main, message_params, [](const Args& args, Context& ctx) -> Result<Json> {
               auto answer = ctx.platform.confirm_dialog(message_options(args));
               if (!answer) return std::move(answer).take_error();
               // confirm answers the user's choice as a boolean.
               return Json(*answer);
             }});
  table.add({"plugin:opener|open_url",
             Thread::Main,
             {{"url", Kind::String}},
             [](const Args& args, Context& ctx) -> Result<Json> {
               std::string url = args.str("url");
               std::string lower;
               for (char c : url.substr(0, 8))
                 lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
               // Only web addresses; anything else could launch a local program.
               if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0)
                 return fail(format_message("只能打开网页地址：{}", {url}));
               auto opened = ctx.platform.open_url(url);
               if (!opened) return std::move(opened).take_error();
               return Json(nullptr);
             }});
  table.add({"plugin:clipboard-manager|read_text", Thread::Main, {}, [](const Args&, Context& ctx) -> Result<Json> {
               auto text = ctx.platform.read_clipboard_text();
               if (!text) return std::move(text).take_error();
               // An empty clipboard answers null rather than an empty string.
               return text->has_value() ? Json(**text) : Json(nullptr);
             }});
  http::register_service(table);
  process::register_service(table);
  // Copied into locals so each lambda captures its own string and does not depend on config
  // outliving the table.
  std::string version = config.version;
  std::string name = config.product_name;
  std::string identifier = config.identifier;
  table.add({"plugin:app|version", Thread::Main, {}, [version](const Args&, Context&) -> Result<Json> {
               return Json(version);
             }});
  table.add(
      {"plugin:app|name", Thread::Main, {}, [name](const Args&, Context&) -> Result<Json> { return Json(name); }});
  table.add({"plugin:app|identifier", Thread::Main, {}, [identifier](const Args&, Context&) -> Result<Json> {
               return Json(identifier);
             }});
}

}  // namespace shell
