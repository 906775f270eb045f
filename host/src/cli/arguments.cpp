/*
 * Turns the words after the program name into an Invocation. The first word picks the command; the
 * later words are options from that command's list or positional file arguments. Each option takes
 * exactly one value, given either as --name=value or as the next word; apply stores it and
 * parse_update checks --update. A help word anywhere before "--" yields Command::Help, and every
 * other mistake comes back as a failure message.
 */
#include "arguments.hpp"

#include "command_names.hpp"

#include <charconv>
#include <map>

namespace tarn_editor_lib::cli {

using shell::fail;
using shell::Result;

namespace {

const std::map<std::string, Command> kCommands = {
    {"render", Command::Render}, {"publish", Command::Publish}, {"mcp", Command::Mcp}};

// Options each command takes, each with one value.
const std::map<Command, std::vector<std::string>> kOptions = {
    {Command::Render, {"--theme", "--density", "-o", "--output"}},
    {Command::Publish, {"--cover", "--update"}},
    {Command::Mcp, {"--workspace"}},
};

bool is_help(const std::string& arg) { return is_help_word(arg); }

// Splits at the last colon, so a media id may contain colons: "a:b:3" gives media id "a:b" and
// index 3. The index must fill the rest and lie in 0..7. "abc:8" and "abc:1x" both fail, and so
// does "abc:+1" because from_chars takes no sign.
Result<DraftUpdate> parse_update(const std::string& value) {
  auto colon = value.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == value.size())
    return fail("--update 要写成 MEDIA_ID:INDEX（例如 abc123:0），现在是「" + value + "」");
  DraftUpdate update;
  update.media_id = value.substr(0, colon);
  const char* first = value.data() + colon + 1;
  const char* last = value.data() + value.size();
  auto [end, error] = std::from_chars(first, last, update.index);
  if (error != std::errc() || end != last || update.index < 0 || update.index > 7)
    return fail("--update 的 INDEX 是草稿里文章的位置，0 到 7，现在是「" + std::string(first, last) + "」");
  return update;
}

Result<void> apply(Invocation& out, const std::string& option, const std::string& value) {
  // No option accepts an empty value, for example --theme=.
  if (value.empty()) return fail(option + " 不能是空的");
  // A repeated option overwrites the earlier value.
  if (option == "--theme") out.theme = value;
  if (option == "--density") out.density = value;
  if (option == "-o" || option == "--output") out.output = value;
  if (option == "--cover") out.cover = value;
  if (option == "--workspace") out.workspace = value;
  if (option == "--update") {
    auto update = parse_update(value);
    if (!update) return std::move(update).take_error();
    out.update = *update;
  }
  return {};
}

}  // namespace

bool is_command_line_arguments(const std::vector<std::string>& args) {
  return !args.empty() && starts_command_line(args[0]);
}

Result<Invocation> parse_arguments(const std::vector<std::string>& args) {
  Invocation out;
  // Empty arguments or a leading help word give the default Invocation, which is Command::Help.
  if (args.empty() || is_help(args[0])) return out;
  auto command = kCommands.find(args[0]);
  if (command == kCommands.end()) return fail("不认识的命令「" + args[0] + "」（用 --help 看看有哪些）");
  out.command = command->second;
  // at() finds an entry here, since every command in kCommands has one in kOptions.
  const auto& options = kOptions.at(out.command);
  std::vector<std::string> positional;
  bool only_positional = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!only_positional && is_help(arg)) {
      out.command = Command::Help;
      return out;
    }
    // After "--", every word is positional, even "-x" or "--help".
    if (!only_positional && arg == "--") {
      only_positional = true;
      continue;
    }
    // Empty words and a lone "-" are positional.
    if (only_positional || arg.empty() || arg[0] != '-' || arg == "-") {
      positional.push_back(arg);
      continue;
    }
    std::string option = arg;
    std::optional<std::string> value;
    // Only long options split at '='; "-o=x" stays the whole option name and fails as unknown.
    if (auto eq = arg.find('='); eq != std::string::npos && arg.starts_with("--")) {
      option = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    bool known = false;
    for (const auto& name : options) known = known || name == option;
    if (!known) return fail(args[0] + " 不认识选项「" + option + "」（用 --help 看看有哪些）");
    if (!value) {
      if (i + 1 >= args.size()) return fail(option + " 后面少了值");
      // The next word is taken even if it starts with '-': "-o --theme" sets the output to
      // "--theme".
      value = args[++i];
    }
    if (auto applied = apply(out, option, *value); !applied) return std::move(applied).take_error();
  }
  // mcp takes no file; render and publish take exactly one. For example, "render a.md b.md" fails
  // and names "b.md".
  const bool wants_file = out.command != Command::Mcp;
  if (wants_file && positional.empty())
    return fail(args[0] + " 要一个 Markdown 文件，例如：pelleditor " + args[0] + " 文章.md");
  if (positional.size() > (wants_file ? 1u : 0u))
    return fail(args[0] + " 多了参数「" + positional[wants_file ? 1 : 0] + "」");
  if (wants_file) out.file = positional[0];
  return out;
}

std::string help_text() {
  return R"(PellEditor —— Markdown 写作，一键转成公众号内联样式富文本

用法：
  pelleditor [文件或文件夹]
      打开窗口；给了 Markdown 文件就打开它，给了文件夹就把它当作工作区。

  pelleditor render 文件.md [--theme 主题] [--density 密度] [-o 输出.html]
      把文章排成「复制为富文本」放进剪贴板的 HTML（同样的字节），写到标准输出或 -o 指定的文件。
      --theme ID        主题（内置或主题文件夹里的自定义主题；默认用工作区的选择）
      --density ID      排版密度：compact、standard、roomy（默认用工作区的选择）
      -o, --output 文件  写到这个文件（先写临时文件再换上去），不写到标准输出

  pelleditor publish 文件.md [--cover 图片] [--update MEDIA_ID:INDEX]
      推到公众号草稿箱，用应用里保存的账号；和窗口里的「推草稿」同样的检查、传图和缓存。
      进度写到标准错误，草稿的 media_id 写到标准输出。
      --cover 图片                 封面图（不给就用正文第一张图）
      --update MEDIA_ID:INDEX      覆盖已有草稿里的第 INDEX 篇（从 0 数起），不新建

  pelleditor mcp [--workspace 文件夹]
      Model Context Protocol 服务器（标准输入输出上的 JSON-RPC 2.0），给 Claude Code、Codex 等代理用。
      工具：列出草稿、读草稿、写草稿、列出主题、排版草稿、推送草稿。
      --workspace 文件夹   用这个工作区（默认是应用记住的工作区）

  pelleditor --help
      显示这段说明。

文章里的工作区图片以 data: 地址嵌入；主题和密度没指定时用工作区在应用里的选择。
环境变量 PELL_WECHAT_API_BASE 等与应用里一样生效。
出错时把原因写到标准错误，退出码非 0（用法错误是 2）。
)";
}

}  // namespace tarn_editor_lib::cli
