/*
 * Reads workspace files as raw bytes, or as draft text normalised to valid UTF-8 with LF line ends
 * and no leading byte-order mark, and reports file times in milliseconds. The text reader builds
 * on the byte reader and fills the caller's buffer.
 */
#include "text_io.hpp"

#include <cerrno>
#include <cstring>

#include "shell/fs_util.hpp"
#include "shell/text.hpp"

namespace tarn_editor_lib::vault {

using shell::fail;
using shell::format_message;
using shell::Result;

Result<void> read_bytes_into(const std::filesystem::path& path, std::string& out) {
  return shell::fs::read_file_into(path, out);
}

Result<std::string> read_text(const std::filesystem::path& path) {
  std::string text;
  if (auto read = read_text_into(path, text); !read) return std::move(read).take_error();
  return text;
}

Result<void> read_text_into(const std::filesystem::path& path, std::string& text) {
  if (auto read = read_bytes_into(path, text); !read) return read;
  if (!shell::text::is_valid_utf8(text)) {
    // Cleared so a caller reusing the buffer never sees the rejected bytes.
    text.clear();
    return fail(shell::fs::errno_text(EILSEQ));
  }
  if (text.find("\r\n") != std::string::npos) {
    size_t w = 0;
    // In-place compaction, where r reads and w writes, and only the \r of a \r\n pair is skipped.
    // For example, "a\r\nb\r" becomes "a\nb\r"; a lone \r is kept.
    for (size_t r = 0; r < text.size(); ++r) {
      if (text[r] == '\r' && r + 1 < text.size() && text[r + 1] == '\n') continue;
      text[w++] = text[r];
    }
    text.resize(w);
  }
  // The size check keeps compare within bounds, and only a mark at the very start is removed.
  if (text.size() > 2 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  return {};
}

Result<double> mtime_ms(const std::filesystem::path& path) {
  auto info = shell::fs::stat_path(path);
  if (!info) return fail(format_message("读不到文件时间：{}", {info.error()}));
  if (info->mtime_ms < 0) return fail("文件的修改时间早于 1970 年");
  return static_cast<double>(info->mtime_ms);
}

}  // namespace tarn_editor_lib::vault
