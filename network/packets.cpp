/*
 * Turns each outgoing login-server packet's fields into bytes on a ByteSpan_t, parses each
 * incoming one with PayloadReader, and passes what was received to the InterfaceHooks callbacks.
 * Every Write/Read method returns the span advanced past what it handled, so the framing code
 * around it can see how far the payload got. CreateReceivedPacket maps a received header's type id
 * to the packet object whose ReadPayload and OnReceived, OnItem or OnItemsEnd are defined here.
 * Each hook is loaded atomically and skipped when unset.
 */
#include "network/packets.h"

#include "network/packet_span.h"
#include "process/interface_hooks.h"

namespace {

// Wraps a fixed-size byte array as a block of exactly N bytes, so a 64-byte SessionID becomes
// {SessionID, 64} with no separate length to keep in step with the array.
template <std::size_t N>
ByteBlock_t Block(const std::uint8_t (&bytes)[N]) {
  return {bytes, N};
}

}  // namespace

ByteSpan_t NetworkPacketLoginUsernamePW::WritePayload(ByteSpan_t span) {
  // size() + 1 takes in the terminator that c_str() provides, matching GetPayloadSize's n + 66: a
  // 5-letter name writes 6 bytes, then 64 hash bytes and 1 flag byte, 71 in all.
  span = WriteBytes(span, {UserName.c_str(), UserName.size() + 1});  // with its NUL
  span = WriteBytes(span, Block(PasswordHash));
  return WriteUInt8(span, StayLoggedIn);
}

// Four bytes, the size GetPayloadSize reports.
ByteSpan_t NetworkPacketLogin2FA::WritePayload(ByteSpan_t span) { return WriteUInt32BigEndian(span, Code); }

// The fixed header carries only the session id; each item after it is one 4-byte GameID written by
// WritePayload, matching GetItemSize.
ByteSpan_t NetworkPacketOwnsGames::WriteFixedHeader(ByteSpan_t span) { return WriteBytes(span, Block(SessionID)); }

ByteSpan_t NetworkPacketOwnsGames::WritePayload(ByteSpan_t span) { return WriteUInt32BigEndian(span, GameID); }

ByteSpan_t NetworkPacketLoginToken::WritePayload(ByteSpan_t span) { return WriteBytes(span, Block(Token)); }

ByteSpan_t NetworkPacketHelloLoginServer::WritePayload(ByteSpan_t span) {
  return WriteBytes(span, Block(SessionID));
}

ByteSpan_t NetworkPacketLogout::WritePayload(ByteSpan_t span) {
  span = WriteBytes(span, Block(SessionID));
  // Session id, then the 32-byte prefix: 64 + 32 = 96 bytes, the size GetPayloadSize reports.
  return WriteBytes(span, Block(TokenPrefix));
}

ByteSpan_t NetworkPacketGetUsername::ReadPayload(ByteSpan_t span) {
  // A null span has nothing to read and comes back as it is. Otherwise everything that remains
  // becomes the name, NULs included, and the returned span is empty at the payload's end. With 0
  // bytes remaining, the name becomes empty.
  if (span.data == nullptr) return span;
  UserName.assign(reinterpret_cast<const char*>(span.data), static_cast<std::size_t>(span.remaining));
  return {span.data + span.remaining, 0};
}

ByteSpan_t NetworkPacketGetUsername::WritePayload(ByteSpan_t span) {
  // No terminator here, unlike the login packet, so exactly size() bytes go out, as GetPayloadSize
  // says.
  return WriteBytes(span, {UserName.data(), UserName.size()});
}

ByteSpan_t NetworkPacketTokenSessionID::ReadPayload(ByteSpan_t span) {
  // Wire order is the 64-byte token, the 64-byte session id, then two 8-byte values, 144 bytes in
  // all. A 130-byte payload fills Token and SessionID, stops at Flags, and leaves Flags and
  // AccountValue at 0, with the last 2 bytes returned unread.
  return PayloadReader(span).Bytes(Token, 64).Bytes(SessionID, 64).UInt64(&Flags).UInt64(&AccountValue).Rest();
}

void NetworkPacketTokenSessionID::OnReceived() {
  const InterfaceHooks_t& events = InterfaceHooks;
  // Bits 0 and 1 of Flags go out as two separate booleans: Flags 3 reports true, true; Flags 2
  // reports false, true.
  if (auto* report = events.onTokenSessionID.load())
    report(SessionID, Token, (Flags & 1) != 0, (Flags & 2) != 0, AccountValue);
}

