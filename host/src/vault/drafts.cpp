/*
 * Turns typed titles into file and folder names, and reads, saves and creates drafts under a
 * workspace directory. Every relative id or path goes through resolve before the disk is touched,
 * and any resolve error is returned unchanged. draft_read and draft_create answer with the
 * four-field object built by draft_json. draft_write compares the page's last-seen modification
 * time with the disk's and answers a conflict rather than overwriting, keeping the old file's line
 * endings and leading marker. draft_create and dir_create both use sanitize_title and first_free
 * to pick a name that is not taken yet.
 */
#include "drafts.hpp"

#include <array>
#include <cmath>
#include <functional>
#include <system_error>

#include "paths_rules.hpp"
#include "prefs.hpp"
#include "shell/fs_util.hpp"
#include "shell/paths.hpp"
#include "shell/text.hpp"
#include "text_io.hpp"

namespace tarn_editor_lib::vault {

namespace fs = std::filesystem;
using shell::fail;
using shell::format_message;
using shell::Json;
using shell::Result;

namespace {

// Matches reserved device names without regard to case: "CON" and "aux" match, and so do "COM1" to
// "COM9" and "LPT1" to "LPT9", while "com0" and "lpt10" do not.
bool is_reserved_device(std::string_view base) {
  static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
  std::string lower(base);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (auto name : kPlain)
    if (lower == name) return true;
  if (lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '1' && lower[3] <= '9')
    return true;
  return false;
}

// Strips dots at both ends only, so "..a.b." gives "a.b", and an all-dot or empty text gives an
// empty string.
std::string trim_dots(std::string_view text) {
  size_t start = text.find_first_not_of('.');
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of('.');
  return std::string(text.substr(start, end - start + 1));
}

Json draft_json(const std::string& id, const std::string& name, std::string content, double updated_at) {
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(4);  // growth would copy the content
  out["id"] = id;
  out["name"] = name;
  out["content"] = std::move(content);
  out["updatedAt"] = updated_at;
  return out;
}

// A missing or unreadable time becomes 0 instead of failing the whole read or create.
double mtime_or_zero(const fs::path& path) {
  auto t = mtime_ms(path);
  return t ? *t : 0.0;
}

// Walks the candidates until one is free; `candidate(n)` gives the relative
// path for counter n (1 for the bare title).
struct FreeName {
  std::string rel;
  fs::path full;
};
// Tries n = 1, 2, 3 and so on with no upper bound, and the first resolve error ends the search.
// The check and the later create are separate steps, so the caller's write still decides whether
// the name is free.
Result<FreeName> first_free(const fs::path& dir, const std::function<std::string(unsigned long)>& candidate) {
  for (unsigned long n = 1;; ++n) {
    std::string rel = candidate(n);
    auto full = resolve(dir, rel);
    if (!full) return std::move(full).take_error();
    if (!shell::fs::entry_exists(*full)) return FreeName{std::move(rel), std::move(*full)};
  }
}

// Direction controls can make a name read as something else ("gnp.exe"
// shown as "exe.png"); they have no place in a file name.
// In UTF-8: U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069.
constexpr std::array<std::string_view, 12> kBidiControls = {
    "\xD8\x9C",     "\xE2\x80\x8E", "\xE2\x80\x8F", "\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC",
    "\xE2\x80\xAD", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9",
};

// Skips any listed sequence wherever it starts and copies every other byte as it is, other
// multi-byte characters included.
std::string without_bidi_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool control = false;
    for (auto seq : kBidiControls) {
      if (text.substr(i).starts_with(seq)) {
        i += seq.size();
        control = true;
        break;
      }
    }
    if (!control) out.push_back(text[i++]);
  }
  return out;
}

// The longest prefix of at most `max_bytes` that does not split a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, size_t max_bytes) {
  // Steps back from the cut while the byte there is a continuation byte (10xxxxxx), so the prefix
  // ends before a whole character: with 240 bytes allowed and a three-byte character at bytes 239
  // to 241, the prefix is 239 bytes.
  if (text.size() <= max_bytes) return text;
  size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

// Control bytes and the nine separator or wildcard characters become "-", then spaces and dots are
// trimmed from both ends. For example, "  ..CON.txt  " trims to "CON.txt"; its part before the
// first dot, "CON", is a device name, so the result is "_CON.txt". An empty result falls back to
// the default title.
std::string sanitize_title(std::string_view name) {
  std::string out = without_bidi_controls(name);
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) c = '-';
  }
  out = shell::text::trim_space(trim_dots(shell::text::trim_space(out)));
  // A long title is cut at a character boundary; the cut may leave an end to trim.
  out = shell::text::trim_space(trim_dots(shell::text::trim_space(utf8_prefix(out, kMaxTitleBytes))));
  if (out.empty()) out = "未命名";
  std::string_view base(out);
  if (size_t dot = base.find('.'); dot != std::string_view::npos) base = base.substr(0, dot);
  if (is_reserved_device(base)) out.insert(0, "_");
  return out;
}

