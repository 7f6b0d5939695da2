// Version files (version.dat, newversion.dat, the server's): exactly 4 bytes, an unsigned 32-bit number in
// big-endian order; versions compare as unsigned numbers. And the packing of the launcher's five-part version.
#pragma once

#include <cstdint>
#include <string>

class FileBase_t;
class ReadOnlyFileBase_t;

// c0 << 30 | c1 << 24 | c2 << 18 | c3 << 11 | c4 in 32 bits, built as ((((c0 << 6 | c1) << 6 | c2) << 7 | c3) << 11
// | c4): a component wider than its field spills into the fields above it, bits above bit 31 are lost.
std::uint32_t PackLauncherVersion(const unsigned (&components)[5]);

// Writes the 4 bytes at the file's position: 0, the write's error, or 29 (ERROR_WRITE_FAULT) when it was short.
std::uint32_t WriteVersion(FileBase_t& file, std::uint32_t version);
// Reads 4 bytes at the file's position. False, *version unchanged, when fewer than 4 could be read.
bool ReadVersion(ReadOnlyFileBase_t& file, std::uint32_t* version);

// Creates or replaces the version file at utf8Path. The bytes go to a temporary file beside it first, which then
// replaces the old one, so a failed write leaves the old file as it was. 0 or a platform error.
std::uint32_t WriteVersionFile(const std::string& utf8Path, std::uint32_t version);
// Reads the version file (read access, no sharing). False when it is missing or shorter than 4 bytes.
bool ReadVersionFile(const std::string& utf8Path, std::uint32_t* version);
