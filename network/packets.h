// The packets the launcher sends to the login server and those it understands. Type ids are numbered per
// direction: 5 is NetworkPacketLogin2FA sent and NetworkPacketTokenSessionID received, 54 NetworkPacketOwnsGames
// sent and NetworkPacketGameIDs received, 102 NetworkPacketGetUsername both ways.
#pragma once

#include <cstdint>
#include <string>

#include "network/packet.h"

// Codes of NetworkPacketErrorCode. Others are ignored.
enum class ServerErrorCode : std::uint32_t {
  WrongLogin = 10,         // wrong user name or password
  OtherLoginError = 11,    // any other login refusal
  NoOwnedGames = 13,       // answer to NetworkPacketOwnsGames: the account owns nothing
  SessionEnded = 14,
  EmailNotConfirmed = 18,
  TwoFactorRequired = 27,
  TwoFactorWrong = 28,
};

// Client to server.

class NetworkPacketLoginUsernamePW : public NetworkSinglePacketSendOnly {
 public:
  static constexpr std::int32_t Type = 4;
  explicit NetworkPacketLoginUsernamePW(const NetworkPacketCreateInfo_t& createInfo)
      : NetworkSinglePacketSendOnly(Type, createInfo) {}
  // The name and its NUL, the 64 hash bytes, the stay-logged-in byte: n + 66.
  std::uint64_t GetPayloadSize() override { return UserName.size() + 66; }
  ByteSpan_t WritePayload(ByteSpan_t span) override;

  std::string UserName;
  std::uint8_t PasswordHash[64] = {};
  std::uint8_t StayLoggedIn = 0;
};

class NetworkPacketLogin2FA : public NetworkSinglePacketSendOnly {
 public:
  static constexpr std::int32_t Type = 5;
  explicit NetworkPacketLogin2FA(const NetworkPacketCreateInfo_t& createInfo)
      : NetworkSinglePacketSendOnly(Type, createInfo) {}
  std::uint64_t GetPayloadSize() override { return 4; }
  ByteSpan_t WritePayload(ByteSpan_t span) override;

  std::uint32_t Code = 0;
};

// Fixed header: the session id; items: product ids (sent with none).
class NetworkPacketOwnsGames : public NetworkMultiPacketSendOnly {
 public:
  static constexpr std::int32_t Type = 54;
  explicit NetworkPacketOwnsGames(const NetworkPacketCreateInfo_t& createInfo)
      : NetworkMultiPacketSendOnly(Type, createInfo) {}
  std::uint64_t GetFixedHeaderSize() override { return 64; }
  std::uint64_t GetItemSize() override { return 4; }
  ByteSpan_t WriteFixedHeader(ByteSpan_t span) override;
  ByteSpan_t WritePayload(ByteSpan_t span) override;

  std::uint8_t SessionID[64] = {};
  std::uint32_t GameID = 0;  // the current item
};

class NetworkPacketLoginToken : public NetworkSinglePacketSendOnly {
 public:
  static constexpr std::int32_t Type = 55;
  explicit NetworkPacketLoginToken(const NetworkPacketCreateInfo_t& createInfo)
      : NetworkSinglePacketSendOnly(Type, createInfo) {}
  std::uint64_t GetPayloadSize() override { return 64; }
  ByteSpan_t WritePayload(ByteSpan_t span) override;

  std::uint8_t Token[64] = {};
};

// The keep-alive.
class NetworkPacketHelloLoginServer : public NetworkSinglePacketSendOnly {
 public:
  static constexpr std::int32_t Type = 56;
  explicit NetworkPacketHelloLoginServer(const NetworkPacketCreateInfo_t& createInfo)
      : NetworkSinglePacketSendOnly(Type, createInfo) {}
  std::uint64_t GetPayloadSize() override { return 64; }
  ByteSpan_t WritePayload(ByteSpan_t span) override;

  std::uint8_t SessionID[64] = {};
};

class NetworkPacketLogout : public NetworkSinglePacketSendOnly {
 public:
  static constexpr std::int32_t Type = 57;
  explicit NetworkPacketLogout(const NetworkPacketCreateInfo_t& createInfo)
      : NetworkSinglePacketSendOnly(Type, createInfo) {}
  std::uint64_t GetPayloadSize() override { return 96; }
  ByteSpan_t WritePayload(ByteSpan_t span) override;

  std::uint8_t SessionID[64] = {};
  std::uint8_t TokenPrefix[32] = {};
};

