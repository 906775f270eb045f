/*
 * Turns clipboard payloads into images. copied_file_paths splits a URI list into lines and keeps
 * local file: URIs as decoded paths. first_image_file reads the first of those paths that is a
 * regular file within kMaxImageBytes and whose leading bytes sniff_image_mime recognises.
 * image_from_bytes applies the same size and signature checks to raw clipboard bytes.
 */
#include "clipboard_data.hpp"

#include <system_error>

#include "fs_util.hpp"

namespace shell::clipboard {
namespace {

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "file:///a%20b" or "file://localhost/a" -> "/a b"; nullopt for anything else.
std::optional<std::string> local_path_of(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (!starts_with(uri, scheme)) return std::nullopt;
  std::string_view rest = uri.substr(scheme.size());
  if (starts_with(rest, "localhost/")) rest.remove_prefix(9);
  if (!starts_with(rest, "/")) return std::nullopt;  // another host
  std::string out;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '%') {
      // A '%' needs two more characters, e.g. "/a%2" ends too early and the whole URI is refused
      // rather than partly decoded.
      if (i + 2 >= rest.size()) return std::nullopt;
      int hi = hex_value(rest[i + 1]), lo = hex_value(rest[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      char decoded = static_cast<char>(hi * 16 + lo);
      // An encoded NUL ("%00") would cut the path short, so the URI is refused.
      if (decoded == '\0') return std::nullopt;
      out.push_back(decoded);
      i += 2;
    } else if (c == '?' || c == '#') {
      break;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<std::string_view> lines_of(std::string_view data) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Using <= yields a final empty line after a trailing newline, e.g. "a\n" gives "a" and "".
  while (start <= data.size()) {
    std::size_t end = data.find('\n', start);
    std::string_view line = data.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

std::optional<std::string> sniff_image_mime(std::string_view b) {
  if (starts_with(b, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with(b, "\xff\xd8\xff")) return "image/jpeg";
  if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) return "image/gif";
  if (b.size() >= 12 && starts_with(b, "RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
  // The two-letter signature alone is weak, so at least 26 bytes are also required.
  if (starts_with(b, "BM") && b.size() >= 26) return "image/bmp";
  return std::nullopt;
}

std::vector<std::filesystem::path> copied_file_paths(std::string_view target, std::string_view data) {
  std::vector<std::filesystem::path> out;
  auto lines = lines_of(data);
  std::size_t first = 0;
  if (target == "x-special/gnome-copied-files") {
    // Without a leading copy or cut line the payload yields no paths; when present, that line is
    // skipped.
    if (lines.empty() || (lines[0] != "copy" && lines[0] != "cut")) return out;
    first = 1;
  }
  for (std::size_t i = first; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // Blank lines and lines starting with '#' are skipped.
    if (line.empty() || line.front() == '#') continue;
    if (auto path = local_path_of(line)) out.emplace_back(*path);
  }
  return out;
}

std::optional<ClipboardImage> first_image_file(const std::vector<std::filesystem::path>& paths) {
  for (const auto& path : paths) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) continue;
    auto size = std::filesystem::file_size(path, ec);
    if (ec || size == 0 || size > kMaxImageBytes) continue;
    auto bytes = fs::read_file(path);
    // The size is checked again after reading, since the file can grow between file_size and the
    // read.
    if (!bytes || bytes->size() > kMaxImageBytes) continue;
    auto mime = sniff_image_mime(*bytes);
    if (!mime) continue;
    return ClipboardImage{path.filename().string(), *mime, std::move(*bytes)};
  }
  return std::nullopt;
}

Result<ClipboardImage> image_from_bytes(std::string bytes, std::string name) {
  if (bytes.size() > kMaxImageBytes) return fail("剪贴板里的图片太大，超过 64 MB");
  auto mime = sniff_image_mime(bytes);
  if (!mime) return fail("剪贴板里的图片认不出格式");
  return ClipboardImage{std::move(name), *mime, std::move(bytes)};
}

}  // namespace shell::clipboard