// A payload shorter than 4 bytes leaves Code at 0, which matches no case in OnReceived, so nothing
// is reported.
ByteSpan_t NetworkPacketErrorCode::ReadPayload(ByteSpan_t span) { return PayloadReader(span).UInt32(&Code).Rest(); }

ByteSpan_t NetworkPacketErrorCode::WritePayload(ByteSpan_t span) { return WriteUInt32BigEndian(span, Code); }

void NetworkPacketErrorCode::OnReceived() {
  const InterfaceHooks_t& events = InterfaceHooks;
  // Codes outside the named values reach default and change nothing. NoOwnedGames makes the same
  // call OnItemsEnd makes, reporting the owned-game list as loaded with true.
  switch (static_cast<ServerErrorCode>(Code)) {
    case ServerErrorCode::WrongLogin:
      if (auto* report = events.onLoginError.load()) report(ELoginError::WrongLogin);
      break;
    case ServerErrorCode::OtherLoginError:
      if (auto* report = events.onLoginError.load()) report(ELoginError::OtherLoginError);
      break;
    case ServerErrorCode::EmailNotConfirmed:
      if (auto* report = events.onLoginError.load()) report(ELoginError::EmailNotConfirmed);
      break;
    case ServerErrorCode::NoOwnedGames:
      if (auto* report = events.onOwnedGamesLoaded.load()) report(true);
      break;
    case ServerErrorCode::SessionEnded:
      if (auto* report = events.onSessionEnded.load()) report();
      break;
    // Both two-factor codes open the same prompt; the argument is false for TwoFactorRequired and
    // true for TwoFactorWrong.
    case ServerErrorCode::TwoFactorRequired:
      if (auto* report = events.showLogin2FA.load()) report(false);
      break;
    case ServerErrorCode::TwoFactorWrong:
      if (auto* report = events.showLogin2FA.load()) report(true);
      break;
    default:
      break;
  }
}

ByteSpan_t NetworkPacketEvent::ReadPayload(ByteSpan_t span) { return PayloadReader(span).UInt32(&Value).Rest(); }

ByteSpan_t NetworkPacketEvent::WritePayload(ByteSpan_t span) { return WriteUInt32BigEndian(span, Value); }

ByteSpan_t NetworkPacketWaitListPosition::ReadPayload(ByteSpan_t span) {
  return PayloadReader(span).UInt64(&Position).Rest();
}

ByteSpan_t NetworkPacketGameIDs::ReadPayload(ByteSpan_t span) { return PayloadReader(span).UInt32(&GameID).Rest(); }

// Reports the id most recently read into GameID by ReadPayload.
void NetworkPacketGameIDs::OnItem() {
  const InterfaceHooks_t& events = InterfaceHooks;
  if (auto* report = events.addOwnedGame.load()) report(GameID);
}

void NetworkPacketGameIDs::OnItemsEnd() {
  const InterfaceHooks_t& events = InterfaceHooks;
  if (auto* report = events.onOwnedGamesLoaded.load()) report(true);
}

// Only receive-direction ids are matched here: type 5 builds NetworkPacketTokenSessionID, never
// NetworkPacketLogin2FA, which shares the id when sent, and 54 builds NetworkPacketGameIDs. Any
// other type yields an empty pointer, which the caller must check.
SharedPointer<NetworkPacket> CreateReceivedPacket(const NetworkPacketHeader_t& header) {
  switch (header.type) {
    case NetworkPacketTokenSessionID::Type: return SharedPointer<NetworkPacket>(new NetworkPacketTokenSessionID(header));
    case NetworkPacketErrorCode::Type: return SharedPointer<NetworkPacket>(new NetworkPacketErrorCode(header));
    case NetworkPacketEvent::Type: return SharedPointer<NetworkPacket>(new NetworkPacketEvent(header));
    case NetworkPacketWaitListPosition::Type:
      return SharedPointer<NetworkPacket>(new NetworkPacketWaitListPosition(header));
    case NetworkPacketGameIDs::Type: return SharedPointer<NetworkPacket>(new NetworkPacketGameIDs(header));
    case NetworkPacketGetUsername::Type: return SharedPointer<NetworkPacket>(new NetworkPacketGetUsername(header));
    default: return SharedPointer<NetworkPacket>();
  }
}
