/*
 * Test helpers for scratch folders, file text round trips and XDG redirection. TempDir makes a
 * uniquely named folder that ScopedConfigHome points XDG_CONFIG_HOME at. A static object gives the
 * whole test program a private XDG_DATA_HOME before any test runs, and trashed() searches the
 * desktop trash under that folder.
 */
#include "temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>

namespace test_support {

TempDir::TempDir() {
  std::random_device rd;
  // Two random numbers keep parallel test runs from sharing a folder.
  path_ = std::filesystem::temp_directory_path() / ("pell-test-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner permissions are restored first, so a test that locked files down does not stop removal;
  // the error code keeps the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

ScopedConfigHome::ScopedConfigHome() {
  if (const char* prev = std::getenv("XDG_CONFIG_HOME")) {
    previous_ = prev;
    had_previous_ = true;
  }
  // dir_ is already built here, so the variable names an existing folder.
  setenv("XDG_CONFIG_HOME", dir_.str().c_str(), 1);
}

ScopedConfigHome::~ScopedConfigHome() {
  if (had_previous_)
    setenv("XDG_CONFIG_HOME", previous_.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

namespace {

// The test program never touches the user's own data folder (the trash is
// there); the test script gives one of its own.
struct PrivateDataHome {
  std::optional<TempDir> dir;
  PrivateDataHome() {
    // A folder chosen by the test script wins over a fresh one.
    if (std::getenv("XDG_DATA_HOME")) return;
    dir.emplace();
    setenv("XDG_DATA_HOME", dir->str().c_str(), 1);
  }
} g_data_home;

}  // namespace

std::optional<std::filesystem::path> trashed(const std::filesystem::path& original) {
  namespace fs = std::filesystem;
  fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
  std::error_code ec;
  std::optional<fs::path> found;
  fs::file_time_type newest{};
  for (const auto& entry : fs::directory_iterator(trash / "info", ec)) {
    if (entry.path().extension() != ".trashinfo") continue;
    // The surrounding newlines require a whole Path= line, so "/a/b" does not match "/a/bc".
    if (read_text(entry.path()).find("\nPath=" + original.string() + "\n") == std::string::npos) continue;
    auto when = fs::last_write_time(entry.path(), ec);
    // Among matches, a strictly older entry is skipped, so the latest write wins.
    if (found && when < newest) continue;
    found = trash / "files" / entry.path().stem();
    newest = when;
  }
  return found;
}

std::filesystem::path ScopedConfigHome::app_dir() const { return dir_.path() / "com.tarn-editor.app"; }

}  // namespace test_support
