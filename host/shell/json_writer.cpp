/*
 * Turns Json values into JSON text with its own escaping, either into a string or streamed through
 * a ChunkSink in chunks. append_value walks the tree, and strings go through append_string, which
 * looks for bytes that need escaping with SSE2 and 8-byte word tests, copies plain runs in bulk
 * and replaces invalid UTF-8 with U+FFFD. Binary values tagged kRawJsonSubtype hold ready-made
 * JSON text and are copied verbatim; RawJsonBuilder produces them so that pre-built fragments can
 * sit inside a tree. The envelope functions write a Reply's ok/value or ok/error/code members
 * without the braces.
 */
#include "json_writer.hpp"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base64.hpp"
#include "bridge.hpp"

namespace shell {
namespace {

// Only binary with exactly this subtype counts; other binary values reach the library's dump in
// append_value.
bool raw(const Json& v) {
  return v.is_binary() && v.get_binary().has_subtype() && v.get_binary().subtype() == kRawJsonSubtype;
}

// A reserve size, not an exact one: string escapes are not counted, and scalars count 24. For
// {"a":"xy"} it gives 2 + (1 + 4 + 4) = 11, against an actual 10.
std::size_t estimate(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string: return v.get_ref<const std::string&>().size() + 2;
    case Json::value_t::binary: return raw(v) ? v.get_binary().size() : 24;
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
  // Lead bytes 0xC0, 0xC1 and from 0xF5 up, and stray continuation bytes 0x80 to 0xBF, all fall to
  // the 0 case.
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
  // Rejects overlong forms, surrogates and values past the Unicode range: E0 80 80 decodes to 0
  // (below 0x800), ED A0 80 gives 0xD800, and F4 90 80 80 gives 0x110000.
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return len;
}

// True when none of the eight bytes needs attention: no control character,
// no quote, no back-slash, nothing outside ASCII.
inline bool plain_word(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  // Sets a high bit when some byte of x is zero. XOR with a repeated character turns the bytes
  // equal to it into zeros.
  auto has_zero = [&](std::uint64_t x) { return ((x - ones) & ~x & highs) != 0; };
  if (w & highs) return false;
  // With the high bits already known clear, subtracting 0x20 from each byte borrows into its high
  // bit for a byte below 0x20. Any flag sends the word down the byte-by-byte path.
  if (((w - 0x2020202020202020ull) & ~w & highs) != 0) return false;  // a byte below 0x20
  return !has_zero(w ^ (ones * '"')) && !has_zero(w ^ (ones * '\\'));
}

// One character as JSON escapes it; returns the escape's length.
inline std::size_t escape_char(unsigned char c, char* dst) {
  dst[0] = '\\';
  switch (c) {
    case '"': dst[1] = '"'; return 2;
    case '\\': dst[1] = '\\'; return 2;
    case '\b': dst[1] = 'b'; return 2;
    case '\f': dst[1] = 'f'; return 2;
    case '\n': dst[1] = 'n'; return 2;
    case '\r': dst[1] = 'r'; return 2;
    case '\t': dst[1] = 't'; return 2;
    default:
      dst[1] = 'u';
      dst[2] = '0';
      dst[3] = '0';
      dst[4] = kHex[c >> 4];
      dst[5] = kHex[c & 15];
      return 6;
  }
}

// Plain bytes are not copied one by one: run marks where the pending unchanged span starts, and it
// is appended only before an escape or replacement, or at the end. Fast paths skip 64, 16 and 8
// bytes at a time while nothing needs attention, then a single byte is classified. Valid UTF-8
// passes through whole, and an invalid byte becomes U+FFFD.
template <class Out>
void append_string(std::string_view s, Out& out) {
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
    auto special = [&](__m128i v) {
      return _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)));
    };
    // Sixty-four bytes a round while nothing needs attention (Base64 runs).
    while (i + 64 <= n) {
      const auto* q = reinterpret_cast<const __m128i*>(p + i);
      __m128i any = _mm_or_si128(_mm_or_si128(special(_mm_loadu_si128(q)), special(_mm_loadu_si128(q + 1))),
                                 _mm_or_si128(special(_mm_loadu_si128(q + 2)), special(_mm_loadu_si128(q + 3))));
      // Stops at the first 64-byte block holding any special byte; the 16-byte and then 8-byte
      // loops narrow it down.
      if (_mm_movemask_epi8(any)) break;
      i += 64;
    }
    while (i + 16 <= n) {
      if (_mm_movemask_epi8(special(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))))) break;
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
    // A plain byte that sat in a word the fast paths refused. After one step the next round tries
    // the fast paths again.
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
      // Flushes the pending run, then writes the replacement for this one byte only. The next byte
      // is examined afresh, so E0 41 becomes U+FFFD followed by "A".
      out.append(s.data() + run, i - run);
      out.append("\xEF\xBF\xBD", 3);
      ++i;
      run = i;
      continue;
    }
    // Control characters, the quote and the backslash.
    out.append(s.data() + run, i - run);
    char esc[6];
    out.append(esc, escape_char(c, esc));
    ++i;
    run = i;
  }
  out.append(s.data() + run, n - run);
  out.push_back('"');
}

