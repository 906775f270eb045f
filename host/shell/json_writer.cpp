#include "json_writer.hpp"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bridge.hpp"

namespace shell {
namespace {

std::size_t estimate(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string: return v.get_ref<const std::string&>().size() + 2;
    case Json::value_t::array: {
      std::size_t n = 2;
      for (const auto& e : v) n += estimate(e) + 1;
      return n;
    }
    case Json::value_t::object: {
      std::size_t n = 2;
      for (const auto& [k, e] : v.items()) n += k.size() + 4 + estimate(e);
      return n;
    }
    default: return 24;
  }
}

const char kHex[] = "0123456789abcdef";

// Length of a valid UTF-8 sequence starting at s[i], or 0.
std::size_t utf8_length(const unsigned char* s, std::size_t i, std::size_t n) {
  unsigned char c = s[i];
  std::size_t len;
  std::uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > n) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((s[i + k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i + k] & 0x3F);
  }
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return len;
}

// True when none of the eight bytes needs attention: no control character,
// no quote, no back-slash, nothing outside ASCII.
inline bool plain_word(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  auto has_zero = [&](std::uint64_t x) { return ((x - ones) & ~x & highs) != 0; };
  if (w & highs) return false;
  if (((w - 0x2020202020202020ull) & ~w & highs) != 0) return false;  // a byte below 0x20
  return !has_zero(w ^ (ones * '"')) && !has_zero(w ^ (ones * '\\'));
}

template <class Out>
void append_string(const std::string& s, Out& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  out.push_back('"');
  std::size_t run = 0;  // start of the pending bulk copy
  std::size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    // Base64 and plain text pass sixteen bytes at a time: a signed compare
    // below 0x20 also catches every byte from 0x80 up.
    const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'), slash = _mm_set1_epi8('\\');
    while (i + 16 <= n) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      __m128i special =
          _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)));
      if (_mm_movemask_epi8(special)) break;
      i += 16;
    }
#endif
    // Then eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (!plain_word(w)) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = p[i];
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      std::size_t len = utf8_length(p, i, n);
      if (len) {
        i += len;
        continue;
      }
      out.append(s.data() + run, i - run);
      out.append("\xEF\xBF\xBD", 3);
      ++i;
      run = i;
      continue;
    }
    out.append(s.data() + run, i - run);
    switch (c) {
      case '"': out.append("\\\"", 2); break;
      case '\\': out.append("\\\\", 2); break;
      case '\b': out.append("\\b", 2); break;
      case '\f': out.append("\\f", 2); break;
      case '\n': out.append("\\n", 2); break;
      case '\r': out.append("\\r", 2); break;
      case '\t': out.append("\\t", 2); break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(esc, 6);
      }
    }
    ++i;
    run = i;
  }
  out.append(s.data() + run, n - run);
  out.push_back('"');
}

template <class Out>
void append_value(const Json& v, Out& out) {
  switch (v.type()) {
    case Json::value_t::string: append_string(v.get_ref<const std::string&>(), out); return;
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) out.push_back(',');
        first = false;
        append_value(e, out);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        append_string(it.key(), out);
        out.push_back(':');
        append_value(it.value(), out);
      }
      out.push_back('}');
      return;
    }
    default: {
      // Numbers, booleans and null: the library's own formatting.
      std::string scalar = v.dump();
      out.append(scalar.data(), scalar.size());
    }
  }
}

}  // namespace

void append_json(const Json& value, std::string& out) {
  out.reserve(out.size() + estimate(value));
  append_value(value, out);
}

std::string to_json_text(const Json& value) {
  std::string out;
  append_json(value, out);
  return out;
}

void stream_json(const Json& value, ChunkSink& sink) { append_value(value, sink); }

void stream_envelope_members(const Reply& reply, ChunkSink& sink) {
  if (reply.ok) {
    constexpr std::string_view head = "\"ok\":true,\"value\":";
    sink.append(head.data(), head.size());
    append_value(reply.value, sink);
  } else {
    constexpr std::string_view head = "\"ok\":false,\"error\":";
    sink.append(head.data(), head.size());
    append_string(reply.error, sink);
  }
}

ChunkSink::ChunkSink(std::function<void(std::string_view)> flush, std::size_t chunk)
    : flush_(std::move(flush)), chunk_(chunk) {
  buffer_.reserve(chunk_);
}

ChunkSink::~ChunkSink() { finish(); }

void ChunkSink::append(const char* data, std::size_t n) {
  // Long runs (image data) go straight out instead of through the buffer.
  if (n >= chunk_ / 16) {
    if (!buffer_.empty()) flush_(buffer_);
    buffer_.clear();
    flush_(std::string_view(data, n));
    return;
  }
  if (buffer_.size() + n > chunk_) {
    flush_(buffer_);
    buffer_.clear();
  }
  buffer_.append(data, n);
}

void ChunkSink::finish() {
  if (!buffer_.empty()) flush_(buffer_);
  buffer_.clear();
}

void append_envelope_members(const Reply& reply, std::string& out) {
  if (reply.ok) {
    out.reserve(out.size() + estimate(reply.value) + 24);
    out.append("\"ok\":true,\"value\":");
    append_value(reply.value, out);
  } else {
    out.append("\"ok\":false,\"error\":");
    append_string(reply.error, out);
  }
}

std::string envelope_text(const Reply& reply) {
  std::string out = "{";
  append_envelope_members(reply, out);
  out.push_back('}');
  return out;
}

}  // namespace shell
