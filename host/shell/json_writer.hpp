#pragma once
// Compact JSON text, byte for byte what Json::dump() writes with the
// "replace" error handler, but fast on large answers: strings that need no
// escaping (Base64 images, most drafts) are copied in bulk into a buffer
// sized up front.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "json.hpp"

namespace shell {

void append_json(const Json& value, std::string& out);
std::string to_json_text(const Json& value);

// {"ok":true,"value":…} / {"ok":false,"error":…} without copying the value.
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

}  // namespace shell
