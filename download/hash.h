// The file hash of the file lists: SHA-512 over a 64 KiB byte-wise sum of the file.
#pragma once

#include <cstdint>
#include <string>

inline constexpr std::size_t HashFileBlockSize = 65536;

// The SHA-512 of the bytes; all zero when the digest cannot be computed.
void Sha512(const void* data, std::size_t size, std::uint8_t (&digest)[64]);

// Two lower-case hexadecimal digits per byte, high nibble first.
std::string DigestToHex(const std::uint8_t (&digest)[64]);

// The file (UTF-8 path) is read in chunks of up to 64 KiB into one read buffer; after each read every byte of the
// whole buffer (a short read leaves the previous chunk's bytes behind its end, zero before the first read) is added
// modulo 256 to the accumulator byte at the same index. The result is the SHA-512 of the 64 KiB accumulator as 128
// lower-case hexadecimal characters. A file that cannot be opened (read access, no sharing) or whose size cannot be
// read hashes as an empty one; a read that fails or returns nothing ends the sum there. Safe on any number of
// threads at once (each keeps its own buffers between calls), though not on the same file: the open shares nothing.
std::string HashFile(const std::string& path);