// append_string's output for text known to be valid UTF-8: only quotes,
// back-slashes and control characters are looked for, and the output is
// gathered in a small local buffer so the destination grows in few large
// appends (text with a line break every few characters stays cheap).
template <class Out>
void append_valid_utf8_string(std::string_view s, Out& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  // Flushing once more than kBuffer - kRoom bytes are used leaves room for a 16-byte store plus at
  // most 15 kept bytes and a 6-byte escape: 8128 + 21 stays below 8192.
  constexpr std::size_t kBuffer = 8192, kRoom = 64;  // room for a 16-byte copy and an escape
  char buffer[kBuffer];
  std::size_t used = 0, i = 0;
  buffer[used++] = '"';
  while (i < n) {
    if (used > kBuffer - kRoom) {
      out.append(buffer, used);
      used = 0;
    }
#if defined(__SSE2__)
    if (i + 16 <= n) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      // min_epu8 leaves a byte unchanged only when it is at most 0x1F. This is an unsigned test,
      // so UTF-8 bytes from 0x80 up are not flagged, unlike the signed compare in append_string.
      __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);  // bytes up to 0x1F
      __m128i special = _mm_or_si128(
          low, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
      // All 16 bytes are stored in advance; advancing used keeps only the plain prefix, and the
      // escape then overwrites what follows it.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + used), v);
      if (mask == 0) {
        used += 16;
        i += 16;
        continue;
      }
      // ctz counts the plain bytes before the first special one: mask 0b1000 keeps three bytes and
      // escapes the fourth. Any other specials in the block are found in later rounds.
      auto plain = static_cast<std::size_t>(__builtin_ctz(mask));
      used += plain;
      i += plain;
      used += escape_char(p[i], buffer + used);
      ++i;
      continue;
    }
#endif
    // The tail shorter than 16 bytes, or every byte when SSE2 is not available.
    unsigned char c = p[i++];
    if (c < 0x20 || c == '"' || c == '\\')
      used += escape_char(c, buffer + used);
    else
      buffer[used++] = static_cast<char>(c);
  }
  buffer[used++] = '"';
  out.append(buffer, used);
}

// Recursive. Object members follow Json's iteration order, which for ordered_json is insertion
// order. Keys always go through the validating append_string.
template <class Out>
void append_value(const Json& v, Out& out) {
  switch (v.type()) {
    case Json::value_t::string: append_string(v.get_ref<const std::string&>(), out); return;
    case Json::value_t::binary:
      if (raw(v)) {
        const auto& bytes = v.get_binary();
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return;
      }
      break;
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
    default: break;
  }
  // Numbers, booleans and null: the library's own formatting.
  std::string scalar = v.dump();
  out.append(scalar.data(), scalar.size());
}

}  // namespace

// Reserves once from the estimate, so most values are written without reallocating.
void append_json(const Json& value, std::string& out) {
  out.reserve(out.size() + estimate(value));
  append_value(value, out);
}

std::string to_json_text(const Json& value) {
  std::string out;
  append_json(value, out);
  return out;
}

