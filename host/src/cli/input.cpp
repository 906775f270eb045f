/*
 * Checks and reads files named on the command line. regular_file is the shared gate: it refuses
 * missing files, folders, special files and files over a size limit, and returns the canonical
 * path. read_draft and read_picture run that gate with their own limits, check the extension, read
 * the bytes and build a Draft or a Picture. check_draft_text applies the draft size and UTF-8
 * rules to text that did not come from a file.
 */
#include "input.hpp"

#include "launch/launch.hpp"
#include "shell/base64.hpp"
#include "shell/fs_util.hpp"
#include "shell/text.hpp"
#include "vault/paths_rules.hpp"
#include "vault/text_io.hpp"

namespace tarn_editor_lib::cli {

namespace fs = std::filesystem;
using shell::fail;
using shell::format_message;
using shell::Result;

namespace {

// Rounds up to whole mebibytes, so 1 byte gives "1 MB", 1048577 bytes gives "2 MB" and 0 gives "0
// MB".
std::string megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

}  // namespace

Result<fs::path> regular_file(const std::string& arg, std::uint64_t limit) {
  if (arg.empty()) return fail("文件名是空的");
  auto info = shell::fs::stat_path(arg);
  if (!info) {
    // A failed stat is NotFound only when the entry is truly absent. Any other stat failure
    // reports the stat error itself.
    if (!shell::fs::entry_exists(arg)) return fail(shell::ErrorCode::NotFound, format_message("找不到文件：{}", {arg}));
    return fail(format_message("读不了 {}：{}", {arg, info.error()}));
  }
  // The folder test comes before the regular-file test, so a directory gets its own message rather
  // than the generic one.
  if (info->is_dir) return fail(format_message("{} 是文件夹，不是文件", {arg}));
  if (!info->is_regular) return fail(format_message("{} 不是普通文件（命名管道、设备之类不能读）", {arg}));
  if (info->size > limit)
    return fail(shell::ErrorCode::TooLarge,
                format_message("{} 太大：{}，最多 {}", {arg, megabytes(info->size), megabytes(limit)}));
  std::error_code ec;
  // The returned path is absolute and, through canonical, has symlinks and dot segments resolved.
  fs::path full = fs::canonical(fs::absolute(arg, ec), ec);
  if (ec) return fail(format_message("读不了 {}：{}", {arg, ec.message()}));
  return full;
}

Result<void> check_draft_text(const std::string& text) {
  // Size is checked before the UTF-8 scan, so oversized text is refused without being walked.
  if (text.size() > kMaxDraftBytes)
    return fail(shell::ErrorCode::TooLarge,
                format_message("草稿太大：{}，最多 {}", {megabytes(text.size()), megabytes(kMaxDraftBytes)}));
  if (!shell::text::is_valid_utf8(text)) return fail("草稿不是有效的 UTF-8 文本");
  return {};
}

Result<Draft> read_draft(const std::string& arg) {
  auto full = regular_file(arg, kMaxDraftBytes);
  if (!full) return std::move(full).take_error();
  // The extension is taken from the canonical file name, so for a symlink it is the target's name
  // that must be a draft type.
  if (!vault::is_draft_ext(vault::ext_of(full->filename().string())))
    return fail(format_message("{} 不是 Markdown 草稿（要 .md、.markdown 或 .txt 文件）", {arg}));
  std::string content;
  if (auto read = vault::read_text_into(*full, content); !read) {
    std::string bytes;
    // When the text read fails, a raw re-read tells an encoding problem apart from an I/O problem.
    if (shell::fs::read_file_into(*full, bytes) && !shell::text::is_valid_utf8(bytes))
      return fail(format_message("{} 不是 UTF-8 文本（可能是别的编码或二进制文件）", {arg}));
    return fail(format_message("读不了 {}：{}", {arg, read.error()}));
  }
  // It may have grown between the check and the read.
  if (content.size() > kMaxDraftBytes)
    return fail(shell::ErrorCode::TooLarge, format_message("{} 太大：最多 {}", {arg, megabytes(kMaxDraftBytes)}));
  auto target = launch::workspace_of(*full);
  Draft draft;
  draft.path = *full;
  draft.dir = target.dir;
  // Falls back to the bare file name when workspace_of gives no draft id.
  draft.id = target.draft_id.value_or(full->filename().string());
  draft.name = vault::stem_of(full->filename().string());
  draft.content = std::move(content);
  return draft;
}

Result<Picture> read_picture(const std::string& arg) {
  auto full = regular_file(arg, kMaxCoverBytes);
  if (!full) return std::move(full).take_error();
  if (!vault::is_image_path(full->filename().string()))
    return fail(format_message("{} 不是图片（要 PNG、JPEG、GIF、WebP 之类）", {arg}));
  std::string bytes;
  if (auto read = shell::fs::read_file_into(*full, bytes); !read)
    return fail(format_message("读不了 {}：{}", {arg, read.error()}));
  // The MIME type comes from the file name, not from the bytes.
  return Picture{shell::data_uri(vault::mime_of(full->filename().string()), bytes), full->filename().string()};
}

}  // namespace tarn_editor_lib::cli
