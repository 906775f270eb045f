#pragma once
// Compact JSON text, byte for byte what Json::dump() writes with the
// "replace" error handler, but fast on large answers: strings that need no
// escaping (Base64 images, most drafts) are copied in bulk into a buffer
// sized up front.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "json.hpp"

namespace shell {

void append_json(const Json& value, std::string& out);
std::string to_json_text(const Json& value);

// {"ok":true,"value":…} / {"ok":false,"error":…,"code":…} without copying the value.
struct Reply;
std::string envelope_text(const Reply& reply);
// The envelope's members without the braces, appended to `out`.
void append_envelope_members(const Reply& reply, std::string& out);

// Serialises into fixed-size chunks handed to `flush`, so a large answer never
// needs one buffer of its own size.
class ChunkSink {
 public:
  explicit ChunkSink(std::function<void(std::string_view)> flush, std::size_t chunk = 1 << 20);
  ~ChunkSink();
  ChunkSink(const ChunkSink&) = delete;
  ChunkSink& operator=(const ChunkSink&) = delete;
  void append(const char* data, std::size_t n);
  void push_back(char c) { append(&c, 1); }
  void finish();

 private:
  std::function<void(std::string_view)> flush_;
  std::size_t chunk_;
  std::string buffer_;
};

void stream_json(const Json& value, ChunkSink& sink);
void stream_envelope_members(const Reply& reply, ChunkSink& sink);

// JSON text written ahead of time, carried in a Json tree as a binary value of
// its own subtype; the writers above copy it verbatim. A large answer (a whole
// workspace) is then escaped once, straight into one buffer, instead of being
// built as a tree of big strings and scanned again when it is written.
// Json::dump() does not know it: answers are written with the functions here.
inline constexpr std::uint64_t kRawJsonSubtype = 0x4a53;
bool is_raw_json(const Json& value);
std::string_view raw_json_text(const Json& value);

class RawJsonBuilder {
 public:
  explicit RawJsonBuilder(std::size_t reserve = 0);
  // Text that is already JSON.
  void raw(std::string_view text);
  void raw(char c);
  // A JSON string exactly as append_json writes it.
  void string(std::string_view text);
  // The same for text already known to be valid UTF-8 (checked when read):
  // only quotes, back-slashes and control characters are looked for.
  void valid_utf8_string(std::string_view text);
  // The JSON string "<prefix><Base64 of bytes>"; the prefix needs no escaping.
  void base64_string(std::string_view prefix, std::string_view bytes);
  void value(const Json& value);
  std::size_t size() const { return text_.size(); }
  // The finished text as a Json value (the builder is left empty).
  Json take();

  // The output interface the string writer uses.
  void append(const char* data, std::size_t n);
  void push_back(char c) { text_.push_back(static_cast<std::uint8_t>(c)); }

 private:
  std::vector<std::uint8_t> text_;
};

}  // namespace shell
