/*
 * Encodes and decodes the packet header in its compact and fixed forms and manages packet buffers.
 * Build sizes a send buffer from GetPayloadSize, writes the header at its front and lets Write
 * fill the payload behind it. A received buffer holds only the payload, so reads start at offset 0
 * while writes skip the header. Multi packets lay out a fixed header followed by equal-size items,
 * walked by index.
 */
#include "network/packet.h"

#include <cstring>

#include "network/packet_span.h"

namespace {

// Length-field size bits for a length, and the size they stand for.
std::uint8_t LengthSizeBits(std::uint64_t length) {
  // The smallest field that holds the length: 300 needs two bytes (0x08), 70000 needs four (0x10).
  if (length < 0x100) return 0x00;
  if (length < 0x10000) return 0x08;
  if (length < 0x100000000ull) return 0x10;
  return 0x18;
}

std::size_t LengthFieldSize(std::uint8_t flag) {
  switch (flag & HeaderLengthSizeMask) {
    case 0x00: return 1;
    case 0x08: return 2;
    case 0x10: return 4;
    default: return 8;
  }
}

std::uint8_t CompactFlag(const NetworkPacketHeader_t& header) {
  // A field holding its "none" value of -1 is left out; a type above 255 needs the two-byte type
  // field.
  std::uint8_t flag = HeaderFlagCompact | LengthSizeBits(header.length);
  if (header.type > 255) flag |= HeaderFlagWideType;
  if (header.requestId != -1) flag |= HeaderFlagRequestID;
  if (header.replyTo != -1) flag |= HeaderFlagReplyTo;
  if (header.extra != -1) flag |= HeaderFlagExtra;
  return flag;
}

// Writes the field only when it fits whole; the span functions leave the span as it was otherwise.
ByteSpan_t WriteLength(ByteSpan_t span, std::uint64_t length, std::size_t size) {
  switch (size) {
    case 1: return WriteUInt8(span, static_cast<std::uint8_t>(length));
    case 2: return WriteUInt16BigEndian(span, static_cast<std::uint16_t>(length));
    case 4: return WriteUInt32BigEndian(span, static_cast<std::uint32_t>(length));
    default: return WriteUInt64BigEndian(span, length);
  }
}

}  // namespace

std::size_t HeaderSizeFromFlag(std::uint8_t flag) {
  if ((flag & HeaderFlagCompact) == 0) return FixedHeaderSize;
  // Example: flag 0x81 (compact, request id, one-byte length) gives 2 + 4 + 1 = 7; with every bit
  // set it reaches 2 + 1 + 4 + 4 + 8 + 8 = 27.
  std::size_t size = 2;  // flag and one type byte
  if (flag & HeaderFlagWideType) size += 1;
  if (flag & HeaderFlagRequestID) size += 4;
  if (flag & HeaderFlagReplyTo) size += 4;
  size += LengthFieldSize(flag);
  if (flag & HeaderFlagExtra) size += 8;
  return size;
}

std::size_t NetworkPacketHeader_t::GetSize(bool compact) const {
  return compact ? HeaderSizeFromFlag(CompactFlag(*this)) : FixedHeaderSize;
}

ByteSpan_t NetworkPacketHeader_t::Write(ByteSpan_t span, bool compact) const {
  if (!compact) {
    // The fixed form keeps only the low byte of the type and the low 32 bits of the length, and
    // has no extra field.
    span = WriteUInt8(span, static_cast<std::uint8_t>(type));
    span = WriteUInt32BigEndian(span, static_cast<std::uint32_t>(length));
    span = WriteUInt32BigEndian(span, static_cast<std::uint32_t>(requestId));
    return WriteUInt32BigEndian(span, static_cast<std::uint32_t>(replyTo));
  }
  const std::uint8_t flag = CompactFlag(*this);
  span = WriteUInt8(span, flag);
  if (flag & HeaderFlagWideType) {
    span = WriteUInt16BigEndian(span, static_cast<std::uint16_t>(type));
  } else {
    span = WriteUInt8(span, static_cast<std::uint8_t>(type));
  }
  if (flag & HeaderFlagRequestID) span = WriteUInt32BigEndian(span, static_cast<std::uint32_t>(requestId));
  if (flag & HeaderFlagReplyTo) span = WriteUInt32BigEndian(span, static_cast<std::uint32_t>(replyTo));
  span = WriteLength(span, length, LengthFieldSize(flag));
  if (flag & HeaderFlagExtra) span = WriteUInt64BigEndian(span, static_cast<std::uint64_t>(extra));
  return span;
}

