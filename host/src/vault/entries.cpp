/*
 * Renames, moves, deletes and reveals files or folders given as workspace-relative paths. Each
 * call first resolves the path against the workspace directory and returns any resolve error
 * unchanged. Rename and move answer the new relative path, or the old one when nothing changes,
 * and refuse to land on an entry that already exists.
 */
#include "entries.hpp"

#include <cstdio>
#include <system_error>

#include "drafts.hpp"
#include "paths_rules.hpp"
#include "shell/fs_util.hpp"
#include "shell/trash.hpp"

namespace tarn_editor_lib::vault {

namespace fs = std::filesystem;
using shell::fail;
using shell::format_message;
using shell::Result;

namespace {

Result<void> rename_path(const fs::path& from, const fs::path& to) {
  // On failure the errno left by rename becomes the message text.
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(shell::fs::errno_text(errno));
  return {};
}

}  // namespace

Result<std::string> entry_rename(const fs::path& dir, const std::string& path, const std::string& name) {
  auto from = resolve(dir, path);
  if (!from) return std::move(from).take_error();
  if (!shell::fs::exists_following(*from)) return fail(format_message("找不到 {}", {path}));
  std::string new_name = sanitize_title(name);
  std::error_code ec;
  if (fs::is_regular_file(*from, ec)) {
    std::string old_ext = ext_of(from->filename().string());
    // A file keeps its extension: renaming "a.md" to "b" gives "b.md", "b.md" stays as typed, and
    // "b.txt" becomes "b.txt.md". A folder takes the sanitized name unchanged.
    if (!old_ext.empty() && ext_of(new_name) != old_ext) new_name += "." + old_ext;
  }
  size_t slash = path.rfind('/');
  // Only the last segment changes; a path with no slash, or with only a leading one, becomes the
  // bare name.
  std::string new_path = slash == std::string::npos || slash == 0 ? new_name : path.substr(0, slash) + "/" + new_name;
  auto to = resolve(dir, new_path);
  if (!to) return std::move(to).take_error();
  if (*to == *from) return path;
  if (shell::fs::entry_exists(*to)) {
    // The same file under another letter case (case-insensitive file systems)
    // may be renamed onto itself.
    std::error_code from_ec, to_ec;
    fs::path canon_from = fs::canonical(*from, from_ec);
    fs::path canon_to = fs::canonical(*to, to_ec);
    bool same = !from_ec && !to_ec && canon_from == canon_to;
    // If both canonical lookups fail, the clash cannot be judged and the rename goes ahead; if
    // only one fails, it is refused.
    bool unknown = from_ec && to_ec;
    if (!same && !unknown) return fail(format_message("这个位置已经有「{}」了", {new_name}));
  }
  if (auto moved = rename_path(*from, *to); !moved) return fail(format_message("改名失败：{}", {moved.error()}));
  return new_path;
}

Result<std::string> entry_move(const fs::path& dir, const std::string& path, const std::string& to_parent) {
  auto from = resolve(dir, path);
  if (!from) return std::move(from).take_error();
  if (!shell::fs::exists_following(*from)) return fail(format_message("找不到 {}", {path}));
  auto target = resolve(dir, to_parent);
  if (!target) return std::move(target).take_error();
  std::error_code ec;
  if (!fs::is_directory(*target, ec)) return fail("目标不是文件夹");
  // The added "/" keeps siblings apart, so moving "a" into "a/b" is refused but moving it into
  // "ab" is not.
  if (to_parent == path || to_parent.starts_with(path + "/")) return fail("不能把文件夹移进它自己里面");
  if (parent_of(path) == to_parent) return path;
  std::string name = last_segment(path);
  std::string new_path = join_rel(to_parent, name);
  auto to = resolve(dir, new_path);
  if (!to) return std::move(to).take_error();
  if (shell::fs::entry_exists(*to)) return fail(format_message("那边已经有「{}」了", {name}));
  if (auto moved = rename_path(*from, *to); !moved) return fail(format_message("移动失败：{}", {moved.error()}));
  return new_path;
}

Result<void> entry_delete(const fs::path& dir, const std::string& path) {
  // An empty path, or one made only of slashes, would name the workspace root.
  if (path.find_first_not_of('/') == std::string::npos) return fail("不能删除工作区本身");
  auto full = resolve(dir, path);
  if (!full) return std::move(full).take_error();
  // To the trash, never removed for good: a link goes itself, not its target.
  if (auto trashed = shell::fs::move_to_trash(*full); !trashed)
    return fail(format_message("删不掉 {}：{}", {path, trashed.error()}));
  return {};
}

Result<void> entry_reveal(const fs::path& dir, const std::string& path, shell::Platform& platform) {
  auto full = resolve(dir, path);
  if (!full) return std::move(full).take_error();
  if (!shell::fs::exists_following(*full)) return fail(format_message("找不到 {}", {path}));
  std::error_code ec;
  fs::path absolute = fs::absolute(*full, ec);
  if (ec) absolute = *full;
  if (auto shown = platform.reveal_path(absolute.string()); !shown)
    return fail(format_message("打开文件管理器失败：{}", {shown.error()}));
  return {};
}

}  // namespace tarn_editor_lib::vault
