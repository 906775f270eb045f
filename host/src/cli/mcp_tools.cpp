/*
 * Builds the tool descriptors that tools/list returns. object_schema closes each input schema
 * against extra properties, and tool adds default annotations of read-only as given and open-world
 * false. After the six tools are pushed, two of them get their annotations adjusted by index.
 */
#include "mcp_tools.hpp"

namespace tarn_editor_lib::cli {

using shell::Json;

namespace {

// additionalProperties false makes the schema reject any argument not listed.
Json object_schema(Json properties, Json required) {
  return Json{{"type", "object"},
              {"properties", std::move(properties)},
              {"required", std::move(required)},
              {"additionalProperties", false}};
}

// openWorldHint always starts as false; push_draft overrides it below.
Json tool(const char* name, const char* title, const char* description, Json schema, bool read_only) {
  return Json{{"name", name},
              {"title", title},
              {"description", description},
              {"inputSchema", std::move(schema)},
              {"annotations", Json{{"readOnlyHint", read_only}, {"openWorldHint", false}}}};
}

// The path schema shared by every tool that takes a draft path.
const Json kPath = {{"type", "string"}, {"description", "草稿在工作区里的相对路径，例如 \"文章/第一篇.md\""}};

}  // namespace

Json mcp_tool_list() {
  Json tools = Json::array();
  tools.push_back(tool("list_drafts", "列出草稿",
                       "列出工作区里的全部 Markdown 草稿（相对路径、名字、大小、修改时间，毫秒）。",
                       object_schema(Json::object(), Json::array()), true));
  tools.push_back(tool("read_draft", "读草稿", "读出一篇草稿的 Markdown 原文和修改时间。",
                       object_schema(Json{{"path", kPath}}, Json::array({"path"})), true));
  tools.push_back(tool(
      "write_draft", "写草稿",
      "把 Markdown 写进工作区里的一篇草稿（没有就新建；先写临时文件再换上去，不会留下写了一半的文件）。"
      "给了 expectedUpdatedAt 而磁盘上的修改时间不同（别人改过）时不写并报错。路径只能在工作区里。",
      object_schema(Json{{"path", kPath},
                         {"content", {{"type", "string"}, {"description", "整篇草稿的 Markdown"}}},
                         {"expectedUpdatedAt",
                          {{"type", "number"}, {"description", "读草稿时得到的 updatedAt；用来发现别人同时的修改"}}}},
                    Json::array({"path", "content"})),
      false));
  tools.push_back(tool("list_themes", "列出主题",
                       "列出排版主题：内置主题和主题文件夹里的自定义主题（id、名字、明暗）。",
                       object_schema(Json::object(), Json::array()), true));
  tools.push_back(tool(
      "render_draft", "排版草稿",
      "把草稿排成「复制为富文本」放进剪贴板的 HTML（内联样式，工作区图片为 data: "
      "地址）。主题和密度不给时用工作区的选择。",
      object_schema(Json{{"path", kPath},
                         {"theme", {{"type", "string"}, {"description", "主题 id（见 list_themes）"}}},
                         {"density", {{"type", "string"}, {"enum", Json::array({"compact", "standard", "roomy"})}}}},
                    Json::array({"path"})),
      true));
  // The bounds on index are the same 0 to 7 that push_draft checks in the server.
  Json update = {
      {"type", "object"},
      {"description", "覆盖已有草稿里的一篇，而不是新建"},
      {"properties",
       {{"mediaId", {{"type", "string"}}}, {"index", {{"type", "integer"}, {"minimum", 0}, {"maximum", 7}}}}},
      {"required", Json::array({"mediaId", "index"})},
      {"additionalProperties", false}};
  tools.push_back(tool(
      "push_draft", "推送草稿",
      "把草稿推到公众号草稿箱（用应用里保存的账号，和窗口里「推草稿」同样的检查、传图和缓存），答出草稿的 media_id。",
      object_schema(
          Json{{"path", kPath},
               {"cover", {{"type", "string"}, {"description", "封面图在工作区里的相对路径；不给就用正文第一张图"}}},
               {"update", update}},
          Json::array({"path"})),
      false));
  // Writing replaces a draft's text; pushing talks to WeChat.
  tools[2]["annotations"]["destructiveHint"] = true;
  // Indices follow push order (0 list_drafts, 1 read_draft, 2 write_draft, 3 list_themes, 4
  // render_draft, 5 push_draft); reordering the pushes would move these hints onto the wrong
  // tools.
  tools[5]["annotations"]["destructiveHint"] = false;
  // push_draft is the only tool marked as reaching outside the local workspace.
  tools[5]["annotations"]["openWorldHint"] = true;
  return tools;
}

}  // namespace tarn_editor_lib::cli
