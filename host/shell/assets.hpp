#pragma once
// The built page, Brotli-compressed into a table compiled into the executable.
// Nothing of the page is read from disk at run time.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace shell {

struct EmbeddedAsset {
  const char* path;  // absolute path within the page, e.g. "/index.html"
  const char* mime;
  const unsigned char* data;  // Brotli stream
  std::size_t size;
  std::size_t raw_size;
};

struct ServedAsset {
  int status = 404;
  std::string mime;
  std::string body;
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedAsset> assets) : assets_(assets) {}
  // The table generated from the built page.
  static AssetTable page();
  // The rendering core bundled for the command line ("/core.js"); the window
  // never loads it.
  static AssetTable script_core();

  const EmbeddedAsset* find(std::string_view path) const;
  // "/" and "" serve "/index.html"; query and fragment are ignored.
  ServedAsset serve(std::string_view path) const;
  std::size_t size() const { return assets_.size(); }

 private:
  std::span<const EmbeddedAsset> assets_;
};

// Content-Security-Policy sent with every page response.
extern const char* const kPagePolicy;

}  // namespace shell
