/*
 * Encodes bytes as standard Base64 with '=' padding and decodes it strictly. The lookup tables are
 * built at compile time. The encoder turns each 3-byte group into two 12-bit lookups. The decoder
 * rejects input whose length is not a multiple of 4, any '=' outside the last two places, and
 * padded endings whose unused bits are not zero. Each error names the offending character and its
 * offset.
 */
#include "base64.hpp"

#include <array>
#include <cstdio>
#include <cstring>

namespace shell {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters per 12 input bits halves the table lookups.
struct PairTable {
  // Entry i holds the characters for the high and low 6 bits of the 12-bit value i.
  std::array<char, 2 * 4096> chars{};
  constexpr PairTable() {
    for (int i = 0; i < 4096; ++i) {
      chars[2 * i] = kAlphabet[i >> 6];
      chars[2 * i + 1] = kAlphabet[i & 63];
    }
  }
};
constexpr PairTable kPairs;

struct DecodeTable {
  std::array<std::int8_t, 256> value{};
  constexpr DecodeTable() {
    for (auto& v : value) v = -1;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
};
constexpr DecodeTable kDecode;

std::string describe_char(unsigned char c) {
  if (c >= 0x21 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", c);
  return buf;
}

}  // namespace

void base64_append(std::string& out, std::string_view bytes) {
  out.reserve(out.size() + base64_size(bytes.size()));
  base64_chunks(bytes, [&out](std::string_view chunk) { out.append(chunk); });
}

// dst needs 4 bytes for every 3 input bytes or part of 3. For "Man", v is 0x4D616E: v >> 12 is
// 0x4D6, giving "TW", and v & 0xFFF is 0x16E, giving "Fu".
void base64_encode_to(char* dst, std::string_view bytes) {
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size(), i = 0;
  const char* pairs = kPairs.chars.data();
  for (; i + 3 <= n; i += 3, dst += 4) {
    std::uint32_t v = (std::uint32_t(src[i]) << 16) | (std::uint32_t(src[i + 1]) << 8) | src[i + 2];
    std::memcpy(dst, pairs + 2 * (v >> 12), 2);
    std::memcpy(dst + 2, pairs + 2 * (v & 0xFFF), 2);
  }
  // One leftover byte gives two characters and "==", so "M" becomes "TQ==".
  if (n - i == 1) {
    std::uint32_t v = std::uint32_t(src[i]) << 16;
    dst[0] = kAlphabet[v >> 18];
    dst[1] = kAlphabet[(v >> 12) & 63];
    dst[2] = '=';
    dst[3] = '=';
  } else if (n - i == 2) {
    std::uint32_t v = (std::uint32_t(src[i]) << 16) | (std::uint32_t(src[i + 1]) << 8);
    dst[0] = kAlphabet[v >> 18];
    dst[1] = kAlphabet[(v >> 12) & 63];
    dst[2] = kAlphabet[(v >> 6) & 63];
    dst[3] = '=';
  }
}

std::string data_uri(std::string_view mime, std::string_view bytes) {
  std::string out;
  out.reserve(5 + mime.size() + 8 + base64_size(bytes.size()));
  out.append("data:").append(mime).append(";base64,");
  base64_append(out, bytes);
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  base64_append(out, bytes);
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  size_t n = text.size();
  // Empty text passes this check and decodes to an empty string.
  if (n % 4 != 0)
    return fail(format_message("length {} is not a multiple of 4 (padding missing?)", {std::to_string(n)}));
  size_t pad = 0;
  // Only the last two characters count as padding; an '=' anywhere else has no decode value and
  // fails below.
  if (n >= 1 && text[n - 1] == '=') pad = 1;
  if (n >= 2 && text[n - 2] == '=') pad = 2;
  std::string out;
  out.reserve(n / 4 * 3);
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < n; i += 4) {
    bool last = i + 4 == n;
    size_t data_chars = last ? 4 - pad : 4;
    std::uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      unsigned char c = s[i + k];
      // Padding positions accept only '=', which adds zero bits to v.
      std::int8_t d = k < data_chars ? kDecode.value[c] : (c == '=' ? 0 : -1);
      if (d < 0) {
        return fail(format_message("invalid character {} at offset {}", {describe_char(c), std::to_string(i + k)}));
      }
      v = (v << 6) | static_cast<std::uint32_t>(d);
    }
    if (last && pad > 0) {
      // Bits below the last data character's share must be zero, or two
      // different texts would decode to the same bytes.
      std::uint32_t spare = pad == 1 ? (v >> 6) & 0x3 : (v >> 12) & 0xF;
      if (spare != 0) {
        size_t at = i + data_chars - 1;
        return fail(format_message("non-canonical trailing bits in {} at offset {}",
                                   {describe_char(s[at]), std::to_string(at)}));
      }
    }
    // Two data characters give one byte, three give two, and four give three.
    out.push_back(static_cast<char>(v >> 16));
    if (data_chars > 2) out.push_back(static_cast<char>((v >> 8) & 0xFF));
    if (data_chars > 3) out.push_back(static_cast<char>(v & 0xFF));
  }
  return out;
}

}  // namespace shell
