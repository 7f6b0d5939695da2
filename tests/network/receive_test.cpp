// The receive path of a connection on scripted bytes: unknown packets, the payload cap, chunking, and answers
// reaching the request that waits for them. No socket and no threads: the test thread runs each round.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "network/connection.h"
#include "network/packets.h"
#include "services/login/login_server.h"
#include "tests/network/event_recorder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using services::EncodeLoginPacket;
using services::HeaderForm;

// Hands out the script in pieces of at most maxPiece bytes, then reports the peer's close. With a blockedValue
// every piece comes after one call that would block, reporting that value.
class ScriptedConnection : public NetworkConnection {
 public:
  // The default piece of 1 << 20 bytes (1,048,576) leaves the requested count and the unread
  // script as the only limits. A blockedValue of 0 turns blocking off, because ReceiveRaw tests it
  // against zero.
  explicit ScriptedConnection(std::size_t maxPiece = 1 << 20, std::uint8_t blockedValue = 0)
      : maxPiece(maxPiece), blockedValue(blockedValue) {}

  // Gives the tests a public name for the base class's WouldBlockRead value, so the would-block
  // test can try it next to the plain value 1.
  static constexpr std::uint8_t BlockedReading = WouldBlockRead;

  void Append(const Bytes& bytes) { script.insert(script.end(), bytes.begin(), bytes.end()); }

  // Every call's count goes into requestedCounts first, including calls that block. A piece is the
  // smallest of the count, maxPiece and the unread script. With maxPiece 7, 20 unread bytes and a
  // count of 100, the calls return 7, 7 and 6, and the fourth call finds nothing left and reports
  // the close.
  int ReceiveRaw(std::uint8_t* buffer, int count) override {
    requestedCounts.push_back(count);
    // The assignment flips blockedNext on each call, so calls alternate: the first blocks, the
    // second delivers, the third blocks again. Each blocked call sets wouldBlock and returns -1
    // without moving position.
    if (blockedValue != 0 && (blockedNext = !blockedNext)) {
      wouldBlock = blockedValue;
      ++blockedCalls;
      return -1;
    }
    const std::size_t piece = std::min({static_cast<std::size_t>(count), maxPiece, script.size() - position});
    if (piece == 0) {
      // Running out of script is how a peer's close shows up here: the state changes and 0 is
      // returned, which the partial-packet test relies on.
      EndState(ConnectionState::ClosedByPeer);
      return 0;
    }
    std::memcpy(buffer, script.data() + position, piece);
    position += piece;
    return static_cast<int>(piece);
  }
  // Sends are swallowed: reporting the whole count as written lets Send complete without any peer.
  int SendRaw(const std::uint8_t*, int count) override { return count; }

  // Tests expect 0 here after their rounds, which shows that the receive path took every scripted
  // byte and no more.
  std::size_t Unread() const { return script.size() - position; }

  std::vector<int> requestedCounts;
  int blockedCalls = 0;

 private:
  std::size_t maxPiece;
  std::uint8_t blockedValue;
  // Starts false, so the very first call on a blocking connection is one that would block.
  bool blockedNext = false;
  Bytes script;
  std::size_t position = 0;
};

// Builds a type 13 packet with four payload bytes, the code in the last of them. replyTo names the
// request it answers, and -1 names none.
Bytes ErrorPacket(std::uint32_t code, std::int32_t replyTo = -1, HeaderForm form = HeaderForm::Compact) {
  return EncodeLoginPacket(13, -1, replyTo, {0, 0, 0, static_cast<std::uint8_t>(code)}, form);
}

// events gathers what the packet handlers report, as strings the tests compare in order.
class ReceiveTest : public ::testing::Test {
 protected:
  EventRecorder events;
};

// Pieces of 7 bytes split headers across reads, and the 5,000-byte payload must be skipped by its
// announced length, not by searching for the next header. Types 200 and 99 raise no event; only
// the third round's packet does.
TEST_F(ReceiveTest, UnknownPacketsAreReadAndDroppedAndTheStreamStaysInStep) {
  SharedPointer<ScriptedConnection> connection(new ScriptedConnection(7));
  connection->Append(EncodeLoginPacket(200, 1, 2, Bytes(5000, 0x82)));  // payload bytes that look like headers
  // An unknown type with an empty payload: the round must finish on the header alone.
  connection->Append(EncodeLoginPacket(99, -1, -1, {}));
  connection->Append(ErrorPacket(14));
  EXPECT_TRUE(connection->ReceivePacket());
  EXPECT_TRUE(connection->ReceivePacket());
  EXPECT_TRUE(events.Log().empty());
  EXPECT_TRUE(connection->ReceivePacket());
  EXPECT_THAT(events.Log(), ElementsAre("session ended"));
  EXPECT_EQ(connection->Unread(), 0u);
  EXPECT_EQ(connection->GetState(), ConnectionState::Open);
}

