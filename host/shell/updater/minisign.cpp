/*
 * Parses minisign public keys and signatures and checks them with libsodium's Ed25519 and BLAKE2b.
 * Input may be plain minisign text or its Base64. unwrap turns both into text, lines_of splits it,
 * and base64_decode turns each key or signature line into fixed-size binary fields. verify first
 * checks the file signature against the prehash or the whole message, then checks the global
 * signature over the signature bytes plus the trusted comment. Each function that uses libsodium
 * calls ensure_sodium first.
 */
#include "minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace shell::updater {
namespace {

const char* kBadSignature = "更新包的签名验不过，拒绝安装：{}";

// The function-local static runs sodium_init once, on first use, even when several threads arrive
// together; its return value is never examined.
void ensure_sodium() {
  static const int ready = sodium_init();
  (void)ready;
}

std::string trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

// Splits on '\n', drops one trailing '\r' per line and removes trailing lines that are blank after
// trimming, so "a\r\nb\n\n" gives {"a","b"}. Inner empty lines are kept, so indices match the
// file's lines.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.emplace_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  while (!out.empty() && trim(out.back()).empty()) out.pop_back();
  return out;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The text of a minisign file, whether given plainly or wrapped in Base64.
Result<std::string> unwrap(std::string_view text) {
  // Trimmed text that starts with the comment header is taken as it is; otherwise the whole text
  // must decode from Base64 to text that starts with that header.
  std::string t = trim(text);
  if (starts_with(t, "untrusted comment:")) return t;
  auto decoded = base64_decode(t);
  if (decoded && starts_with(*decoded, "untrusted comment:")) return std::move(*decoded);
  return fail("not a minisign file");
}

}  // namespace

Result<std::string> base64_decode(std::string_view text) {
  ensure_sodium();
  std::string clean;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) clean.push_back(c);
  // Sized for the largest possible result, 3 bytes per 4 characters plus 3 spare for an unpadded
  // tail: 56 characters reserve 45 bytes, then the string is resized to the decoded length.
  std::string out(clean.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // Decoding stops at the first character it cannot use; requiring `end` to reach the end of
  // `clean` rejects trailing characters instead of silently truncating.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), clean.data(), clean.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != clean.data() + clean.size())
    return fail("bad Base64");
  out.resize(len);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  // Covers the bare-key form: when the text is not a minisign file, the trimmed text itself is the
  // key line; otherwise the file's second line is.
  std::string line = trim(text);
  if (auto file = unwrap(text)) {
    auto lines = lines_of(*file);
    if (lines.size() < 2) return fail("更新公钥不对：缺少密钥行");
    line = trim(lines[1]);
  }
  auto raw = base64_decode(line);
  // 42 bytes = 2 algorithm bytes ("Ed") + 8-byte key id + 32-byte Ed25519 public key.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return fail("更新公钥不对：不是 minisign 公钥");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<Signature> parse_signature(std::string_view text) {
  auto file = unwrap(text);
  if (!file) return fail(format_message(kBadSignature, {"签名不是 minisign 格式"}));
  auto lines = lines_of(*file);
  // Expected layout: untrusted comment, signature line, trusted comment, global signature line;
  // the trusted-comment prefix must include its trailing space.
  if (lines.size() < 4 || !starts_with(lines[2], "trusted comment: "))
    return fail(format_message(kBadSignature, {"签名文件不完整"}));
  auto raw = base64_decode(lines[1]);
  // 74 bytes = 2 algorithm bytes + 8-byte key id + 64-byte signature.
  if (!raw || raw->size() != 74) return fail(format_message(kBadSignature, {"签名行长度不对"}));
  Signature sig;
  if (raw->compare(0, 2, "ED") == 0)
    sig.prehashed = true;
  else if (raw->compare(0, 2, "Ed") == 0)
    sig.prehashed = false;
  else
    return fail(format_message(kBadSignature, {"不认识的签名算法"}));
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.sig.data(), raw->data() + 10, 64);
  sig.trusted_comment = lines[2].substr(std::strlen("trusted comment: "));
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return fail(format_message(kBadSignature, {"可信注释的签名长度不对"}));
  std::memcpy(sig.global_sig.data(), global->data(), 64);
  return sig;
}

Blake2b512::Blake2b512() {
  ensure_sodium();
  // state_ is an opaque byte buffer, so the header does not need sodium.h; this assertion checks
  // at compile time that the buffer is large enough.
  static_assert(sizeof(crypto_generichash_state) <= sizeof(state_));
  crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_.data()), nullptr, 0, 64);
}

void Blake2b512::update(const void* data, std::size_t size) {
  crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_.data()),
                            static_cast<const unsigned char*>(data), size);
}

std::array<std::uint8_t, 64> Blake2b512::finish() {
  std::array<std::uint8_t, 64> out{};
  crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_.data()), out.data(), out.size());
  return out;
}

Result<void> verify(const PublicKey& key, const Signature& sig, const std::array<std::uint8_t, 64>& prehash,
                    std::string_view message) {
  ensure_sodium();
  // Comparing key ids first reports a signature made with another key separately from a content
  // mismatch.
  if (sig.key_id != key.key_id) return fail(format_message(kBadSignature, {"签名用的不是这个应用的发布密钥"}));
  int bad = sig.prehashed
                ? crypto_sign_verify_detached(sig.sig.data(), prehash.data(), prehash.size(), key.key.data())
                : crypto_sign_verify_detached(sig.sig.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                              message.size(), key.key.data());
  if (bad) return fail(format_message(kBadSignature, {"内容和签名对不上"}));
  // The trusted comment is signed together with the file signature.
  std::string global(reinterpret_cast<const char*>(sig.sig.data()), sig.sig.size());
  global += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_sig.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()))
    return fail(format_message(kBadSignature, {"可信注释的签名不对"}));
  return {};
}

}  // namespace shell::updater
