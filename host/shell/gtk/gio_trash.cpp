#include <gio/gio.h>

#include "../fs_util.hpp"
#include "../trash.hpp"

namespace shell::fs {

Result<void> move_to_trash(const std::filesystem::path& path) {
  // Nothing there: say so as the system does, before GIO words it its way.
  if (auto there = lstat_path(path); !there) return std::move(there).take_error();
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  gboolean done = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (done) return {};
  std::string message = error && error->message ? error->message : "trash failed";
  g_clear_error(&error);
  return fail(message);
}

}  // namespace shell::fs
