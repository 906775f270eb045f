/*
 * Builds the workspace tree by listing folders recursively, then writes the answers a workspace is
 * opened with. read_tree produces EntryDto values, and split_files flattens them into pointers to
 * files, separating drafts from images. vault_load_raw and vault_open_raw then write JSON text
 * with RawJsonBuilder in the order drafts, images, prefs, tree. Those pointers point into the tree
 * vector, so the tree must outlive them and stay unchanged while they are used. vault_load parses
 * the same text back into a Json value.
 */
#include "tree.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "paths_rules.hpp"
#include "prefs.hpp"
#include "shell/base64.hpp"
#include "shell/fs_util.hpp"
#include "shell/json_writer.hpp"
#include "shell/log.hpp"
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

// Lower-cases with ICU's root locale, so sort keys do not depend on the user's locale; for
// example, "Äpfel" gives "äpfel".
std::string unicode_lower(const std::string& text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

std::vector<EntryDto> read_tree(const fs::path& root, const std::string& rel, int depth) {
  std::vector<EntryDto> out;
  // Beyond kMaxTreeDepth the folder is returned empty, so the entry one level up shows an empty
  // children list, and recursion stops there.
  if (depth > kMaxTreeDepth) return out;
  fs::path folder = rel.empty() ? root : root / rel;
  std::string full = folder.string();
  // full ends in exactly one slash and base_len marks that point, so each child's path is rebuilt
  // by truncating and appending.
  if (full.empty() || full.back() != '/') full.push_back('/');
  const size_t base_len = full.size();
  auto listed = shell::fs::list_dir(folder, [&](std::string_view name) {
    if (name.empty()) return;
    // Names that are not valid UTF-8 or are ignored are skipped, so every name and path in the
    // tree is valid UTF-8.
    if (!shell::text::is_valid_utf8(name) || is_ignored_name(name)) return;
    EntryDto entry;
    entry.name = std::string(name);
    entry.path = join_rel(rel, name);
    full.resize(base_len);
    full.append(name);
    // A failed stat still keeps the entry, as a file with size and time 0.
    if (auto info = shell::fs::stat_path(full); info) {
      entry.is_dir = info->is_dir;
      entry.size = static_cast<double>(info->size);
      // Times before the epoch are clamped to 0.
      entry.updated_at = info->mtime_ms < 0 ? 0 : static_cast<double>(info->mtime_ms);
    }
    // Recursion runs inside the listing callback, so subfolders are read depth-first as they are
    // met.
    if (entry.is_dir) entry.children = read_tree(root, entry.path, depth + 1);
    out.push_back(std::move(entry));
  });
  // When listing fails, whatever was gathered is returned unsorted.
  if (!listed) return out;
  // Sort keys are computed once per entry, not per comparison.
  struct Keyed {
    bool is_dir;
    std::string key;
    size_t index;
  };
  std::vector<Keyed> keys;
  keys.reserve(out.size());
  for (size_t i = 0; i < out.size(); ++i) keys.push_back({out[i].is_dir, unicode_lower(out[i].name), i});
  std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
    // Folders come before files, then keys compare as raw bytes. stable_sort keeps listing order
    // for equal keys such as "Read.md" and "read.md".
    if (a.is_dir != b.is_dir) return a.is_dir;
    return a.key < b.key;
  });
  std::vector<EntryDto> sorted;
  sorted.reserve(out.size());
  // Entries are moved out by their original index, so out is left hollow and only sorted is
  // returned.
  for (const auto& k : keys) sorted.push_back(std::move(out[k.index]));
  return sorted;
}

namespace {

void flatten_into(const std::vector<EntryDto>& entries, std::vector<const EntryDto*>& out) {
  for (const auto& e : entries) {
    // Folders contribute only their files, so an empty folder adds nothing.
    if (e.children)
      flatten_into(*e.children, out);
    else
      out.push_back(&e);
  }
}

}  // namespace

std::vector<const EntryDto*> flatten(const std::vector<EntryDto>& entries) {
  std::vector<const EntryDto*> out;
  flatten_into(entries, out);
  return out;
}

