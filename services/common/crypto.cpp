/*
 * OpenSSL wrappers for the account store: random bytes, SHA-512, PBKDF2-HMAC-SHA256, six-digit
 * HMAC-SHA1 time codes and a byte comparison that is not cut short at the first difference, plus
 * hex and base-32 text for the JSON file. Library failures throw std::runtime_error; the decoders
 * return false on bad text and leave *out unchanged.
 */
#include "services/common/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cctype>
#include <stdexcept>

#include "foundation/text.h"

namespace services {

Bytes RandomBytes(std::size_t count) {
  Bytes bytes(count);
  if (count != 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
    throw std::runtime_error("the random generator failed");
  return bytes;
}

std::string ToHex(const std::uint8_t* data, std::size_t length) { return HexLower(data, length); }

bool FromHex(const std::string& text, Bytes* out) {
  // Either case: '0aF3' gives {0x0A, 0xF3}; odd length or any other character fails.
  if (text.size() % 2 != 0) return false;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Bytes bytes(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = value(text[2 * i]);
    const int low = value(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  *out = std::move(bytes);
  return true;
}

std::string ToBase32(const Bytes& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string text;
  unsigned buffer = 0;
  int bits = 0;
  for (std::uint8_t byte : bytes) {
    buffer = buffer << 8 | byte;
    bits += 8;
    // Five bits go out per step; leftover bits are zero-padded on the right, with no '=' added.
    // Byte 0xFF gives '7' then '4'.
    while (bits >= 5) {
      text += alphabet[(buffer >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  if (bits > 0) text += alphabet[(buffer << (5 - bits)) & 31];
  return text;
}

bool FromBase32(const std::string& text, Bytes* out) {
  Bytes bytes;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    // Spaces, '=' and '-' are skipped, and letters are taken in either case.
    if (c == ' ' || c == '=' || c == '-') continue;
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    int value;
    if (upper >= 'A' && upper <= 'Z') value = upper - 'A';
    else if (upper >= '2' && upper <= '7') value = upper - '2' + 26;
    else return false;
    // At most 12 bits are ever pending, so the 16-bit mask loses none; a byte comes out once 8 are
    // in, and a tail under 8 bits is dropped, so '74' returns {0xFF}.
    buffer = (buffer << 5 | static_cast<unsigned>(value)) & 0xFFFF;
    bits += 5;
    if (bits >= 8) {
      bytes.push_back(static_cast<std::uint8_t>(buffer >> (bits - 8)));
      bits -= 8;
    }
  }
  *out = std::move(bytes);
  return true;
}

Bytes Sha512(const std::string& data) {
  Bytes digest(64);
  unsigned length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha512(), nullptr) != 1 || length != 64)
    throw std::runtime_error("SHA-512 failed");
  return digest;
}

Bytes Pbkdf2Sha256(const Bytes& secret, const Bytes& salt, int iterations, std::size_t length) {
  Bytes key(length);
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(secret.data()), static_cast<int>(secret.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(length),
                        key.data()) != 1)
    throw std::runtime_error("PBKDF2 failed");
  return key;
}

bool EqualBytes(const Bytes& a, const Bytes& b) {
  // Unequal sizes return at once, without comparing contents.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::uint32_t TotpCode(const Bytes& secret, std::int64_t unixTime) {
  // 30-second steps, negative times as step 0, written big-endian: time 59 is step 1, bytes 00 00
  // 00 00 00 00 00 01.
  std::uint64_t counter = static_cast<std::uint64_t>(unixTime < 0 ? 0 : unixTime) / 30;
  std::uint8_t message[8];
  for (int i = 7; i >= 0; --i) {
    message[i] = static_cast<std::uint8_t>(counter);
    counter >>= 8;
  }
  std::uint8_t mac[EVP_MAX_MD_SIZE];
  unsigned macLength = 0;
  if (HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()), message, sizeof message, mac, &macLength) ==
          nullptr ||
      macLength < 20)
    throw std::runtime_error("HMAC-SHA1 failed");
  // The low four bits of the last MAC byte pick the offset, at most 15, so the reads stay within
  // the 20 bytes; the top bit is cleared and six decimal digits are kept.
  const int offset = mac[macLength - 1] & 0x0F;
  const std::uint32_t value = (static_cast<std::uint32_t>(mac[offset] & 0x7F) << 24) |
                              (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                              (static_cast<std::uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
  return value % 1000000;
}

}  // namespace services
