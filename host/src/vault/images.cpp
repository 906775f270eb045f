/*
 * Stores images sent as base64 data URIs under the workspace's images folder, reads them back as
 * data URIs, and moves them to the trash. Every call first maps its relative path through resolve,
 * so a path that would leave the workspace is refused before anything touches the disk.
 * image_write returns the relative path it used, and image_read and image_delete take that same
 * form.
 */
#include "images.hpp"

#include <cerrno>

#include "paths_rules.hpp"
#include "shell/base64.hpp"
#include "shell/fs_util.hpp"
#include "shell/paths.hpp"
#include "shell/trash.hpp"
#include "text_io.hpp"

namespace tarn_editor_lib::vault {

namespace fs = std::filesystem;
using shell::fail;
using shell::format_message;
using shell::Result;

Result<std::string> image_write(const fs::path& dir, const std::string& name, const std::string& data_url,
                                bool overwrite) {
  // Only the part before the first comma is the header. Only the part after it is decoded, so a
  // URI with no comma is refused outright.
  size_t comma = data_url.find(',');
  if (comma == std::string::npos) return fail("不是合法的 data URI");
  std::string_view header(data_url.data(), comma);
  // The media type in the header is not checked. The type given on reading comes from the file's
  // extension through mime_of.
  if (header.find(";base64") == std::string_view::npos) return fail("只接受 base64 编码的 data URI");
  auto bytes = shell::base64_decode(std::string_view(data_url).substr(comma + 1));
  if (!bytes) return fail(format_message("图片解码失败：{}", {bytes.error()}));
  // Checked as a single segment, so the name cannot add folders under images/.
  if (auto ok = safe_segment(name); !ok) return std::move(ok).take_error();
  std::string rel = "images/" + name;
  auto full = resolve(dir, rel);
  if (!full) return std::move(full).take_error();
  if (auto made = shell::paths::ensure_dir(full->parent_path()); !made)
    return fail(format_message("建不了 images 目录：{}", {made.error()}));
  // Two images chosen under one name must not lose either of them.
  if (!overwrite && shell::fs::entry_exists(*full))
    return fail(shell::ErrorCode::Exists, format_message("已经有同名图片「{}」了", {name}));
  if (auto written = shell::fs::write_file_atomic(*full, *bytes, {.replace = overwrite}); !written)
    return fail(written.code(), format_message("写不了图片 {}：{}", {name, written.error()}));
  // Returns the workspace-relative path; for example, name "a.png" gives "images/a.png".
  return rel;
}

Result<std::string> image_read(const fs::path& dir, const std::string& path) {
  auto full = resolve(dir, path);
  if (!full) return std::move(full).take_error();
  std::string bytes;
  if (auto read = read_bytes_into(*full, bytes); !read)
    return fail(format_message("读不了图片 {}：{}", {path, read.error()}));
  // The MIME type follows the extension of path, so an unknown extension comes back as
  // application/octet-stream.
  return shell::data_uri(mime_of(path), bytes);
}

Result<void> image_delete(const fs::path& dir, const std::string& path) {
  auto full = resolve(dir, path);
  if (!full) return std::move(full).take_error();
  // The file goes to the trash rather than being unlinked, and the trash's own error is kept in
  // the message.
  if (auto trashed = shell::fs::move_to_trash(*full); !trashed)
    return fail(format_message("删不掉图片 {}：{}", {path, trashed.error()}));
  return {};
}

}  // namespace tarn_editor_lib::vault
