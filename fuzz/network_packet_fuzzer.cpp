// Login-server packets: the header in both forms, and the connection's receive path over a stream of packets
// (headers, the payload cap, unknown types drained, every known packet read and its handler run) handed over in
// pieces of a size the input chooses.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "network/connection.h"
#include "network/packets.h"

namespace {

// The first input byte sets the largest piece one receive call gets; the rest is the stream, then the peer closes.
class FuzzedConnection : public NetworkConnection {
 public:
  FuzzedConnection(const std::uint8_t* data, std::size_t size, std::size_t piece)
      : data(data), size(size), piece(piece) {}
  int ReceiveRaw(std::uint8_t* buffer, int count) override {
    const std::size_t take = std::min({static_cast<std::size_t>(count), piece, size - position});
    if (take == 0) {
      EndState(ConnectionState::ClosedByPeer);
      return 0;
    }
    std::memcpy(buffer, data + position, take);
    position += take;
    return static_cast<int>(take);
  }
  int SendRaw(const std::uint8_t*, int count) override { return count; }

 private:
  const std::uint8_t* data;
  std::size_t size;
  std::size_t piece;
  std::size_t position = 0;
};

void SameHeader(const NetworkPacketHeader_t& a, const NetworkPacketHeader_t& b) {
  if (a.type != b.type || a.length != b.length || a.requestId != b.requestId || a.replyTo != b.replyTo ||
      a.extra != b.extra)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;

  // A header read from the input, written again in the compact form, reads back the same.
  std::vector<std::uint8_t> copy(data + 1, data + size);
  NetworkPacketHeader_t header;
  header.Read({copy.data(), copy.size()});
  if (copy.size() >= HeaderSizeFromFlag(copy.empty() ? 0x80 : copy[0])) {
    std::uint8_t buffer[MaxHeaderSize];
    const ByteSpan_t rest = header.Write({buffer, sizeof buffer}, true);
    if (sizeof buffer - rest.remaining != header.GetSize(true)) __builtin_trap();
    NetworkPacketHeader_t again;
    again.Read({buffer, header.GetSize(true)});
    SameHeader(header, again);
  }

  // The receive path on the same bytes.
  const std::size_t piece = static_cast<std::size_t>(data[0]) + 1;
  SharedPointer<FuzzedConnection> connection(new FuzzedConnection(data + 1, size - 1, piece));
  // A request waits, so that answers naming it reach a record too.
  SharedPointer<NetworkPacketInfo_t> record;
  connection->Send(SharedPointer<NetworkPacket>(
                       new NetworkPacketGetUsername(NetworkConnection::RequestCreateInfo(connection))),
                   &record);
  while (connection->GetState() == ConnectionState::Open && connection->ReceivePacket()) {
  }
  while (record && record->PopAnswer()) {
  }
  return 0;
}
