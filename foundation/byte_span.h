// A cursor through a byte buffer for big-endian values and byte blocks (packet payloads, version files). Every
// operation returns the advanced cursor, or the cursor unchanged (writing or reading nothing) when it does not fit.
#pragma once

#include <cstddef>
#include <cstdint>

class FileBase_t;

struct ByteSpan_t {
  std::uint8_t* data = nullptr;
  std::uint64_t remaining = 0;
};

// A block of bytes to copy into a span.
struct ByteBlock_t {
  const void* data = nullptr;
  std::size_t length = 0;
};

ByteSpan_t WriteUInt32BigEndian(ByteSpan_t span, std::uint32_t value);
// *out is left as it was when fewer than 4 bytes remain.
ByteSpan_t ReadUInt32BigEndian(ByteSpan_t span, std::uint32_t* out);
ByteSpan_t WriteUInt64BigEndian(ByteSpan_t span, std::uint64_t value);
// *out is left as it was when fewer than 8 bytes remain.
ByteSpan_t ReadUInt64BigEndian(ByteSpan_t span, std::uint64_t* out);
// Nothing is copied when block.data is null or the block is longer than what remains.
ByteSpan_t WriteBytes(ByteSpan_t span, ByteBlock_t block);

// Writes the 4 bytes to the file: 0, Write's error code, or 29 (ERROR_WRITE_FAULT) when fewer than 4 bytes were
// written.
std::uint32_t WriteUInt32Exact(FileBase_t& file, const std::uint8_t bytes[4]);
