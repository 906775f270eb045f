#include "assets.hpp"

#include <brotli/decode.h>

namespace shell {

// Scripts only from the page's own origin (no inline script or handlers),
// inline styles for the inline-styled article, images from data and the
// host's image scheme only (workspace files, and remote pictures the host
// fetches under a size cap: the web view never downloads one whole), frames
// only from strings (the draft preview) or our own origin.
const char* const kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: pell-img:; font-src 'self' data:; "
    "connect-src 'self' data: blob:; frame-src 'self' data: blob: about:; "
    "object-src 'none'; base-uri 'self'; form-action 'none'";

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  for (const auto& asset : assets_) {
    if (path == asset.path) return &asset;
  }
  return nullptr;
}

ServedAsset AssetTable::serve(std::string_view path) const {
  auto cut = path.find_first_of("?#");
  if (cut != std::string_view::npos) path = path.substr(0, cut);
  if (path.empty() || path == "/") path = "/index.html";
  ServedAsset out;
  const EmbeddedAsset* asset = find(path);
  if (!asset) return out;
  std::string body(asset->raw_size, '\0');
  std::size_t decoded = body.size();
  auto status =
      BrotliDecoderDecompress(asset->size, asset->data, &decoded, reinterpret_cast<std::uint8_t*>(body.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset->raw_size) {
    out.status = 500;
    return out;
  }
  out.status = 200;
  out.mime = asset->mime;
  out.body = std::move(body);
  return out;
}

}  // namespace shell