namespace {

// An ordered object is a vector of pairs with const keys, which growth copies
// rather than moves; reserving keeps big members from being copied.
Json reserved_object(size_t members) {
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(members);
  return out;
}

}  // namespace

Json entry_json(const EntryDto& entry) {
  // Six members are reserved, one for each key set below.
  Json out = reserved_object(6);
  out["name"] = entry.name;
  out["path"] = entry.path;
  out["isDir"] = entry.is_dir;
  out["size"] = entry.size;
  out["updatedAt"] = entry.updated_at;
  // Files get children: null, and folders get an array, which may be empty.
  out["children"] = entry.children ? tree_json(*entry.children) : Json(nullptr);
  return out;
}

Json tree_json(const std::vector<EntryDto>& entries) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(entries.size());
  for (const auto& e : entries) out.push_back(entry_json(e));
  return out;
}

Result<Json> vault_tree(const fs::path& dir) {
  std::error_code ec;
  // Unlike the load, this does not create the folder.
  if (!fs::is_directory(dir, ec)) return fail("工作区目录不存在");
  return tree_json(read_tree(dir, "", 0));
}

namespace {

// Room for the whole answer up front, so its buffer is not copied as it grows.
size_t answer_estimate(size_t entries, const std::vector<const EntryDto*>& drafts,
                       const std::vector<const EntryDto*>& images) {
  // A rough estimate: 160 bytes per tree entry, and for each draft its size plus an eighth for
  // escaping, its path twice (id and tree path) and 64 for keys. An 8000-byte draft at a 20-byte
  // path adds 8000 + 1000 + 40 + 64 = 9104.
  size_t n = 256 + entries * 160;  // the tree
  for (const EntryDto* e : drafts) {
    auto size = static_cast<size_t>(e->size);
    n += size + size / 8 + 2 * e->path.size() + 64;
  }
  // Images are counted at their base64 length plus path and key overhead.
  for (const EntryDto* e : images) n += shell::base64_size(static_cast<size_t>(e->size)) + e->path.size() + 40;
  return n;
}

// Numbers are formatted by Json's own dump, so raw members use the same number text as values
// written through Json.
std::string number_text(double value) { return Json(value).dump(); }

}  // namespace

namespace {

// The tree's files by kind; drafts newest first. The times are the tree's, so
// the order is known before anything is read and each draft is written as
// soon as it is.
struct WorkspaceFiles {
  std::vector<const EntryDto*> all, drafts, images;
};

WorkspaceFiles split_files(const std::vector<EntryDto>& tree) {
  WorkspaceFiles out;
  out.all = flatten(tree);
  for (const EntryDto* entry : out.all) {
    if (is_draft_ext(ext_of(entry->name)))
      out.drafts.push_back(entry);
    else if (is_image_path(entry->name))
      out.images.push_back(entry);
  }
  // Newest first by the tree's modification time, and equal times keep tree order.
  std::stable_sort(out.drafts.begin(), out.drafts.end(),
                   [](const EntryDto* a, const EntryDto* b) { return a->updated_at > b->updated_at; });
  return out;
}

// `"drafts":[…]`, every readable draft with its text.
void write_drafts(shell::RawJsonBuilder& out, const fs::path& root, const std::vector<const EntryDto*>& drafts,
                  std::string& buffer) {
  out.raw("\"drafts\":[");
  bool first = true;
  for (const EntryDto* entry : drafts) {
    // A draft that cannot be read or is not valid UTF-8 is skipped with a warning. The first flag
    // then keeps commas correct even when leading drafts are skipped.
    if (auto text = read_text_into(root / entry->path, buffer); !text) {
      shell::log::warn(kLogTarget, format_message("跳过读不了的草稿 {}：{}", {entry->path, text.error()}));
      continue;
    }
    out.raw(first ? "{\"id\":" : ",{\"id\":");
    first = false;
    out.string(entry->path);
    out.raw(",\"name\":");
    // The shown name is the file name without its last extension; for example, "notes.md" gives
    // "notes".
    out.string(stem_of(entry->name));
    out.raw(",\"content\":");
    // read_text_into has already rejected invalid UTF-8, so the text goes through the valid-UTF-8
    // writer.
    out.valid_utf8_string(buffer);
    out.raw(",\"updatedAt\":");
    out.raw(number_text(entry->updated_at));
    out.raw('}');
  }
  out.raw(']');
}

Result<fs::path> ensure_workspace(const std::string& dir) {
  fs::path root(dir);
  // Creates the workspace folder if it is missing, so a new path opens as an empty workspace.
  if (auto made = shell::paths::ensure_dir(root); !made)
    return fail(format_message("建不了工作区目录：{}", {made.error()}));
  return root;
}

}  // namespace

