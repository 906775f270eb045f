#pragma once
// Standard padded Base64 (RFC 4648), strict in both directions.
#include <cstdint>
#include <string>
#include <string_view>

#include "result.hpp"

namespace shell {

constexpr size_t base64_size(size_t bytes) { return (bytes + 2) / 3 * 4; }

// Writes the Base64 text of `bytes`, base64_size(bytes.size()) characters, to `dst`.
void base64_encode_to(char* dst, std::string_view bytes);

// Hands the Base64 text of `bytes` to `sink` a few kilobytes at a time, so an
// output that grows by appending is never zero-filled first.
template <class Sink>
void base64_chunks(std::string_view bytes, Sink&& sink) {
  constexpr size_t kIn = 3 * 1024;
  char buffer[base64_size(kIn)];
  for (size_t at = 0; at < bytes.size(); at += kIn) {
    std::string_view part = bytes.substr(at, kIn);
    base64_encode_to(buffer, part);
    sink(std::string_view(buffer, base64_size(part.size())));
  }
}

// Appends the Base64 text of `bytes` to `out`.
void base64_append(std::string& out, std::string_view bytes);
std::string base64_encode(std::string_view bytes);

// Canonical input only: padding required, no white space, no URL-safe
// alphabet, zero trailing bits. The error says what is wrong and where.
Result<std::string> base64_decode(std::string_view text);

// "data:<mime>;base64,<text>" built in one allocation.
std::string data_uri(std::string_view mime, std::string_view bytes);

}  // namespace shell
