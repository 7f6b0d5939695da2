// Byte and 16-bit fields and byte blocks on a ByteSpan_t, with the rules of foundation/byte_span.h: a field is
// written or read only when the span still has room for it, else the span comes back unchanged.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/byte_span.h"

inline ByteSpan_t WriteUInt8(ByteSpan_t span, std::uint8_t value) {
  if (span.data == nullptr || span.remaining < 1) return span;
  span.data[0] = value;
  return {span.data + 1, span.remaining - 1};
}

inline ByteSpan_t ReadUInt8(ByteSpan_t span, std::uint8_t* out) {
  if (span.data == nullptr || span.remaining < 1) return span;
  *out = span.data[0];
  return {span.data + 1, span.remaining - 1};
}

inline ByteSpan_t WriteUInt16BigEndian(ByteSpan_t span, std::uint16_t value) {
  if (span.data == nullptr || span.remaining < 2) return span;
  span.data[0] = static_cast<std::uint8_t>(value >> 8);
  span.data[1] = static_cast<std::uint8_t>(value);
  return {span.data + 2, span.remaining - 2};
}

inline ByteSpan_t ReadUInt16BigEndian(ByteSpan_t span, std::uint16_t* out) {
  if (span.data == nullptr || span.remaining < 2) return span;
  *out = static_cast<std::uint16_t>(span.data[0] << 8 | span.data[1]);
  return {span.data + 2, span.remaining - 2};
}

inline ByteSpan_t ReadBytes(ByteSpan_t span, void* out, std::uint64_t length) {
  if (span.data == nullptr || span.remaining < length) return span;
  if (length != 0) std::memcpy(out, span.data, length);
  return {span.data + length, span.remaining - length};
}

inline ByteSpan_t SkipBytes(ByteSpan_t span, std::uint64_t length) {
  if (span.data == nullptr || span.remaining < length) return span;
  return {span.data + length, span.remaining - length};
}

// Reads a payload's fields in order and stops at the first one that does not fit, so that a short payload leaves
// every field from there on at its initial value instead of reading a later, smaller field from the leftovers.
class PayloadReader {
 public:
  explicit PayloadReader(ByteSpan_t span) : span(span) {}

  PayloadReader& Bytes(void* out, std::uint64_t length) {
    return Field(length, [&](ByteSpan_t s) { return ReadBytes(s, out, length); });
  }
  PayloadReader& UInt8(std::uint8_t* out) {
    return Field(1, [&](ByteSpan_t s) { return ReadUInt8(s, out); });
  }
  PayloadReader& UInt32(std::uint32_t* out) {
    return Field(4, [&](ByteSpan_t s) { return ReadUInt32BigEndian(s, out); });
  }
  PayloadReader& UInt64(std::uint64_t* out) {
    return Field(8, [&](ByteSpan_t s) { return ReadUInt64BigEndian(s, out); });
  }

  ByteSpan_t Rest() const { return span; }
  bool Complete() const { return !stopped; }

 private:
  template <typename Read>
  PayloadReader& Field(std::uint64_t length, Read read) {
    if (stopped || span.data == nullptr || span.remaining < length) {
      stopped = true;
      return *this;
    }
    span = read(span);
    return *this;
  }

  ByteSpan_t span;
  bool stopped = false;
};