Result<Json> draft_read(const fs::path& dir, const std::string& id) {
  auto path = resolve(dir, id);
  if (!path) return std::move(path).take_error();
  auto text = read_text(*path);
  if (!text) return fail(format_message("读不了 {}：{}", {id, text.error()}));
  std::string file_name = path->filename().string();
  // The shown name is the file's stem, but a file name that is not valid UTF-8 shows the id
  // instead.
  std::string name = shell::text::is_valid_utf8(file_name) ? stem_of(file_name) : id;
  return draft_json(id, name, std::move(text).value(), mtime_or_zero(*path));
}

Result<Json> draft_write(const fs::path& dir, const std::string& id, const std::string& content,
                         double base_updated_at) {
  auto path = resolve(dir, id);
  if (!path) return std::move(path).take_error();
  // Only an existing file is checked for a conflict; a missing one is simply written. Times within
  // 1 ms pass: with a base of 1000.0, a disk time of 1000.4 writes, while 1002.0 answers
  // "conflict" with the disk text and time.
  if (shell::fs::exists_following(*path)) {
    auto disk_time = mtime_ms(*path);
    if (!disk_time) return std::move(disk_time).take_error();
    if (std::fabs(*disk_time - base_updated_at) > 1.0) {
      auto disk = read_text(*path);
      if (!disk) return std::move(disk).take_error();
      Json out = Json::object();
      out["status"] = "conflict";
      out["diskContent"] = std::move(disk).value();
      out["diskUpdatedAt"] = *disk_time;
      return out;
    }
  }
  std::string old;
  // The old bytes only choose the format, so a missing or unreadable file counts as empty and
  // gives LF endings with no marker.
  if (!read_bytes_into(*path, old)) old.clear();
  const bool crlf = old.find("\r\n") != std::string::npos;
  const bool bom = old.size() > 2 && old.compare(0, 3, "\xEF\xBB\xBF") == 0;
  std::string data;
  if (bom) data = "\xEF\xBB\xBF";
  // In a CRLF file each "\n" of the content gets a "\r" before it, so "a\nb" is saved as "a\r\nb";
  // the reserve allows for one line in 16 bytes.
  if (crlf) {
    data.reserve(data.size() + content.size() + content.size() / 16);
    for (char c : content) {
      if (c == '\n') data.push_back('\r');
      data.push_back(c);
    }
  } else {
    data.append(content);
  }
  if (auto written = shell::fs::write_file_atomic(*path, data); !written)
    return fail(format_message("写不了 {}：{}", {id, written.error()}));
  // The new time is answered so that the page can send it as the base of its next save.
  auto new_time = mtime_ms(*path);
  if (!new_time) return std::move(new_time).take_error();
  Json out = Json::object();
  out["status"] = "ok";
  out["updatedAt"] = *new_time;
  return out;
}

Result<Json> draft_create(const fs::path& dir, const std::string& parent, const std::string& name,
                          const std::string& content) {
  std::string title = sanitize_title(name);
  // Counter 1 gives "<title>.md" and later counters give "<title> 2.md", "<title> 3.md" and so on,
  // each placed under parent by join_rel.
  auto free = first_free(dir, [&](unsigned long n) {
    return join_rel(parent, n == 1 ? title + ".md" : format_message("{} {}.md", {title, std::to_string(n)}));
  });
  if (!free) return std::move(free).take_error();
  if (auto made = shell::paths::ensure_dir(free->full.parent_path()); !made)
    return fail(format_message("建不了目录：{}", {made.error()}));
  // The write is asked not to replace, so a file that appears between the free check and this
  // write is not overwritten.
  if (auto written = shell::fs::write_file_atomic(free->full, content, {.replace = false}); !written)
    return fail(format_message("建不了 {}：{}", {free->rel, written.error()}));
  return draft_json(free->rel, title, content, mtime_or_zero(free->full));
}

Result<std::string> dir_create(const fs::path& dir, const std::string& parent, const std::string& name) {
  std::string title = sanitize_title(name);
  // Names are chosen the same way as for drafts, but without an extension, and ensure_dir also
  // makes any missing folders above it.
  auto free = first_free(dir, [&](unsigned long n) {
    return join_rel(parent, n == 1 ? title : format_message("{} {}", {title, std::to_string(n)}));
  });
  if (!free) return std::move(free).take_error();
  if (auto made = shell::paths::ensure_dir(free->full); !made)
    return fail(format_message("建不了文件夹：{}", {made.error()}));
  return free->rel;
}

}  // namespace tarn_editor_lib::vault
