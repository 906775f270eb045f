#pragma once
// The new package on disk: written beside the installed file while it
// downloads, under a name of our own (".<name>.update-XXXXXX"), and renamed
// over the installed file once verified. The backend implements it
// (linux/package_file.cpp).
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "../result.hpp"

namespace shell::updater {

class PackageFile {
 public:
  // Creates the file (owner-only) beside `target`, locked for as long as this
  // object lives, so another instance's clean-up leaves it alone.
  static Result<std::unique_ptr<PackageFile>> create(const std::filesystem::path& target);
  // Removes the file unless it was installed.
  ~PackageFile();
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  Result<void> append(const char* data, std::size_t size);
  // Everything written so far.
  Result<std::string> read_all() const;
  // Gives it the installed file's permission bits (never wider; setuid and
  // setgid dropped), flushes it and renames it over the installed file.
  Result<void> install();
  const std::string& path() const { return path_; }

 private:
  PackageFile(int fd, std::string path, std::filesystem::path target, unsigned mode)
      : fd_(fd), path_(std::move(path)), target_(std::move(target)), mode_(mode) {}
  int fd_;
  std::string path_;
  std::filesystem::path target_;
  unsigned mode_;  // the installed file's permission bits
  std::size_t size_ = 0;
  bool installed_ = false;
};

// Removes packages that earlier downloads left beside `target` (a crash, a
// logout, a kill): files of ours by that name pattern that no running download
// holds.
void remove_stale_packages(const std::filesystem::path& target);

}  // namespace shell::updater
