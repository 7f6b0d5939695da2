// Small cryptographic helpers of the maker's services, over OpenSSL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace services {

using Bytes = std::vector<std::uint8_t>;

// Bytes from the OpenSSL random generator; throws std::runtime_error when it fails.
Bytes RandomBytes(std::size_t count);

std::string ToHex(const std::uint8_t* data, std::size_t length);
inline std::string ToHex(const Bytes& bytes) { return ToHex(bytes.data(), bytes.size()); }
// Lower or upper case; false for an odd length or any other character.
bool FromHex(const std::string& text, Bytes* out);

// RFC 4648 base 32 without padding (upper case); decoding ignores case, spaces and '=' padding.
std::string ToBase32(const Bytes& bytes);
bool FromBase32(const std::string& text, Bytes* out);

Bytes Sha512(const std::string& data);
Bytes Pbkdf2Sha256(const Bytes& secret, const Bytes& salt, int iterations, std::size_t length);
// Compares in time independent of where the bytes differ.
bool EqualBytes(const Bytes& a, const Bytes& b);

// RFC 6238 time-based one-time password: HMAC-SHA1, 30-second steps, 6 digits.
std::uint32_t TotpCode(const Bytes& secret, std::int64_t unixTime);

}  // namespace services