// Pieces of 3 bytes split each header form over several reads. The first packet answers request 5,
// which this fresh connection never sent, and it is still handled.
TEST_F(ReceiveTest, EveryHeaderFormIsDecoded) {
  for (HeaderForm form : {HeaderForm::Compact, HeaderForm::Fixed, HeaderForm::CompactWithExtra}) {
    // events belongs to the fixture and outlives each connection, so it is emptied for each form.
    events.Clear();
    SharedPointer<ScriptedConnection> connection(new ScriptedConnection(3));
    connection->Append(ErrorPacket(27, 5, form));
    connection->Append(ErrorPacket(28, -1, form));
    EXPECT_TRUE(connection->ReceivePacket());
    EXPECT_TRUE(connection->ReceivePacket());
    EXPECT_THAT(events.Log(), ElementsAre("2fa", "2fa wrong"));
    EXPECT_EQ(connection->Unread(), 0u);
  }
}

TEST_F(ReceiveTest, CallsThatWouldBlockAreRetriedWithoutLosingBytes) {
  // A connection without a socket of its own: the wait between tries cannot poll one and must still return.
  for (std::uint8_t blocked : {std::uint8_t{1}, ScriptedConnection::BlockedReading}) {
    events.Clear();
    // Pieces of 5 bytes, each handed out after one blocked call that carries the value under test.
    SharedPointer<ScriptedConnection> connection(new ScriptedConnection(5, blocked));
    connection->Append(EncodeLoginPacket(200, 1, 2, Bytes(40, 0x82)));
    connection->Append(ErrorPacket(14));
    EXPECT_TRUE(connection->ReceivePacket());
    EXPECT_TRUE(connection->ReceivePacket());
    EXPECT_THAT(events.Log(), ElementsAre("session ended"));
    EXPECT_EQ(connection->Unread(), 0u);
    EXPECT_EQ(connection->GetState(), ConnectionState::Open);
    // The 40-byte payload alone takes 8 pieces of 5, each after a blocked call, and the headers
    // and the error packet add more. More than 10 therefore shows the retries happened.
    EXPECT_GT(connection->blockedCalls, 10);
  }
}

TEST_F(ReceiveTest, AnnouncedPayloadsBeyondTheCapFailTheConnection) {
  // Known and unknown types alike: nothing is allocated or drained for them.
  for (std::uint32_t type : {102u, 200u}) {
    NetworkPacketHeader_t header;
    header.type = type;
    // One byte over MaxReceivedPayloadLength is enough to be refused.
    header.length = MaxReceivedPayloadLength + 1;
    // The buffer holds the header plus 64 zero bytes standing where the payload would begin.
    Bytes wire(header.GetSize(true) + 64, 0);
    header.Write({wire.data(), wire.size()}, true);
    SharedPointer<ScriptedConnection> connection(new ScriptedConnection);
    connection->Append(wire);
    EXPECT_FALSE(connection->ReceivePacket());
    EXPECT_EQ(connection->GetState(), ConnectionState::Failed);
    // Exactly the 64 bytes after the header remain, so the announced payload was neither read nor
    // skipped.
    EXPECT_EQ(connection->Unread(), 64u);
  }
}

// The limit is inclusive: a payload of exactly MaxReceivedPayloadLength bytes is read, and the
// following packet still arrives in step.
TEST_F(ReceiveTest, APayloadAtTheCapIsStillTaken) {
  SharedPointer<ScriptedConnection> connection(new ScriptedConnection);
  connection->Append(EncodeLoginPacket(200, -1, -1, Bytes(MaxReceivedPayloadLength, 1)));
  connection->Append(ErrorPacket(14));
  EXPECT_TRUE(connection->ReceivePacket());
  EXPECT_TRUE(connection->ReceivePacket());
  EXPECT_THAT(events.Log(), ElementsAre("session ended"));
}

TEST_F(ReceiveTest, LargePayloadsArriveInChunksOfAtMost32768Bytes) {
  // The default connection hands out whole requests, so requestedCounts shows exactly what the
  // receive path asked for.
  SharedPointer<ScriptedConnection> connection(new ScriptedConnection);
  NetworkPacketCreateInfo_t info = NetworkConnection::RequestCreateInfo(connection);
  SharedPointer<NetworkPacket> request(new NetworkPacketGetUsername(info));
  SharedPointer<NetworkPacketInfo_t> record;
  // A record is made because the request's create info came from this same connection.
  connection->Send(request, &record);
  ASSERT_TRUE(record);

  const std::string name(100000, 'n');
  // 100,000 bytes of type 102 that reply to the request by its id; the cast below checks that they
  // decode as a NetworkPacketGetUsername.
  connection->Append(EncodeLoginPacket(102, -1, info.requestId, Bytes(name.begin(), name.end())));
  ASSERT_TRUE(connection->ReceivePacket());
  // WaitForAnswer(0) does not wait: the answer was queued during ReceivePacket on this same
  // thread.
  ASSERT_TRUE(record->WaitForAnswer(0));
  SharedPointer<NetworkPacket> answer = record->PopAnswer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(dynamic_cast<NetworkPacketGetUsername*>(answer.Get())->UserName, name);
  EXPECT_FALSE(record->WaitForAnswer(0));  // the queue is empty again, so the event is reset

  const auto& counts = connection->requestedCounts;
  // No read asks for more than one chunk, even though the connection would hand out the whole rest
  // at once.
  EXPECT_EQ(*std::max_element(counts.begin(), counts.end()), TransferChunkSize);
  EXPECT_EQ(std::count(counts.begin(), counts.end(), TransferChunkSize), 3);  // 3 × 32,768 + 1,696
}

