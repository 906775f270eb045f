#pragma once
// Deleting for the user: whatever the app deletes goes to the desktop's trash
// (the freedesktop.org trash on Linux) so it can be restored, never removed for
// good. The backend implements it (gtk/gio_trash.cpp).
#include <filesystem>

#include "result.hpp"

namespace shell::fs {

// Moves a file, a folder with everything in it, or a link itself (never what it
// points to) to the trash. On failure nothing is removed; the error is the
// system's text.
Result<void> move_to_trash(const std::filesystem::path& path);

}  // namespace shell::fs
