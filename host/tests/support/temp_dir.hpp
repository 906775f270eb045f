#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace test_support {

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// Writes text to a file, creating parent folders.
void write_text(const std::filesystem::path& path, const std::string& text);
std::string read_text(const std::filesystem::path& path);

// Where the desktop's trash keeps what was moved there from `original` (the
// latest such), if anything was.
std::optional<std::filesystem::path> trashed(const std::filesystem::path& original);

// Points XDG_CONFIG_HOME at a temp folder for the life of the object.
class ScopedConfigHome {
 public:
  ScopedConfigHome();
  ~ScopedConfigHome();
  std::filesystem::path app_dir() const;  // <config home>/com.tarn-editor.app
  const TempDir& home() const { return dir_; }

 private:
  TempDir dir_;
  std::string previous_;
  bool had_previous_ = false;
};

}  // namespace test_support