Result<Json> vault_load_raw(const std::string& dir) {
  shell::log::info(kLogTarget, format_message("vault_load {}", {dir}));
  auto root = ensure_workspace(dir);
  if (!root) return std::move(root).take_error();
  std::vector<EntryDto> tree = read_tree(*root, "", 0);
  WorkspaceFiles files = split_files(tree);

  // The answer is written here as JSON text, in the member order the page
  // reads: drafts, images, prefs, tree.
  shell::RawJsonBuilder out(answer_estimate(files.all.size(), files.drafts, files.images));
  std::string buffer;  // one read buffer for every file
  out.raw('{');
  write_drafts(out, *root, files.drafts, buffer);
  out.raw(",\"images\":{");
  bool first = true;
  std::string prefix;
  for (const EntryDto* entry : files.images) {
    // The same buffer holds each image in turn, replacing the previous content.
    if (auto read = read_bytes_into(*root / entry->path, buffer); !read) {
      shell::log::warn(kLogTarget, format_message("跳过读不了的图片 {}：{}", {entry->path, read.error()}));
      continue;
    }
    if (!first) out.raw(',');
    first = false;
    out.string(entry->path);
    out.raw(':');
    // For "a.png" the prefix is "data:image/png;base64,", written with the encoded bytes as one
    // JSON string.
    prefix.assign("data:").append(mime_of(entry->name)).append(";base64,");
    out.base64_string(prefix, buffer);
  }
  out.raw("},\"prefs\":");
  // The tree was read before this call, so it reflects the folder as it was when listing began.
  out.value(workspace_prefs(dir));
  out.raw(",\"tree\":");
  out.value(tree_json(tree));
  out.raw('}');
  return out.take();
}

Result<Json> vault_open_raw(const std::string& dir) {
  shell::log::info(kLogTarget, format_message("vault_open {}", {dir}));
  auto root = ensure_workspace(dir);
  if (!root) return std::move(root).take_error();
  std::vector<EntryDto> tree = read_tree(*root, "", 0);
  WorkspaceFiles files = split_files(tree);
  // Images are listed, never read: the window fetches them by address.
  shell::RawJsonBuilder out(answer_estimate(files.all.size(), files.drafts, {}) + files.images.size() * 96);
  std::string buffer;
  out.raw('{');
  write_drafts(out, *root, files.drafts, buffer);
  out.raw(",\"images\":[");
  bool first = true;
  for (const EntryDto* entry : files.images) {
    out.raw(first ? "{\"path\":" : ",{\"path\":");
    first = false;
    out.string(entry->path);
    out.raw(",\"size\":");
    // Size and time are written as raw number text, so no Json object is built per image.
    out.raw(number_text(entry->size));
    out.raw(",\"updatedAt\":");
    out.raw(number_text(entry->updated_at));
    out.raw('}');
  }
  out.raw("],\"prefs\":");
  out.value(workspace_prefs(dir));
  out.raw(",\"tree\":");
  out.value(tree_json(tree));
  out.raw('}');
  return out.take();
}

Result<Json> vault_load(const std::string& dir) {
  auto answer = vault_load_raw(dir);
  if (!answer) return answer;
  // Parses the text just built, so the result has the same content as vault_load_raw, at the cost
  // of a second pass.
  return Json::parse(shell::raw_json_text(*answer));
}

}  // namespace tarn_editor_lib::vault