TEST_F(ReceiveTest, AnswersReachTheirRequestAndOthersOnlyTheirHandlers) {
  // Pieces of one byte make each packet take many reads, yet the three rounds take exactly the
  // three packets.
  SharedPointer<ScriptedConnection> connection(new ScriptedConnection(1));
  NetworkPacketCreateInfo_t info = NetworkConnection::RequestCreateInfo(connection);
  SharedPointer<NetworkPacketInfo_t> record;
  connection->Send(SharedPointer<NetworkPacket>(new NetworkPacketOwnsGames(info)), &record);
  ASSERT_TRUE(record);

  connection->Append(ErrorPacket(14));                       // no reply-to: the handler alone
  connection->Append(ErrorPacket(13, info.requestId + 50));  // nobody waits for it: handled, then dropped
  connection->Append(EncodeLoginPacket(54, -1, info.requestId, {0, 0, 0, 7}));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(connection->ReceivePacket());
  // The answer reaches the handlers as well as the record: routing a packet to a waiting request
  // does not bypass them.
  EXPECT_THAT(events.Log(), ElementsAre("session ended", "games loaded", "game 7", "games loaded"));
  SharedPointer<NetworkPacket> answer = record->PopAnswer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->header.type, 54u);
  // Only one answer was queued; the packet replying to requestId + 50 went to no record.
  EXPECT_FALSE(record->PopAnswer());
}

TEST_F(ReceiveTest, ARequestThatNoLongerWaitsGetsNothing) {
  SharedPointer<ScriptedConnection> connection(new ScriptedConnection);
  NetworkPacketCreateInfo_t first = NetworkConnection::RequestCreateInfo(connection);
  SharedPointer<NetworkPacketInfo_t> released;
  connection->Send(SharedPointer<NetworkPacket>(new NetworkPacketLoginToken(first)), &released);
  released.Reset();  // its record leaves the table

  // A second request of the same id without a record ends the waiting of the first.
  NetworkPacketCreateInfo_t second = NetworkConnection::RequestCreateInfo(connection);
  SharedPointer<NetworkPacketInfo_t> record;
  connection->Send(SharedPointer<NetworkPacket>(new NetworkPacketLoginToken(second)), &record);
  connection->Send(SharedPointer<NetworkPacket>(new NetworkPacketLoginToken(second)), nullptr);

  connection->Append(ErrorPacket(11, first.requestId));
  connection->Append(ErrorPacket(11, second.requestId));
  EXPECT_TRUE(connection->ReceivePacket());
  EXPECT_TRUE(connection->ReceivePacket());
  // Neither error reached the record: the first id no longer has a record, and the send without
  // one ended the second id's waiting.
  EXPECT_FALSE(record->WaitForAnswer(0));
  // Both packets are still handled, whether or not a request waits for them.
  EXPECT_THAT(events.Log(), ElementsAre("login error 2", "login error 2"));
}

TEST_F(ReceiveTest, RecordsAreMadeOnlyForRequestsOfThisConnection) {
  SharedPointer<ScriptedConnection> connection(new ScriptedConnection);
  SharedPointer<ScriptedConnection> other(new ScriptedConnection);
  SharedPointer<NetworkPacketInfo_t> record;

  connection->Send(SharedPointer<NetworkPacket>(new NetworkPacketLoginToken(NetworkConnection::RequestCreateInfo(other))),
                   &record);
  // A request built from another connection's create info gets no record here.
  EXPECT_FALSE(record);
  connection->Send(SharedPointer<NetworkPacket>(new NetworkPacketHelloLoginServer(NetworkPacketCreateInfo_t{})),
                   &record);
  // A default-constructed NetworkPacketCreateInfo_t yields no record either.
  EXPECT_FALSE(record);
  connection->Send(SharedPointer<NetworkPacket>(), &record);
  // A null packet is accepted without a record.
  EXPECT_FALSE(record);
  connection->Send(
      SharedPointer<NetworkPacket>(new NetworkPacketLoginToken(NetworkConnection::RequestCreateInfo(connection))),
      &record);
  EXPECT_TRUE(record);
}

TEST_F(ReceiveTest, ThePeerClosingEndsTheRoundWithoutAPacket) {
  SharedPointer<ScriptedConnection> connection(new ScriptedConnection);
  Bytes partial = ErrorPacket(14);
  // Dropping the last byte leaves the packet one byte short, so the round reaches the end of the
  // script in the middle of the payload.
  partial.pop_back();
  connection->Append(partial);
  // The read that finds nothing sets ClosedByPeer, and the round reports failure without calling
  // any handler.
  EXPECT_FALSE(connection->ReceivePacket());
  EXPECT_EQ(connection->GetState(), ConnectionState::ClosedByPeer);
  EXPECT_TRUE(events.Log().empty());
}

}  // namespace