// No reserve: the output leaves through the sink in chunks and is never held as one string.
void stream_json(const Json& value, ChunkSink& sink) { append_value(value, sink); }

// Same members as append_envelope_members, written through the sink.
void stream_envelope_members(const Reply& reply, ChunkSink& sink) {
  if (reply.ok) {
    constexpr std::string_view head = "\"ok\":true,\"value\":";
    sink.append(head.data(), head.size());
    append_value(reply.value, sink);
  } else {
    constexpr std::string_view head = "\"ok\":false,\"error\":";
    sink.append(head.data(), head.size());
    append_string(reply.error, sink);
    constexpr std::string_view code = ",\"code\":";
    sink.append(code.data(), code.size());
    append_string(code_name(reply.code), sink);
  }
}

// The buffer is reserved once to chunk bytes, so buffered appends do not reallocate.
ChunkSink::ChunkSink(std::function<void(std::string_view)> flush, std::size_t chunk)
    : flush_(std::move(flush)), chunk_(chunk) {
  buffer_.reserve(chunk_);
}

// Delivers any remainder when a sink is dropped without finish. Calling finish twice sends nothing
// more, because the buffer is cleared.
ChunkSink::~ChunkSink() { finish(); }

void ChunkSink::append(const char* data, std::size_t n) {
  // Long runs (image data) go straight out instead of through the buffer.
  if (n >= chunk_ / 16) {
    if (!buffer_.empty()) flush_(buffer_);
    buffer_.clear();
    flush_(std::string_view(data, n));
    return;
  }
  // Flushing before the buffer would pass chunk keeps each buffered flush at most chunk bytes.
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

// The extra 24 covers the 18 bytes of the ok and value member names.
void append_envelope_members(const Reply& reply, std::string& out) {
  if (reply.ok) {
    out.reserve(out.size() + estimate(reply.value) + 24);
    out.append("\"ok\":true,\"value\":");
    append_value(reply.value, out);
  } else {
    out.append("\"ok\":false,\"error\":");
    append_string(reply.error, out);
    out.append(",\"code\":");
    append_string(code_name(reply.code), out);
  }
}

// Wraps the members in braces, e.g. {"ok":true,"value":1}.
std::string envelope_text(const Reply& reply) {
  std::string out = "{";
  append_envelope_members(reply, out);
  out.push_back('}');
  return out;
}

bool is_raw_json(const Json& value) { return raw(value); }

// An empty view for anything that is not raw. The view points into value's bytes and stays valid
// only while value lives unchanged.
std::string_view raw_json_text(const Json& value) {
  if (!raw(value)) return {};
  const auto& bytes = value.get_binary();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Gathers JSON text in a byte vector. Through append and push_back, append_string and append_value
// write into it as they would into a string.
RawJsonBuilder::RawJsonBuilder(std::size_t reserve) { text_.reserve(reserve); }

void RawJsonBuilder::append(const char* data, std::size_t n) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  text_.insert(text_.end(), bytes, bytes + n);
}

void RawJsonBuilder::raw(std::string_view text) { append(text.data(), text.size()); }

void RawJsonBuilder::raw(char c) { push_back(c); }

void RawJsonBuilder::string(std::string_view text) { append_string(text, *this); }

void RawJsonBuilder::valid_utf8_string(std::string_view text) { append_valid_utf8_string(text, *this); }

// Base64 needs no escaping, so the encoded chunks go in raw between the quotes; the prefix is also
// written unescaped.
void RawJsonBuilder::base64_string(std::string_view prefix, std::string_view bytes) {
  push_back('"');
  raw(prefix);
  base64_chunks(bytes, [this](std::string_view chunk) { raw(chunk); });
  push_back('"');
}

void RawJsonBuilder::value(const Json& value) { append_value(value, *this); }

// Wraps the text as raw binary, which append_value later copies verbatim. text_ is reset so the
// builder can be reused.
Json RawJsonBuilder::take() {
  Json out = Json::binary(std::move(text_), kRawJsonSubtype);
  text_ = {};
  return out;
}

}  // namespace shell
