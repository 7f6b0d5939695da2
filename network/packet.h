// Login-server packets: the wire header and the packet base classes.
//
// Every message is a header followed by a payload; every number is big-endian. The header comes in two forms:
// compact (first byte has HeaderFlagCompact; the only form the launcher sends) and fixed (13 bytes, understood on
// receipt). A packet to be sent holds header and payload in its buffer; a received packet holds its payload alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/byte_span.h"
#include "foundation/shared_pointer.h"

class NetworkConnection;

// Flag byte of the compact header.
inline constexpr std::uint8_t HeaderFlagCompact = 0x80;
inline constexpr std::uint8_t HeaderFlagExtra = 0x20;       // an 8-byte extra field follows the length
inline constexpr std::uint8_t HeaderLengthSizeMask = 0x18;  // 0x00: 1-byte length, 0x08: 2, 0x10: 4, 0x18: 8
inline constexpr std::uint8_t HeaderFlagWideType = 0x04;    // the type takes two bytes
inline constexpr std::uint8_t HeaderFlagReplyTo = 0x02;
inline constexpr std::uint8_t HeaderFlagRequestID = 0x01;

inline constexpr std::size_t FixedHeaderSize = 13;
inline constexpr std::size_t MaxHeaderSize = 27;  // compact: flag, 2-byte type, both ids, 8-byte length, extra

struct NetworkPacketHeader_t {
  std::uint32_t type = 0;
  std::uint64_t length = 0;     // payload bytes, header not included
  std::int32_t requestId = -1;  // -1: none
  std::int32_t replyTo = -1;    // request id this packet answers; -1: none
  std::int64_t extra = -1;      // -1: none

  // Compact: flag byte, type (1 byte, or the low 16 bits in 2 when above 255), the ids that are not -1, the length
  // in the smallest of 1, 2, 4 or 8 bytes that holds it, the extra value when not -1. Fixed: the low byte of the
  // type, length, requestId and replyTo as 32-bit values. Each field is written only where the span has room.
  ByteSpan_t Write(ByteSpan_t span, bool compact) const;
  // Takes the form from bit 0x80 of the first byte; starts from the defaults above (ids and extra that the flags
  // leave out stay -1) and stops at the first field that does not fit.
  ByteSpan_t Read(ByteSpan_t span);
  // Bytes this header takes when written in the given form.
  std::size_t GetSize(bool compact) const;
};

// Size of the whole header whose first byte is flag: 13 for the fixed form, 3 to 27 for the compact one.
std::size_t HeaderSizeFromFlag(std::uint8_t flag);

// What a packet factory passes to the sending constructor.
struct NetworkPacketCreateInfo_t {
  WeakPointer<NetworkConnection> connection;
  std::int32_t requestId = -1;
  std::int64_t extra = -1;
};

class NetworkPacket {
 public:
  // For sending: type, ids and connection from the create info, replyTo -1, no buffer yet.
  NetworkPacket(std::int32_t type, const NetworkPacketCreateInfo_t& createInfo);
  // For a received header: the header copied, no connection, no buffer yet.
  explicit NetworkPacket(const NetworkPacketHeader_t& receivedHeader);
  NetworkPacket(const NetworkPacket&) = delete;
  NetworkPacket& operator=(const NetworkPacket&) = delete;

  virtual std::uint64_t GetPayloadSize() = 0;
  // Runs on the receiver thread after the payload has been read.
  virtual void OnReceived() {}
  virtual ByteSpan_t ReadPayload(ByteSpan_t span) = 0;
  // Reads the packet's own (received) buffer.
  virtual void Read() = 0;
  virtual ~NetworkPacket() = default;
  // Writes behind the header in the packet's own buffer; builds the packet first when it has no buffer yet.
  virtual void Write() = 0;
  virtual ByteSpan_t WritePayload(ByteSpan_t span) = 0;
  // A new buffer of header and payload: header.length = GetPayloadSize(), the header, then Write().
  virtual void Build();

  // The buffer of a received packet: length bytes, zeroed. Throws std::bad_alloc when there is no memory.
  void AllocateBuffer(std::uint64_t length);
  std::size_t GetHeaderSize() const { return header.GetSize(compactHeader); }

  NetworkPacketHeader_t header;
  WeakPointer<NetworkConnection> connection;
  std::unique_ptr<std::uint8_t[]> buffer;
  bool compactHeader = true;
  std::uint64_t bufferLength = 0;

 protected:
  // The part of a built buffer behind the header (empty span without a buffer).
  ByteSpan_t BodySpan();
  ByteSpan_t WholeBuffer() { return {buffer.get(), buffer ? bufferLength : 0}; }
};

// One payload.
class NetworkSinglePacket : public NetworkPacket {
 public:
  using NetworkPacket::NetworkPacket;
  void Read() override;
  void Write() override;
};

class NetworkSinglePacketSendOnly : public NetworkSinglePacket {
 public:
  using NetworkSinglePacket::NetworkSinglePacket;
  void OnReceived() override {}
  ByteSpan_t ReadPayload(ByteSpan_t span) override { return span; }
};

class NetworkSinglePacketReceiveOnly : public NetworkSinglePacket {
 public:
  using NetworkSinglePacket::NetworkSinglePacket;
  std::uint64_t GetPayloadSize() override { return header.length; }
  ByteSpan_t WritePayload(ByteSpan_t span) override { return span; }
};

// A fixed header followed by a run of equal-size items; ReadPayload and WritePayload move one item (the current
// one, held by the concrete packet).
class NetworkMultiPacket : public NetworkPacket {
 public:
  using NetworkPacket::NetworkPacket;

  // itemTotal × item size + fixed-header size.
  std::uint64_t GetPayloadSize() override;
  // Walks the received items: OnItemsBegin, ReadPayload and OnItem for each whole item, OnItemsEnd.
  void OnReceived() override;
  void Read() override;
  void Write() override;

  virtual std::uint64_t GetFixedHeaderSize() = 0;
  virtual std::uint64_t GetItemSize() = 0;
  // Writes the current item at its place in the built buffer and advances; false once the index reaches itemTotal.
  virtual bool WriteNextItem();
  // Reads the item at the index from the received payload and advances; false past the last whole item.
  virtual bool ReadNextItem();
  virtual ByteSpan_t WriteFixedHeader(ByteSpan_t span) = 0;
  virtual ByteSpan_t ReadFixedHeader(ByteSpan_t span) = 0;
  virtual void OnItemsBegin() {}
  virtual void OnItemsEnd() {}
  virtual void OnItem() {}

  // Whole items in the received payload: (length - fixed-header size) / item size, 0 when the payload is shorter
  // than the fixed header.
  std::uint64_t GetReceivedItemCount();

  std::uint64_t itemTotal = 0;
  std::uint64_t itemIndex = 0;
};

class NetworkMultiPacketSendOnly : public NetworkMultiPacket {
 public:
  using NetworkMultiPacket::NetworkMultiPacket;
  ByteSpan_t ReadPayload(ByteSpan_t span) override { return span; }
  ByteSpan_t ReadFixedHeader(ByteSpan_t span) override { return span; }
  void OnItemsBegin() override {}
  void OnItemsEnd() override {}
  void OnItem() override {}
};

class NetworkMultiPacketReceiveOnly : public NetworkMultiPacket {
 public:
  using NetworkMultiPacket::NetworkMultiPacket;
  ByteSpan_t WritePayload(ByteSpan_t span) override { return span; }
  ByteSpan_t WriteFixedHeader(ByteSpan_t span) override { return span; }
};
