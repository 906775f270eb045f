#include "paths_rules.hpp"

#include <array>
#include <system_error>

#include "shell/fs_util.hpp"

namespace tarn_editor_lib::vault {

namespace fs = std::filesystem;
using shell::fail;
using shell::format_message;
using shell::Result;

bool is_ignored_name(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kIgnored = {".git", "node_modules", ".DS_Store", "Thumbs.db",
                                                               "desktop.ini"};
  for (auto ignored : kIgnored)
    if (name == ignored) return true;
  // Our own half-written files are never workspace entries.
  return shell::fs::is_temp_name(name);
}

Result<void> safe_segment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == ".." ||
      segment.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return fail(format_message("非法文件名：{}", {segment}));
  }
  return {};
}

bool path_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    // A trailing separator shows up as an empty last component.
    if (r->empty() && std::next(r) == root.end()) return true;
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

namespace {

// Where a write to a missing path would land: dangling links at the end are
// followed, the rest is canonicalised as far as it exists.
fs::path landing_point(fs::path path) {
  std::error_code ec;
  for (int hops = 0; hops < 40; ++hops) {
    if (!fs::is_symlink(fs::symlink_status(path, ec))) break;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  // The last component may be one the file system cannot even look up (a name
  // too long): canonicalise its folder and let the write report the name.
  fs::path name = path.filename();
  fs::path folder = fs::weakly_canonical(path.parent_path(), ec);
  if (ec) return path.lexically_normal();
  return (folder / name).lexically_normal();
}

}  // namespace

Result<fs::path> resolve(const fs::path& root, std::string_view rel) {
  fs::path out = root;
  size_t start = 0;
  while (start <= rel.size()) {
    size_t slash = rel.find('/', start);
    if (slash == std::string_view::npos) slash = rel.size();
    std::string_view piece = rel.substr(start, slash - start);
    if (!piece.empty()) {
      if (auto ok = safe_segment(piece); !ok) return std::move(ok).take_error();
      out /= std::string(piece);
    }
    start = slash + 1;
  }
  if (!shell::fs::exists_following(out)) {
    // A missing path can still escape through a link inside the workspace
    // (a linked folder or a dangling link); writing there must not be possible.
    std::error_code ec;
    fs::path canon_root = fs::weakly_canonical(root, ec);
    if (ec) canon_root = root.lexically_normal();
    if (!path_within(landing_point(out), canon_root)) return fail(format_message("路径越出了工作区：{}", {rel}));
    return out;
  }
  std::error_code ec;
  fs::path canon = fs::canonical(out, ec);
  if (ec) return fail(ec.message());
  fs::path canon_root = fs::canonical(root, ec);
  if (ec) return fail(ec.message());
  if (!path_within(canon, canon_root)) return fail(format_message("路径越出了工作区：{}", {rel}));
  return out;
}

std::string join_rel(std::string_view parent, std::string_view name) {
  if (parent.empty()) return std::string(name);
  std::string out;
  out.reserve(parent.size() + 1 + name.size());
  out.append(parent).push_back('/');
  out.append(name);
  return out;
}

std::string parent_of(std::string_view rel) {
  size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(rel.substr(0, slash));
}

std::string last_segment(std::string_view rel) {
  size_t slash = rel.rfind('/');
  return std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
}

namespace {

std::string_view file_name_of(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Position of the dot that starts the extension, npos when there is none
// (a leading dot alone marks a hidden file, not an extension).
size_t ext_dot(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::string_view::npos;
  return dot;
}

}  // namespace

std::string ext_of(std::string_view path) {
  std::string_view name = file_name_of(path);
  size_t dot = ext_dot(name);
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

std::string stem_of(std::string_view name) {
  size_t dot = ext_dot(name);
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

const char* mime_of(std::string_view path) {
  std::string ext = ext_of(path);
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "avif") return "image/avif";
  if (ext == "bmp") return "image/bmp";
  return "application/octet-stream";
}

bool is_image_path(std::string_view path) { return std::string_view(mime_of(path)) != "application/octet-stream"; }

bool is_draft_ext(std::string_view ext) { return ext == "md" || ext == "markdown" || ext == "txt"; }

}  // namespace tarn_editor_lib::vault
