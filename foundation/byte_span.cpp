/*
 * Writes and reads big-endian integers and raw byte blocks through a ByteSpan_t cursor that is
 * passed and returned by value. Each call first checks with Fits that the span has data and enough
 * bytes left, then returns the span moved past what it wrote or read. Callers chain each returned
 * span into the next call. A call that does not fit returns its input, so later calls see the same
 * short span. WriteUInt32Exact writes to a FileBase_t instead and treats a short write as a
 * failure.
 */
#include "foundation/byte_span.h"

#include <cstring>

#include "foundation/file.h"
#include "platform/kernel.h"

namespace {

// A null data pointer fails even for length 0, so a default span accepts nothing.
bool Fits(const ByteSpan_t& span, std::uint64_t length) { return span.data != nullptr && span.remaining >= length; }

// Called only after Fits has passed, so remaining cannot wrap below zero.
ByteSpan_t Advance(ByteSpan_t span, std::uint64_t length) { return {span.data + length, span.remaining - length}; }

}  // namespace

ByteSpan_t WriteUInt32BigEndian(ByteSpan_t span, std::uint32_t value) {
  if (!Fits(span, 4)) return span;
  span.data[0] = static_cast<std::uint8_t>(value >> 24);
  span.data[1] = static_cast<std::uint8_t>(value >> 16);
  span.data[2] = static_cast<std::uint8_t>(value >> 8);
  span.data[3] = static_cast<std::uint8_t>(value);
  return Advance(span, 4);
}

ByteSpan_t ReadUInt32BigEndian(ByteSpan_t span, std::uint32_t* out) {
  if (!Fits(span, 4)) return span;
  *out = static_cast<std::uint32_t>(span.data[0]) << 24 | static_cast<std::uint32_t>(span.data[1]) << 16 |
         static_cast<std::uint32_t>(span.data[2]) << 8 | span.data[3];
  return Advance(span, 4);
}

ByteSpan_t WriteUInt64BigEndian(ByteSpan_t span, std::uint64_t value) {
  if (!Fits(span, 8)) return span;
  // Byte i takes bits 63-8i down to 56-8i. For 0x0102030405060708, data[0] becomes 0x01 and
  // data[7] becomes 0x08.
  for (int i = 0; i < 8; ++i) span.data[i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
  return Advance(span, 8);
}

ByteSpan_t ReadUInt64BigEndian(ByteSpan_t span, std::uint64_t* out) {
  if (!Fits(span, 8)) return span;
  std::uint64_t value = 0;
  // Each step shifts the bytes read so far up by one byte, so data[0] ends up in the top byte.
  for (int i = 0; i < 8; ++i) value = value << 8 | span.data[i];
  *out = value;
  return Advance(span, 8);
}

ByteSpan_t WriteBytes(ByteSpan_t span, ByteBlock_t block) {
  if (block.data == nullptr || !Fits(span, block.length)) return span;
  // An empty block copies nothing and advances by 0.
  if (block.length != 0) std::memcpy(span.data, block.data, block.length);
  return Advance(span, block.length);
}

std::uint32_t WriteUInt32Exact(FileBase_t& file, const std::uint8_t bytes[4]) {
  std::uint32_t written = 0;
  std::uint32_t error = file.Write(bytes, 4, &written);
  if (error != 0) return error;
  // A write that succeeds but stores fewer than 4 bytes is reported as a failure rather than as 0.
  return written < 4 ? ERROR_WRITE_FAULT : 0;
}
