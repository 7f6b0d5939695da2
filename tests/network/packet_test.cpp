// The packet header in both forms and every packet the launcher sends or understands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "network/connection.h"
#include "network/packets.h"
#include "tests/network/event_recorder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;

// Joins byte vectors in the order given.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Repeat(std::uint8_t value, std::size_t count) { return Bytes(count, value); }

// Bytes 0, 1, 2 and on, wrapping after 255 through the cast.
Bytes Sequence(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

// Fills a buffer larger than any header with 0xEE and trims it by the span Write leaves unused, so
// the result holds exactly the bytes written.
Bytes WriteHeader(const NetworkPacketHeader_t& header, bool compact) {
  Bytes bytes(MaxHeaderSize + 8, 0xEE);
  ByteSpan_t rest = header.Write({bytes.data(), bytes.size()}, compact);
  bytes.resize(bytes.size() - rest.remaining);
  return bytes;
}

// Extra defaults to -1, the value a header without an extra field reads back as.
NetworkPacketHeader_t Header(std::uint32_t type, std::int32_t requestId, std::int32_t replyTo, std::uint64_t length,
                             std::int64_t extra = -1) {
  NetworkPacketHeader_t header;
  header.type = type;
  header.requestId = requestId;
  header.replyTo = replyTo;
  header.length = length;
  header.extra = extra;
  return header;
}

void ExpectSameHeader(const NetworkPacketHeader_t& actual, const NetworkPacketHeader_t& expected) {
  EXPECT_EQ(actual.type, expected.type);
  EXPECT_EQ(actual.length, expected.length);
  EXPECT_EQ(actual.requestId, expected.requestId);
  EXPECT_EQ(actual.replyTo, expected.replyTo);
  EXPECT_EQ(actual.extra, expected.extra);
}

struct CompactCase {
  const char* name;
  NetworkPacketHeader_t header;
  Bytes wire;
};

class CompactHeaderTest : public ::testing::TestWithParam<CompactCase> {};

// Writing, the computed size, the size taken from the flag byte alone and reading back must all
// agree with one wire image per case.
TEST_P(CompactHeaderTest, WritesExpectedBytesAndReadsThemBack) {
  const CompactCase& c = GetParam();
  EXPECT_EQ(WriteHeader(c.header, true), c.wire);
  EXPECT_EQ(c.header.GetSize(true), c.wire.size());
  // The whole header length must follow from its first byte.
  EXPECT_EQ(HeaderSizeFromFlag(c.wire[0]), c.wire.size());

  NetworkPacketHeader_t read;
  Bytes wire = c.wire;
  // Read must consume the header exactly, leaving no byte over.
  ByteSpan_t rest = read.Read({wire.data(), wire.size()});
  EXPECT_EQ(rest.remaining, 0u);
  ExpectSameHeader(read, c.header);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompactHeaderTest,
    ::testing::Values(
        // The keep-alive: no ids, a 64-byte payload.
        CompactCase{"hello", Header(56, -1, -1, 64), {0x80, 0x38, 0x40}},
        // Wide type, a request id and a four-byte length: 1 + 2 + 4 + 4 bytes.
        CompactCase{"wide_type_request_70000",
                    Header(300, 7, -1, 70000),
                    {0x95, 0x01, 0x2C, 0x00, 0x00, 0x00, 0x07, 0x00, 0x01, 0x11, 0x70}},
        CompactCase{"length_255", Header(1, -1, -1, 255), {0x80, 0x01, 0xFF}},
        CompactCase{"length_256", Header(1, -1, -1, 256), {0x88, 0x01, 0x01, 0x00}},
        CompactCase{"length_65535", Header(1, -1, -1, 65535), {0x88, 0x01, 0xFF, 0xFF}},
        CompactCase{"length_65536", Header(1, -1, -1, 65536), {0x90, 0x01, 0x00, 0x01, 0x00, 0x00}},
        CompactCase{"length_2_to_32",
                    Header(1, -1, -1, 0x100000000ull),
                    {0x98, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
        CompactCase{"type_255_stays_narrow", Header(255, -1, -1, 0), {0x80, 0xFF, 0x00}},
        CompactCase{"type_256_is_wide", Header(256, -1, -1, 0), {0x84, 0x01, 0x00, 0x00}},
        CompactCase{"reply_to", Header(13, -1, 5, 4), {0x82, 0x0D, 0x00, 0x00, 0x00, 0x05, 0x04}},
        CompactCase{"both_ids_negative_reply",
                    Header(2, 0x01020304, -2, 1),
                    {0x83, 0x02, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFE, 0x01}},
        CompactCase{"extra", Header(1, -1, -1, 0, 9), {0xA0, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0x09}},
        // The longest header: every field, wide type, eight-byte length.
        CompactCase{"largest",
                    Header(0x1234, 1, 2, 0x10000000000ull, 0x0102030405060708),
                    {0xBF, 0x12, 0x34, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0x01, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}}),
    [](const ::testing::TestParamInfo<CompactCase>& info) { return info.param.name; });

// The "largest" case sums to 27: flag 1, wide type 2, two ids 4 + 4, eight-byte length 8 and extra
// 8; flag 0x80 alone gives flag, one-byte type and one-byte length, 3.
TEST(HeaderTest, LargestCompactHeaderIs27Bytes) {
  EXPECT_EQ(HeaderSizeFromFlag(0xFF), MaxHeaderSize);
  EXPECT_EQ(HeaderSizeFromFlag(0x80), 3u);
}

// Thirteen bytes: type 5 in one byte, length 144 in four, request id -1 as FF FF FF FF, reply-to 3
// in four.
TEST(HeaderTest, FixedFormIsReadWithoutExtra) {
  Bytes wire = {0x05, 0x00, 0x00, 0x00, 0x90, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x03};
  EXPECT_EQ(HeaderSizeFromFlag(wire[0]), FixedHeaderSize);
  NetworkPacketHeader_t header;
  // Expecting -1 afterwards shows that Read resets extra, which the fixed form does not carry.
  header.extra = 77;  // the reader starts afresh
  ByteSpan_t rest = header.Read({wire.data(), wire.size()});
  EXPECT_EQ(rest.remaining, 0u);
  ExpectSameHeader(header, Header(5, -1, 3, 144, -1));
}

TEST(HeaderTest, FixedFormRoundTrip) {
  const NetworkPacketHeader_t header = Header(41, 9, 8, 1000);
  const Bytes wire = WriteHeader(header, false);
  EXPECT_THAT(wire, ElementsAre(41, 0, 0, 0x03, 0xE8, 0, 0, 0, 9, 0, 0, 0, 8));
  EXPECT_EQ(header.GetSize(false), FixedHeaderSize);
  NetworkPacketHeader_t read;
  Bytes copy = wire;
  read.Read({copy.data(), copy.size()});
  ExpectSameHeader(read, header);
}

// Read must not take a field it cannot read whole: after flag and type, 2 bytes of the request id
// stay unread and remaining is 2.
TEST(HeaderTest, TruncatedInputLeavesTheFieldsItDoesNotReachAtTheirDefaults) {
  // Flag says request id and reply-to, but only the type and half the request id are there.
  Bytes wire = {0x83, 0x0D, 0x00, 0x00};
  NetworkPacketHeader_t header;
  ByteSpan_t rest = header.Read({wire.data(), wire.size()});
  EXPECT_EQ(header.type, 13u);
  EXPECT_EQ(header.requestId, -1);
  EXPECT_EQ(header.replyTo, -1);
  EXPECT_EQ(header.length, 0u);
  EXPECT_EQ(rest.remaining, 2u);

  NetworkPacketHeader_t empty;
  // A null span of length zero reads nothing and leaves type at 0.
  EXPECT_EQ(empty.Read({nullptr, 0}).remaining, 0u);
  EXPECT_EQ(empty.type, 0u);
}

TEST(HeaderTest, WriterStopsWhereTheSpanEnds) {
  Bytes small(2, 0xEE);
  // Only two bytes of room for a header that needs eleven.
  ByteSpan_t rest = Header(300, 7, -1, 70000).Write({small.data(), small.size()}, true);
  // Flag byte written, the two-byte type did not fit, nothing after it either.
  EXPECT_THAT(small, ElementsAre(0x95, 0xEE));
  EXPECT_EQ(rest.remaining, 1u);
}

// Sending.

template <typename Packet>
Bytes Built(Packet& packet) {
  // Build fills buffer and bufferLength; the bytes are copied out of them.
  packet.Build();
  return Bytes(packet.buffer.get(), packet.buffer.get() + packet.bufferLength);
}

NetworkPacketCreateInfo_t Request(std::int32_t id) {
  NetworkPacketCreateInfo_t info;
  info.requestId = id;
  return info;
}

// Hello has no request id, so its header is three bytes, followed directly by the 64 session
// bytes.
TEST(SentPacketTest, HelloIsFlagTypeLengthAndSessionId) {
  NetworkPacketHelloLoginServer hello{NetworkPacketCreateInfo_t{}};
  const Bytes session = Sequence(64);
  std::memcpy(hello.SessionID, session.data(), 64);
  EXPECT_EQ(Built(hello), Concat({{0x80, 0x38, 0x40}, session}));
  EXPECT_EQ(hello.header.replyTo, -1);
}

TEST(SentPacketTest, EveryPacketEncodes) {
  NetworkPacketLoginUsernamePW login{Request(3)};
  login.UserName = "ab";
  std::memset(login.PasswordHash, 0x11, 64);
  login.StayLoggedIn = 1;
  // Payload 68 = "ab" with its NUL (3) + 64-byte hash + 1 stay-logged-in byte.
  EXPECT_EQ(login.GetPayloadSize(), 68u);
  // Header: flag, type 4, request id 3 in four bytes, then the one-byte length 68.
  EXPECT_EQ(Built(login), Concat({{0x81, 0x04, 0, 0, 0, 3, 68, 'a', 'b', 0}, Repeat(0x11, 64), {1}}));

  NetworkPacketLogin2FA twoFactor{Request(9)};
  twoFactor.Code = 12345;
  // 12345 is 0x3039, written big-endian as a four-byte payload.
  EXPECT_EQ(Built(twoFactor), (Bytes{0x81, 0x05, 0, 0, 0, 9, 4, 0, 0, 0x30, 0x39}));

  NetworkPacketOwnsGames owns{Request(0)};
  std::memset(owns.SessionID, 0x22, 64);
  EXPECT_EQ(Built(owns), Concat({{0x81, 0x36, 0, 0, 0, 0, 64}, Repeat(0x22, 64)}));

  NetworkPacketLoginToken token{Request(1)};
  std::memset(token.Token, 0x33, 64);
  EXPECT_EQ(Built(token), Concat({{0x81, 0x37, 0, 0, 0, 1, 64}, Repeat(0x33, 64)}));

  NetworkPacketLogout logout{NetworkPacketCreateInfo_t{}};
  std::memset(logout.SessionID, 0x44, 64);
  std::memset(logout.TokenPrefix, 0x55, 32);
  // No request id, so a three-byte header; length 96 = 64-byte session id + 32-byte token prefix.
  EXPECT_EQ(Built(logout), Concat({{0x80, 0x39, 96}, Repeat(0x44, 64), Repeat(0x55, 32)}));

  NetworkPacketGetUsername name{Request(2)};
  name.UserName = "Tester";
  // Unlike the login name, this name is sent without a trailing NUL: length 6 for "Tester".
  EXPECT_EQ(Built(name), (Bytes{0x81, 0x66, 0, 0, 0, 2, 6, 'T', 'e', 's', 't', 'e', 'r'}));

  NetworkPacketErrorCode error{NetworkPacketCreateInfo_t{}};
  error.Code = 14;
  EXPECT_EQ(Built(error), (Bytes{0x80, 0x0D, 4, 0, 0, 0, 14}));
}

TEST(SentPacketTest, WriteBuildsAPacketThatHasNoBufferYet) {
  NetworkPacketLogin2FA packet{Request(1)};
  packet.Code = 7;
  // Write builds the packet itself when it has no buffer yet.
  packet.Write();
  ASSERT_TRUE(packet.buffer);
  EXPECT_EQ(Bytes(packet.buffer.get(), packet.buffer.get() + packet.bufferLength),
            (Bytes{0x81, 0x05, 0, 0, 0, 1, 4, 0, 0, 0, 7}));
}

// With itemTotal 2 the payload is 64 + 2 × 4 = 72; Build writes header and session id, each
// WriteNextItem appends the current GameID, and a third call returns false.
TEST(SentPacketTest, MultiPacketItemsAreWrittenOneByOneBehindTheFixedHeader) {
  NetworkPacketOwnsGames owns{Request(4)};
  std::memset(owns.SessionID, 0x66, 64);
  owns.itemTotal = 2;
  EXPECT_EQ(owns.GetPayloadSize(), 72u);
  owns.Build();
  owns.GameID = 0x01020304;
  EXPECT_TRUE(owns.WriteNextItem());
  owns.GameID = 42;
  EXPECT_TRUE(owns.WriteNextItem());
  EXPECT_FALSE(owns.WriteNextItem());
  EXPECT_EQ(Bytes(owns.buffer.get(), owns.buffer.get() + owns.bufferLength),
            Concat({{0x81, 0x36, 0, 0, 0, 4, 72}, Repeat(0x66, 64), {1, 2, 3, 4, 0, 0, 0, 42}}));
}

// The create info supplies request id and extra; the type comes from the packet class (55 here),
// and length stays 0 until the packet is built.
TEST(SentPacketTest, CreateInfoFillsTheHeader) {
  NetworkPacketCreateInfo_t info;
  info.requestId = 12;
  info.extra = 99;
  NetworkPacketLoginToken packet(info);
  EXPECT_EQ(packet.header.type, 55u);
  EXPECT_EQ(packet.header.requestId, 12);
  EXPECT_EQ(packet.header.replyTo, -1);
  EXPECT_EQ(packet.header.extra, 99);
  EXPECT_EQ(packet.header.length, 0u);
  EXPECT_FALSE(packet.buffer);
  EXPECT_TRUE(packet.compactHeader);
}

// Receiving.

SharedPointer<NetworkPacket> Receive(std::uint32_t type, const Bytes& payload, std::int32_t replyTo = -1) {
  // The factory picks the class from the type and gives null for unknown types; the buffer is then
  // filled with the payload, Read parses it and OnReceived fires the handlers.
  SharedPointer<NetworkPacket> packet = CreateReceivedPacket(Header(type, -1, replyTo, payload.size()));
  if (!packet) return packet;
  packet->AllocateBuffer(payload.size());
  if (!payload.empty()) std::memcpy(packet->buffer.get(), payload.data(), payload.size());
  packet->Read();
  packet->OnReceived();
  return packet;
}

class ReceivedPacketTest : public ::testing::Test {
 protected:
  // Installs the recording handlers for each test and removes them afterwards.
  EventRecorder events;
};

TEST_F(ReceivedPacketTest, FactoryKnowsTheServerTypesOnly) {
  for (std::uint32_t type : {5u, 13u, 25u, 41u, 54u, 102u}) EXPECT_TRUE(CreateReceivedPacket(Header(type, -1, -1, 0)));
  for (std::uint32_t type : {0u, 4u, 55u, 56u, 57u, 200u, 300u}) {
    EXPECT_FALSE(CreateReceivedPacket(Header(type, -1, -1, 0))) << type;
  }
  SharedPointer<NetworkPacket> packet = CreateReceivedPacket(Header(5, 3, 4, 144, 8));
  ExpectSameHeader(packet->header, Header(5, 3, 4, 144, 8));
  // A factory-made packet has no connection behind it.
  EXPECT_FALSE(packet->connection.Lock());
}

TEST_F(ReceivedPacketTest, TokenSessionIdReportsTheSession) {
  const Bytes token = Repeat(0xA1, 64);
  const Bytes session = Repeat(0xB2, 64);
  // Payload order: token, session id, eight-byte flags 0xFE, eight-byte account value 0x102, both
  // big-endian.
  auto packet = Receive(5, Concat({token, session, {0, 0, 0, 0, 0, 0, 0, 0xFE}, {0, 0, 0, 0, 0, 0, 1, 2}}));
  auto* typed = dynamic_cast<NetworkPacketTokenSessionID*>(packet.Get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->Flags, 0xFEu);
  EXPECT_EQ(typed->AccountValue, 0x102u);
  ASSERT_EQ(events.Sessions().size(), 1u);
  const EventRecorder::Session reported = events.Sessions()[0];
  EXPECT_EQ(reported.sessionId, session);
  EXPECT_EQ(reported.token, token);
  EXPECT_FALSE(reported.steamLinked);  // bit 0 clear
  EXPECT_TRUE(reported.keepLoginFile);  // bit 1 set; the other bits do not count
  EXPECT_EQ(reported.accountValue, 0x102u);

  // Flags 1 sets only the first bit: Steam-linked, login file not kept.
  Receive(5, Concat({token, session, {0, 0, 0, 0, 0, 0, 0, 1}, Repeat(0, 8)}));
  EXPECT_TRUE(events.Sessions()[1].steamLinked);
  EXPECT_FALSE(events.Sessions()[1].keepLoginFile);
}

// Each error code maps to the log text its handler writes; codes 10, 11 and 18 all reach
// onLoginError.
TEST_F(ReceivedPacketTest, ErrorCodesReachTheirHandlers) {
  const struct {
    std::uint32_t code;
    const char* reported;
  } table[] = {
      {10, "login error 1"}, {11, "login error 2"}, {18, "login error 0"}, {13, "games loaded"},
      {14, "session ended"}, {27, "2fa"},           {28, "2fa wrong"},
  };
  for (const auto& row : table) {
    events.Clear();
    // The code sits in the last of four big-endian bytes.
    Receive(13, {0, 0, 0, static_cast<std::uint8_t>(row.code)});
    EXPECT_THAT(events.Log(), ElementsAre(row.reported)) << row.code;
  }
  events.Clear();
  // Codes with no handler log nothing, up to the largest 32-bit value.
  for (std::uint32_t code : {0u, 12u, 15u, 29u, 0xFFFFFFFFu}) {
    Receive(13, {static_cast<std::uint8_t>(code >> 24), static_cast<std::uint8_t>(code >> 16),
                 static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)});
  }
  EXPECT_TRUE(events.Log().empty());
}

TEST_F(ReceivedPacketTest, GameIdsReportEveryWholeItemThenTheEnd) {
  // Nine bytes: two items, the ninth byte is ignored.
  Receive(54, {0, 0, 0, 7, 0, 0, 1, 0, 0xFF});
  // 00 00 01 00 is 256.
  EXPECT_THAT(events.Log(), ElementsAre("game 7", "game 256", "games loaded"));
  events.Clear();
  // An empty list still reports that the games are loaded.
  Receive(54, {});
  EXPECT_THAT(events.Log(), ElementsAre("games loaded"));
}

TEST_F(ReceivedPacketTest, GetUsernameTakesTheWholePayloadTrailingNulIncluded) {
  // The name keeps every payload byte, NUL included, and reports no event.
  auto packet = Receive(102, {'N', 'a', 'm', 'e', 0});
  auto* typed = dynamic_cast<NetworkPacketGetUsername*>(packet.Get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->UserName, std::string("Name\0", 5));
  EXPECT_TRUE(events.Log().empty());
}

// Both types are parsed but fire no event.
TEST_F(ReceivedPacketTest, EventsAndWaitListPositionsAreReadAndDropped) {
  auto position = Receive(41, {0, 0, 0, 0, 0, 0, 0x01, 0x02});
  EXPECT_EQ(dynamic_cast<NetworkPacketWaitListPosition*>(position.Get())->Position, 0x102u);
  auto event = Receive(25, {0, 0, 0, 1, 0, 0, 0, 2});
  auto* typed = dynamic_cast<NetworkPacketEvent*>(event.Get());
  EXPECT_EQ(typed->itemIndex, 2u);
  EXPECT_EQ(typed->Value, 2u);
  EXPECT_TRUE(events.Log().empty());
}

TEST_F(ReceivedPacketTest, ShortPayloadsLeaveTheFieldsTheyDoNotReachAtZero) {
  // 100 bytes: the token, then too little for the session id; the later fields are not read from the leftovers.
  auto session = Receive(5, Concat({Repeat(0xA1, 64), Repeat(0xB2, 36)}));
  auto* typed = dynamic_cast<NetworkPacketTokenSessionID*>(session.Get());
  EXPECT_EQ(Bytes(typed->Token, typed->Token + 64), Repeat(0xA1, 64));
  // The 36 bytes left over do not fill the 64-byte session id, so it stays zero.
  EXPECT_EQ(Bytes(typed->SessionID, typed->SessionID + 64), Repeat(0, 64));
  EXPECT_EQ(typed->Flags, 0u);
  EXPECT_EQ(typed->AccountValue, 0u);

  // Two bytes are short of the four-byte code, so Code stays 0.
  auto error = Receive(13, {0, 14});
  EXPECT_EQ(dynamic_cast<NetworkPacketErrorCode*>(error.Get())->Code, 0u);
  // Three bytes are short of the eight-byte position, so Position stays 0.
  auto position = Receive(41, {1, 2, 3});
  EXPECT_EQ(dynamic_cast<NetworkPacketWaitListPosition*>(position.Get())->Position, 0u);
  // Fewer than four bytes: no item at all, and still the end of the list.
  events.Clear();
  Receive(54, {0, 0, 9});
  EXPECT_THAT(events.Log(), ElementsAre("games loaded"));
}

}  // namespace
