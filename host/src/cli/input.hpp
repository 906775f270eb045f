#pragma once
// Files named on the command line, read with the same refusals everywhere: a
// missing file, a folder, a named pipe or device, a huge file and text that
// is not UTF-8 are each a clear error, and nothing is read past the checks.
#include <cstdint>
#include <filesystem>
#include <string>

#include "shell/result.hpp"

namespace tarn_editor_lib::cli {

// A draft is text; anything larger is not an article.
inline constexpr std::uint64_t kMaxDraftBytes = 8u << 20;
// Cover pictures: WeChat takes at most 10 MB per image.
inline constexpr std::uint64_t kMaxCoverBytes = 10u << 20;

struct Draft {
  std::filesystem::path path;  // canonical
  std::string dir;             // its workspace
  std::string id;              // workspace-relative path
  std::string name;            // file name without extension
  std::string content;         // UTF-8, LF line ends, no byte-order mark
};

// A Markdown draft and its workspace (the remembered one when it lies inside,
// else its own folder).
shell::Result<Draft> read_draft(const std::string& arg);

// Checks that `path` is a regular file of at most `limit` bytes.
shell::Result<std::filesystem::path> regular_file(const std::string& arg, std::uint64_t limit);

// A picture file as a data: address and its file name.
struct Picture {
  std::string data_url;
  std::string name;
};
shell::Result<Picture> read_picture(const std::string& arg);

// Text for a draft from outside (an agent): UTF-8, at most kMaxDraftBytes.
shell::Result<void> check_draft_text(const std::string& text);

}  // namespace tarn_editor_lib::cli