ByteSpan_t NetworkPacketHeader_t::Read(ByteSpan_t span) {
  *this = NetworkPacketHeader_t{};
  std::uint8_t flag = 0;
  PayloadReader reader(span);
  // Without even the flag byte the span comes back untouched; after it, each early return hands
  // back what follows the last complete field.
  if (!reader.UInt8(&flag).Complete()) return span;

  std::uint32_t value32 = 0;
  if ((flag & HeaderFlagCompact) == 0) {
    // In the fixed form the first byte is the type itself, so a type read this way is below 0x80.
    type = flag;
    if (!reader.UInt32(&value32).Complete()) return reader.Rest();
    length = value32;
    if (!reader.UInt32(&value32).Complete()) return reader.Rest();
    requestId = static_cast<std::int32_t>(value32);
    if (!reader.UInt32(&value32).Complete()) return reader.Rest();
    replyTo = static_cast<std::int32_t>(value32);
    return reader.Rest();
  }

  std::uint8_t typeLow = 0;
  if (flag & HeaderFlagWideType) {
    std::uint8_t typeHigh = 0;
    if (!reader.UInt8(&typeHigh).UInt8(&typeLow).Complete()) return reader.Rest();
    type = static_cast<std::uint32_t>(typeHigh) << 8 | typeLow;
  } else {
    if (!reader.UInt8(&typeLow).Complete()) return reader.Rest();
    type = typeLow;
  }
  if (flag & HeaderFlagRequestID) {
    if (!reader.UInt32(&value32).Complete()) return reader.Rest();
    requestId = static_cast<std::int32_t>(value32);
  }
  if (flag & HeaderFlagReplyTo) {
    if (!reader.UInt32(&value32).Complete()) return reader.Rest();
    replyTo = static_cast<std::int32_t>(value32);
  }
  std::uint8_t lengthBytes[8] = {};
  const std::size_t lengthSize = LengthFieldSize(flag);
  if (!reader.Bytes(lengthBytes, lengthSize).Complete()) return reader.Rest();
  length = 0;
  // Big-endian accumulation: flag 0x88, type byte 0x05 and length bytes 0x01 0x2C give type 5 and
  // length 300.
  for (std::size_t i = 0; i < lengthSize; ++i) length = length << 8 | lengthBytes[i];
  if (flag & HeaderFlagExtra) {
    std::uint64_t value64 = 0;
    if (!reader.UInt64(&value64).Complete()) return reader.Rest();
    extra = static_cast<std::int64_t>(value64);
  }
  return reader.Rest();
}

NetworkPacket::NetworkPacket(std::int32_t type, const NetworkPacketCreateInfo_t& createInfo)
    : connection(createInfo.connection) {
  header.type = static_cast<std::uint32_t>(type);
  header.length = 0;
  header.requestId = createInfo.requestId;
  header.replyTo = -1;
  header.extra = createInfo.extra;
}

NetworkPacket::NetworkPacket(const NetworkPacketHeader_t& receivedHeader) : header(receivedHeader) {}

void NetworkPacket::Build() {
  header.length = GetPayloadSize();
  const std::uint64_t total = GetHeaderSize() + header.length;
  // The () zero-fills the buffer; bufferLength is set before the header is written because
  // WholeBuffer takes its size from it.
  buffer.reset(new std::uint8_t[total]());
  bufferLength = total;
  header.Write(WholeBuffer(), compactHeader);
  Write();
}

void NetworkPacket::AllocateBuffer(std::uint64_t length) {
  buffer.reset(new std::uint8_t[length]());
  bufferLength = length;
}

ByteSpan_t NetworkPacket::BodySpan() {
  const std::uint64_t headerSize = GetHeaderSize();
  // A buffer shorter than the header yields an empty span instead of one that starts past the
  // buffer's end.
  if (!buffer || bufferLength < headerSize) return {};
  return {buffer.get() + headerSize, bufferLength - headerSize};
}

void NetworkSinglePacket::Read() {
  // A received buffer holds the payload alone, so it is read from its first byte.
  if (buffer) ReadPayload(WholeBuffer());
}

void NetworkSinglePacket::Write() {
  if (!buffer) {
    Build();  // which comes back here with the buffer in place
    return;
  }
  WritePayload(BodySpan());
}

// Example: 3 items of 8 bytes behind a 4-byte fixed header make 28 bytes.
std::uint64_t NetworkMultiPacket::GetPayloadSize() { return itemTotal * GetItemSize() + GetFixedHeaderSize(); }

std::uint64_t NetworkMultiPacket::GetReceivedItemCount() {
  const std::uint64_t fixedSize = GetFixedHeaderSize();
  const std::uint64_t itemSize = GetItemSize();
  // A zero item size would divide by zero. A trailing partial item is ignored: length 30 with a
  // 4-byte fixed header and 8-byte items gives 3.
  if (itemSize == 0 || header.length < fixedSize) return 0;
  return (header.length - fixedSize) / itemSize;
}

void NetworkMultiPacket::Read() {
  if (buffer) ReadFixedHeader(WholeBuffer());
}

void NetworkMultiPacket::Write() {
  if (!buffer) {
    Build();
    return;
  }
  WriteFixedHeader(BodySpan());
}

bool NetworkMultiPacket::WriteNextItem() {
  if (itemIndex >= itemTotal) return false;
  if (!buffer) Build();
  const std::uint64_t itemSize = GetItemSize();
  // A send buffer starts with the header, so this offset includes it; ReadNextItem's does not,
  // because a received buffer holds only the payload. The check compares before it subtracts, so
  // it cannot wrap.
  const std::uint64_t offset = GetHeaderSize() + GetFixedHeaderSize() + itemIndex * itemSize;
  if (offset > bufferLength || bufferLength - offset < itemSize) return false;
  WritePayload({buffer.get() + offset, itemSize});
  ++itemIndex;
  return true;
}

bool NetworkMultiPacket::ReadNextItem() {
  if (!buffer || itemIndex >= GetReceivedItemCount()) return false;
  const std::uint64_t itemSize = GetItemSize();
  const std::uint64_t offset = GetFixedHeaderSize() + itemIndex * itemSize;
  if (offset > bufferLength || bufferLength - offset < itemSize) return false;
  ReadPayload({buffer.get() + offset, itemSize});
  ++itemIndex;
  return true;
}

void NetworkMultiPacket::OnReceived() {
  // itemTotal is replaced by the received count and the index rewound, so ReadNextItem walks from
  // the first item to the last whole one.
  itemTotal = GetReceivedItemCount();
  itemIndex = 0;
  OnItemsBegin();
  while (ReadNextItem()) OnItem();
  OnItemsEnd();
}
