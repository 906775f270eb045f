#pragma once
// Minisign public keys and signatures, verified with libsodium (Ed25519).
// Both the pre-hashed form ("ED": the signature covers BLAKE2b-512 of the file)
// and the legacy form ("Ed": the signature covers the file itself) are
// accepted; the trusted comment's global signature must verify as well.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "../result.hpp"

namespace shell::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> sig{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_sig{};
};

// Standard Base64 with padding; nullopt-like failure as an empty result flag.
Result<std::string> base64_decode(std::string_view text);

// Accepts the key as the Base64 of the whole two-line key file (the form the
// app is configured with), as the two-line file itself, or as the bare
// 56-character key line.
Result<PublicKey> parse_public_key(std::string_view text);

// Accepts the Base64 of the whole signature file (the form release feeds
// carry) or the signature file text itself.
Result<Signature> parse_signature(std::string_view text);

// Incremental BLAKE2b-512 for the pre-hashed form.
class Blake2b512 {
 public:
  Blake2b512();
  void update(const void* data, std::size_t size);
  std::array<std::uint8_t, 64> finish();

 private:
  alignas(64) std::array<std::uint8_t, 384> state_{};
};

// Checks `sig` against `key` for a file whose BLAKE2b-512 is `prehash`
// (used for "ED"), or whose whole content is `message` (used for "Ed"; may be
// empty when the signature is pre-hashed).
Result<void> verify(const PublicKey& key, const Signature& sig, const std::array<std::uint8_t, 64>& prehash,
                    std::string_view message);

}  // namespace shell::updater