// Both ways: sent as the name's bytes without a terminator, received as the whole payload (NULs included).
class NetworkPacketGetUsername : public NetworkSinglePacket {
 public:
  static constexpr std::int32_t Type = 102;
  explicit NetworkPacketGetUsername(const NetworkPacketCreateInfo_t& createInfo)
      : NetworkSinglePacket(Type, createInfo) {}
  explicit NetworkPacketGetUsername(const NetworkPacketHeader_t& receivedHeader)
      : NetworkSinglePacket(receivedHeader) {}
  std::uint64_t GetPayloadSize() override { return UserName.size(); }
  ByteSpan_t ReadPayload(ByteSpan_t span) override;
  ByteSpan_t WritePayload(ByteSpan_t span) override;

  std::string UserName;
};

// Server to client.

class NetworkPacketTokenSessionID : public NetworkSinglePacketReceiveOnly {
 public:
  static constexpr std::int32_t Type = 5;
  explicit NetworkPacketTokenSessionID(const NetworkPacketHeader_t& receivedHeader)
      : NetworkSinglePacketReceiveOnly(receivedHeader) {}
  ByteSpan_t ReadPayload(ByteSpan_t span) override;
  // Reports the session: session id, token, flag bit 0 (linked to Steam), flag bit 1 (keep the login file), value.
  void OnReceived() override;

  std::uint8_t Token[64] = {};
  std::uint8_t SessionID[64] = {};
  std::uint64_t Flags = 0;
  std::uint64_t AccountValue = 0;
};

class NetworkPacketErrorCode : public NetworkSinglePacket {
 public:
  static constexpr std::int32_t Type = 13;
  explicit NetworkPacketErrorCode(const NetworkPacketCreateInfo_t& createInfo)
      : NetworkSinglePacket(Type, createInfo) {}
  explicit NetworkPacketErrorCode(const NetworkPacketHeader_t& receivedHeader)
      : NetworkSinglePacket(receivedHeader) {}
  std::uint64_t GetPayloadSize() override { return 4; }
  ByteSpan_t ReadPayload(ByteSpan_t span) override;
  ByteSpan_t WritePayload(ByteSpan_t span) override;
  // Reports codes 10, 11, 13, 14, 18, 27 and 28; any other code changes nothing.
  void OnReceived() override;

  std::uint32_t Code = 0;
};

// Items read and dropped.
class NetworkPacketEvent : public NetworkMultiPacket {
 public:
  static constexpr std::int32_t Type = 25;
  explicit NetworkPacketEvent(const NetworkPacketCreateInfo_t& createInfo) : NetworkMultiPacket(Type, createInfo) {}
  explicit NetworkPacketEvent(const NetworkPacketHeader_t& receivedHeader) : NetworkMultiPacket(receivedHeader) {}
  std::uint64_t GetFixedHeaderSize() override { return 0; }
  std::uint64_t GetItemSize() override { return 4; }
  ByteSpan_t WriteFixedHeader(ByteSpan_t span) override { return span; }
  ByteSpan_t ReadFixedHeader(ByteSpan_t span) override { return span; }
  ByteSpan_t ReadPayload(ByteSpan_t span) override;
  ByteSpan_t WritePayload(ByteSpan_t span) override;

  std::uint32_t Value = 0;  // the current item
};

// Read and dropped.
class NetworkPacketWaitListPosition : public NetworkSinglePacketReceiveOnly {
 public:
  static constexpr std::int32_t Type = 41;
  explicit NetworkPacketWaitListPosition(const NetworkPacketHeader_t& receivedHeader)
      : NetworkSinglePacketReceiveOnly(receivedHeader) {}
  ByteSpan_t ReadPayload(ByteSpan_t span) override;

  std::uint64_t Position = 0;
};

// Reports each product id in order, then that the owned games are loaded.
class NetworkPacketGameIDs : public NetworkMultiPacketReceiveOnly {
 public:
  static constexpr std::int32_t Type = 54;
  explicit NetworkPacketGameIDs(const NetworkPacketHeader_t& receivedHeader)
      : NetworkMultiPacketReceiveOnly(receivedHeader) {}
  std::uint64_t GetFixedHeaderSize() override { return 0; }
  std::uint64_t GetItemSize() override { return 4; }
  ByteSpan_t ReadFixedHeader(ByteSpan_t span) override { return span; }
  ByteSpan_t ReadPayload(ByteSpan_t span) override;
  void OnItem() override;
  void OnItemsEnd() override;

  std::uint32_t GameID = 0;  // the current item
};

// The packet object for a received header (5, 13, 25, 41, 54, 102), or empty for any other type.
SharedPointer<NetworkPacket> CreateReceivedPacket(const NetworkPacketHeader_t& header);
