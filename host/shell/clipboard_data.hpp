#pragma once
// Platform-neutral pieces of the clipboard services: recognising image bytes
// and turning a copied-files list into the first image it names.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform.hpp"
#include "result.hpp"

namespace shell::clipboard {

// Larger images are refused rather than carried through the bridge.
inline constexpr std::size_t kMaxImageBytes = 64u * 1024u * 1024u;

// The media type for PNG, JPEG, GIF, WebP or BMP bytes, by their signature.
std::optional<std::string> sniff_image_mime(std::string_view bytes);

// Local paths named by a "text/uri-list" or "x-special/gnome-copied-files"
// payload (the latter starts with a "copy" or "cut" line). Only file: URIs on
// this machine count; everything else is skipped.
std::vector<std::filesystem::path> copied_file_paths(std::string_view target, std::string_view data);

// The first of `paths` that is a regular image file no larger than
// kMaxImageBytes, read whole; nullopt when none is.
std::optional<ClipboardImage> first_image_file(const std::vector<std::filesystem::path>& paths);

// Checks image bytes taken from a clipboard target.
Result<ClipboardImage> image_from_bytes(std::string bytes, std::string name);

}  // namespace shell::clipboard
