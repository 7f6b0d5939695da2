/*
 * Runs a TLS login server. An accept thread takes each connection, wraps it in a TlsStream and
 * starts a thread running Serve. Serve reads whole packets, logs them and writes the replies that
 * Answer builds from the AccountStore. The fault settings, the client list and the received log
 * are shared under mutex, and each Client's outgoing and held packets are shared under its
 * outgoingMutex. Deadlines and the finished and connected flags are atomics. The accept thread
 * also reaps finished clients and shuts the streams of connections past their deadline, so their
 * blocking I/O fails. Faults are read again for each request, so they can change while a
 * connection runs.
 */
#include "services/login/login_server.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>

#include "network/packet.h"
#include "platform/winsock.h"

namespace services {
namespace {

using Packet = std::vector<std::uint8_t>;

// Appends the value big-endian, most significant byte first: 0x01020304 adds 01 02 03 04.
// PutUInt64 does the same over eight bytes.
void PutUInt32(Packet& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutUInt64(Packet& out, std::uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Reads four bytes big-endian, the inverse of PutUInt32; the caller must supply at least four
// bytes.
std::uint32_t GetUInt32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// Wall-clock seconds, handed to the account store for session starts, keep-alives and two-factor
// checks.
std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Monotonic milliseconds, used only for connection deadlines, so wall-clock changes cannot end or
// extend them.
std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// An ErrorCode packet whose payload is only the four-byte big-endian code, with no request id of
// its own, replying to the client's request.
Packet ErrorPacket(std::uint32_t code, std::int32_t replyTo, HeaderForm form) {
  Packet payload;
  PutUInt32(payload, code);
  return EncodeLoginPacket(login_packets::ErrorCode, -1, replyTo, payload, form);
}

// Server error codes (the launcher's ServerErrorCode).
constexpr std::uint32_t wrongLogin = 10, otherLoginError = 11, noOwnedGames = 13, sessionEnded = 14,
                        emailNotConfirmed = 18, twoFactorRequired = 27, twoFactorWrong = 28;
// The fifth wrong two-factor code in a row ends the pending login; see Login2FA below.
constexpr int twoFactorAttempts = 5;
// Bound on the received-packet log; Serve halves the log when it reaches this size.
constexpr std::size_t maxReceivedLog = 10000;

}  // namespace

// Sizes one buffer from the header's own size for the chosen form, writes the header, then copies
// the payload behind it. Fixed uses the non-compact header, while Compact and CompactWithExtra
// both use the compact one and differ only in the extra field.
Packet EncodeLoginPacket(std::uint32_t type, std::int32_t requestId, std::int32_t replyTo, const Packet& payload,
                         HeaderForm form) {
  NetworkPacketHeader_t header;
  header.type = type;
  header.length = payload.size();
  header.requestId = requestId;
  header.replyTo = replyTo;
  // Only CompactWithExtra carries a fixed marker value in extra; the other forms leave it at -1.
  header.extra = form == HeaderForm::CompactWithExtra ? 0x0102030405060708 : -1;
  const bool compact = form != HeaderForm::Fixed;
  Packet bytes(header.GetSize(compact) + payload.size());
  header.Write({bytes.data(), bytes.size()}, compact);
  // The copy is skipped for an empty payload, whose data() may be null.
  if (!payload.empty()) std::memcpy(bytes.data() + header.GetSize(compact), payload.data(), payload.size());
  return bytes;
}

// Per-connection state. The accept thread uses deadline, finished and the stream; the connection's
// own thread uses the rest. signedIn and the pending fields are changed only by Answer, on that
// thread.
struct LoginServer::Client {
  std::unique_ptr<TlsStream> stream;
  std::thread thread;
  // Set as the connection thread's last step; ReapFinished then joins the thread and drops the
  // client.
  std::atomic<bool> finished{false};
  // True only from a completed handshake until Serve leaves its loop.
  std::atomic<bool> connected{false};
  // When the connection's traffic ends unless it moves on (steady milliseconds; 0: no limit).
  std::atomic<std::int64_t> deadline{0};
  // Makes Serve use signedInIdleMs instead of idleMs as the wait between packets.
  bool signedIn = false;  // a session was established or kept alive on it
  std::mutex outgoingMutex;
  // Filled by SendToAll and ReleaseHeldAnswers; the connection thread swaps the vector out and
  // writes it on each pass of its loop.
  std::vector<Packet> outgoing;
  std::vector<Packet> held;  // under outgoingMutex
  // A password login that waits for its two-factor code.
  std::string pendingUser;
  // The stay flag of the password request, reused for the session answer once the code is right.
  bool pendingKeep = false;
  // Wrong codes since the last password request; reset when a new pending login starts.
  int pendingAttempts = 0;
};

// Builds one TLS context per ServerCertificate choice up front, so the accept loop only picks one
// per connection.
LoginServer::LoginServer(const ServiceCertificates& certificates, std::shared_ptr<AccountStore> accounts)
    : accounts(std::move(accounts)),
      normalContext(certificates.server),
      wrongNameContext(certificates.wrongName),
      otherCAContext(certificates.otherServer) {}

LoginServer::~LoginServer() { Stop(); }

// If Open fails, nothing starts. stopping is cleared before the accept thread runs, so a stopped
// server can start again.
bool LoginServer::Start(const std::string& address, std::uint16_t port, std::string* error) {
  if (!listener.Open(address, port, error)) return false;
  stopping = false;
  acceptThread = std::thread(&LoginServer::AcceptLoop, this);
  return true;
}

// The accept thread is joined first, so no client is added afterwards. The list is swapped out
// under the lock and the streams are shut outside it, which makes every Serve's pending I/O fail.
// The threads are joined last. The destructor calls this too; a second call has no threads left to
// join.
void LoginServer::Stop() {
  stopping = true;
  if (acceptThread.joinable()) acceptThread.join();
  listener.Close();
  std::list<std::shared_ptr<Client>> all;
  {
    std::lock_guard<std::mutex> lock(mutex);
    all.swap(clients);
  }
  for (const auto& client : all) client->stream->Shutdown();
  for (const auto& client : all) {
    if (client->thread.joinable()) client->thread.join();
  }
}

// The whole fault set is replaced under the lock; connection threads take copies through
// CurrentFaults.
void LoginServer::SetFaults(const LoginServerFaults& newFaults) {
  std::lock_guard<std::mutex> lock(mutex);
  faults = newFaults;
}

// Not locked; the accept and connection threads read limits while they run.
void LoginServer::SetLimits(const LoginServerLimits& newLimits) { limits = newLimits; }

LoginServerFaults LoginServer::CurrentFaults() const {
  std::lock_guard<std::mutex> lock(mutex);
  return faults;
}

// Only queues the bytes; each connection thread writes them on its next pass. Finished clients are
// skipped, but clients still in their handshake get the bytes queued.
void LoginServer::SendToAll(const Packet& bytes) {
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& client : clients) {
    if (client->finished) continue;
    std::lock_guard<std::mutex> outgoingLock(client->outgoingMutex);
    client->outgoing.push_back(bytes);
  }
}

// Held answers keep their order in outgoing; Serve writes them within its next 5 ms wait.
void LoginServer::ReleaseHeldAnswers() {
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& client : clients) {
    std::lock_guard<std::mutex> outgoingLock(client->outgoingMutex);
    for (Packet& packet : client->held) client->outgoing.push_back(std::move(packet));
    client->held.clear();
  }
}

// Returns a copy, so callers can read it while connections keep appending.
std::vector<ReceivedLoginPacket> LoginServer::ReceivedPackets() const {
  std::lock_guard<std::mutex> lock(mutex);
  return received;
}

std::size_t LoginServer::ConnectedClients() const {
  std::lock_guard<std::mutex> lock(mutex);
  std::size_t count = 0;
  for (const auto& client : clients) count += client->connected ? 1 : 0;
  return count;
}

std::size_t LoginServer::OpenConnections() const {
  std::lock_guard<std::mutex> lock(mutex);
  std::size_t count = 0;
  for (const auto& client : clients) count += client->finished ? 0 : 1;
  return count;
}

// Plain std::thread by default; being virtual lets a subclass make thread creation fail.
std::thread LoginServer::StartConnectionThread(std::function<void()> body) { return std::thread(std::move(body)); }

// A deadline of 0 means none; any other value is an absolute steady time. For a deadline of 11000,
// the stream is shut at the first check after 11000 ms. The connection thread's read or write then
// fails, and it sets finished.
void LoginServer::EnforceDeadlines() {
  const std::int64_t now = SteadyMs();
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& client : clients) {
    const std::int64_t deadline = client->deadline;
    if (deadline != 0 && now > deadline && !client->finished) client->stream->Shutdown();
  }
}

// Unlinks finished clients under the lock and joins them outside it; the joins return quickly
// because finished is the thread's last write.
void LoginServer::ReapFinished() {
  std::list<std::shared_ptr<Client>> done;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto entry = clients.begin(); entry != clients.end();) {
      if ((*entry)->finished) {
        done.push_back(*entry);
        entry = clients.erase(entry);
      } else {
        ++entry;
      }
    }
  }
  for (const auto& client : done) client->thread.join();
}

// The 20 ms accept timeout makes the loop reap, enforce deadlines and check stopping at least that
// often, even with no new connections.
void LoginServer::AcceptLoop() {
  while (!stopping) {
    SOCKET socket = listener.Accept(20);
    ReapFinished();
    EnforceDeadlines();
    if (socket == INVALID_SOCKET) continue;
    const LoginServerFaults current = CurrentFaults();
    // The certificate fault is read at accept time, so changing it affects only later connections.
    SSL_CTX* context = current.certificate == ServerCertificate::WrongName ? wrongNameContext.Get()
                       : current.certificate == ServerCertificate::OtherCA ? otherCAContext.Get()
                                                                            : normalContext.Get();
    auto client = std::make_shared<Client>();
    client->stream = std::make_unique<TlsStream>(context, socket);
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (clients.size() >= limits.maxConnections) continue;  // the stream closes the connection
      clients.push_back(client);
    }
    try {
      // The client joins the list before its thread starts, so Stop and EnforceDeadlines can reach
      // it during the handshake. The lambda's shared_ptr keeps the Client alive while Serve runs.
      client->thread = StartConnectionThread([this, client] { Serve(client); });
    } catch (const std::system_error&) {
      // No thread to serve it: this connection is refused, the others go on.
      std::lock_guard<std::mutex> lock(mutex);
      // Dropping the last reference destroys the stream with its socket.
      clients.remove(client);
    }
  }
}

// Runs on the connection's thread. It does the handshake, then loops: flush outgoing, wait up to 5
// ms for input, read one whole packet, log it, apply faults and write the answers. Every exit path
// sets finished.
void LoginServer::Serve(const std::shared_ptr<Client>& client) {
  TlsStream& stream = *client->stream;
  // A client that never ends its handshake, a packet or its silence loses the connection.
  const auto limitFrom = [&client](std::int64_t start, int ms) { client->deadline = start + ms; };
  // In this mode the deadline stays 0, so only the client closing or Stop ends the connection.
  if (CurrentFaults().silentHandshake) {
    // Say nothing until the client gives up or the server stops.
    while (!stopping) {
      if (stream.WaitReadable(20)) {
        char byte;
        // Peeking leaves the bytes unread, so the handshake never moves on; a result of 0 or less
        // means the client closed or the socket failed.
        if (recv(stream.Socket(), &byte, 1, MSG_PEEK) <= 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    client->finished = true;
    return;
  }
  limitFrom(SteadyMs(), limits.handshakeMs);
  if (!stream.Accept()) {
    client->finished = true;
    return;
  }
  client->connected = true;
  std::int64_t lastPacket = SteadyMs();
  while (!stopping) {
    // The idle limit counts from the last packet, not from this pass, so flushing and the 5 ms
    // waits do not extend it.
    limitFrom(lastPacket, client->signedIn ? limits.signedInIdleMs : limits.idleMs);
    const LoginServerFaults current = CurrentFaults();
    std::vector<Packet> pending;
    {
      std::lock_guard<std::mutex> lock(client->outgoingMutex);
      pending.swap(client->outgoing);
    }
    bool ok = true;
    // After a failed write, the && skips the remaining packets and the loop ends.
    for (const Packet& packet : pending) ok = ok && stream.WriteAll(packet.data(), packet.size(), current.fragmentSize);
    if (!ok) break;
    // No input yet: loop again so queued packets still go out promptly.
    if (!stream.WaitReadable(5)) continue;

    // From its first byte, the whole packet must arrive within packetMs.
    limitFrom(SteadyMs(), limits.packetMs);
    std::uint8_t headerBytes[MaxHeaderSize];
    if (!stream.ReadExact(headerBytes, 1)) break;
    // The first byte's flag gives the header size, so the rest of the header is read only once
    // that size is known.
    const std::size_t headerSize = HeaderSizeFromFlag(headerBytes[0]);
    if (!stream.ReadExact(headerBytes + 1, headerSize - 1)) break;
    NetworkPacketHeader_t header;
    header.Read({headerBytes, headerSize});
    // Checked before allocating, so an announced length over 1,048,576 bytes drops the connection
    // instead of allocating it.
    if (header.length > MaxPayload) break;
    Packet payload(static_cast<std::size_t>(header.length));
    if (!payload.empty() && !stream.ReadExact(payload.data(), payload.size())) break;
    client->deadline = 0;  // the server's own work on the answer has no limit
    lastPacket = SteadyMs();
    {
      std::lock_guard<std::mutex> lock(mutex);
      // A long demo run keeps only the recent packets.
      if (received.size() >= maxReceivedLog) received.erase(received.begin(), received.begin() + maxReceivedLog / 2);
      received.push_back({header.type, header.requestId, payload});
    }
    const LoginServerFaults now = CurrentFaults();
    // The request is logged before the close, so ReceivedPackets shows what triggered it.
    if (now.closeOnRequest) {
      stream.Close();
      break;
    }
    if (now.silent) continue;
    // Answer runs now, so account and sign-in changes take effect at once; only the bytes wait in
    // held.
    if (now.holdAnswersTo.count(header.type) != 0) {
      std::vector<Packet> answers = Answer(*client, header.type, header.requestId, payload, now);
      std::lock_guard<std::mutex> lock(client->outgoingMutex);
      for (Packet& answer : answers) client->held.push_back(std::move(answer));
      continue;
    }
    // Answers are written directly, after the outgoing packets this pass already flushed.
    for (const Packet& answer : Answer(*client, header.type, header.requestId, payload, now)) {
      ok = ok && stream.WriteAll(answer.data(), answer.size(), now.fragmentSize);
    }
    if (!ok) break;
  }
  client->connected = false;
  stream.Shutdown();
  client->finished = true;
}

// Issues a fresh token for the user; persistentToken goes to IssueToken.
Packet LoginServer::SessionAnswer(const std::string& userName, bool keepLoginFile, bool persistentToken,
                                  std::int32_t replyTo, HeaderForm form) {
  return SessionAnswerWithToken(userName, keepLoginFile, accounts->IssueToken(userName, persistentToken), replyTo,
                                form);
}

// The payload is the token, the session bytes, an 8-byte flags word (bit 0 from steamLinked, bit 1
// from keepLoginFile) and an 8-byte accountValue, all big-endian: linked and kept gives flags 3.
// An unknown account still gets a session, with flags bit 0 clear and a value of 0.
Packet LoginServer::SessionAnswerWithToken(const std::string& userName, bool keepLoginFile, const Bytes& token,
                                           std::int32_t replyTo, HeaderForm form) {
  const std::optional<Account> account = accounts->Find(userName);
  const Bytes session = accounts->StartSession(userName, Now());
  Packet payload(token.begin(), token.end());
  payload.insert(payload.end(), session.begin(), session.end());
  std::uint64_t flags = 0;
  if (account && account->steamLinked) flags |= 1;
  if (keepLoginFile) flags |= 2;
  PutUInt64(payload, flags);
  PutUInt64(payload, account ? account->accountValue : 0);
  return EncodeLoginPacket(login_packets::TokenSessionID, -1, replyTo, payload, form);
}

// Builds the replies to one request from the AccountStore; failed checks give an ErrorPacket, and
// unknown types give nothing. The enabled faults then add packets before the replies or replace
// them.
std::vector<Packet> LoginServer::Answer(Client& client, std::uint32_t type, std::int32_t requestId,
                                        const Packet& payload, const LoginServerFaults& current) {
  const HeaderForm form = current.answerForm;
  std::vector<Packet> answers;
  switch (type) {
    case login_packets::GetUsername: {
      // Unknown names come back as typed: the answer must not tell which names exist.
      const std::string typed(payload.begin(), payload.end());
      const std::string spelled = accounts->Spelling(typed).value_or(typed);
      answers.push_back(EncodeLoginPacket(login_packets::GetUsername, -1, requestId,
                                          Packet(spelled.begin(), spelled.end()), form));
      break;
    }
    case login_packets::LoginUsernamePW: {
      // The payload is name, NUL, 64-byte digest and one stay byte. "ann" makes 69 bytes, with the
      // digest at bytes 4 to 67 and stay at 68. Any other length, or no NUL, gives
      // otherLoginError.
      const auto nul = std::find(payload.begin(), payload.end(), std::uint8_t{0});
      const std::size_t nameLength = static_cast<std::size_t>(nul - payload.begin());
      if (nul == payload.end() || payload.size() != nameLength + 66) {
        answers.push_back(ErrorPacket(otherLoginError, requestId, form));
        break;
      }
      const std::string name(payload.begin(), nul);
      const Bytes digest(payload.begin() + nameLength + 1, payload.begin() + nameLength + 65);
      const bool stay = payload.back() != 0;
      const std::optional<Account> account = accounts->Find(name);
      // An unknown name and a wrong password give the same error.
      if (!account || !accounts->CheckPassword(account->userName, digest)) {
        answers.push_back(ErrorPacket(wrongLogin, requestId, form));
      } else if (!account->emailConfirmed) {
        answers.push_back(ErrorPacket(emailNotConfirmed, requestId, form));
      } else if (account->twoFactorSecret) {
        // Stores the account's own spelling; a later password request replaces this pending login.
        client.pendingUser = account->userName;
        client.pendingKeep = stay;
        client.pendingAttempts = 0;
        answers.push_back(ErrorPacket(twoFactorRequired, requestId, form));
      } else {
        // The stay byte decides both the kept login file and the persistent token.
        answers.push_back(SessionAnswer(account->userName, stay, stay, requestId, form));
        client.signedIn = true;
      }
      break;
    }
    case login_packets::Login2FA: {
      // Needs a pending login and a four-byte code; bytes after the first four are ignored.
      if (client.pendingUser.empty() || payload.size() < 4) {
        answers.push_back(ErrorPacket(otherLoginError, requestId, form));
        break;
      }
      if (accounts->CheckTwoFactorCode(client.pendingUser, GetUInt32(payload.data()), Now())) {
        answers.push_back(SessionAnswer(client.pendingUser, client.pendingKeep, client.pendingKeep, requestId, form));
        client.pendingUser.clear();
        client.signedIn = true;
      } else if (++client.pendingAttempts >= twoFactorAttempts) {
        client.pendingUser.clear();
        answers.push_back(ErrorPacket(otherLoginError, requestId, form));
      } else {
        answers.push_back(ErrorPacket(twoFactorWrong, requestId, form));
      }
      break;
    }
    case login_packets::LoginToken: {
      // Only the first 64 bytes count as the token; a shorter payload is never looked up and gets
      // otherLoginError.
      const Bytes token(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(payload.size(), 64)));
      const std::optional<std::string> user = token.size() == 64 ? accounts->FindToken(token) : std::nullopt;
      const std::optional<Account> account = user ? accounts->Find(*user) : std::nullopt;
      if (!account) {
        answers.push_back(ErrorPacket(otherLoginError, requestId, form));
      } else if (!account->emailConfirmed) {
        answers.push_back(ErrorPacket(emailNotConfirmed, requestId, form));
      } else {
        // Hands back the token the client presented, with the keep flag always set.
        answers.push_back(SessionAnswerWithToken(account->userName, true, token, requestId, form));
        client.signedIn = true;
      }
      break;
    }
    case login_packets::OwnsGames: {
      // The first 64 bytes are the session id; a shorter payload or an unknown session gives
      // sessionEnded.
      const std::optional<Session> session =
          payload.size() >= 64 ? accounts->FindSession(Bytes(payload.begin(), payload.begin() + 64)) : std::nullopt;
      const std::optional<Account> account = session ? accounts->Find(session->userName) : std::nullopt;
      if (!account) {
        answers.push_back(ErrorPacket(sessionEnded, requestId, form));
      } else if (account->ownedGames.empty()) {
        answers.push_back(ErrorPacket(noOwnedGames, requestId, form));
      } else {
        Packet items;
        // Each owned game as four big-endian bytes, in ownedGames' order.
        for (std::uint32_t game : account->ownedGames) PutUInt32(items, game);
        answers.push_back(EncodeLoginPacket(login_packets::GameIDs, -1, requestId, items, form));
      }
      break;
    }
    case login_packets::Hello: {
      // A known session gets no answer at all. A failed Hello does not clear signedIn.
      const bool known = payload.size() >= 64 && accounts->TouchSession(Bytes(payload.begin(), payload.begin() + 64), Now());
      if (!known) answers.push_back(ErrorPacket(sessionEnded, requestId, form));
      client.signedIn = client.signedIn || known;
      break;
    }
    case login_packets::Logout: {
      // Needs the 64-byte session plus 32 more bytes for RevokeTokens; a shorter payload still
      // gets the answer below.
      if (payload.size() >= 96) {
        const Bytes session(payload.begin(), payload.begin() + 64);
        if (const std::optional<Session> found = accounts->FindSession(session)) {
          accounts->RevokeTokens(found->userName, Bytes(payload.begin() + 64, payload.begin() + 96));
          accounts->EndSession(session);
        }
      }
      // Sent whether or not a session actually ended.
      answers.push_back(ErrorPacket(sessionEnded, requestId, form));
      client.signedIn = false;
      break;
    }
    default:
      break;  // not a request this server knows: no answer
  }
  // A request with no answer gets no fault packets either.
  if (answers.empty()) return answers;

  std::vector<Packet> sent;
  if (current.unknownBeforeAnswer) {
    // Both extra packets use the default Compact form, whatever answerForm says.
    sent.push_back(EncodeLoginPacket(200, -1, -1, Packet(10, 0xAB)));
    sent.push_back(EncodeLoginPacket(7, 3, requestId, Packet(300, 0xCD)));  // unknown, though it names the request
  }
  if (current.unsolicitedBeforeAnswer) {
    Packet events;
    PutUInt32(events, 1);
    PutUInt32(events, 2);
    // The event carries two 4-byte values and the position one 8-byte value; neither replies to a
    // request.
    sent.push_back(EncodeLoginPacket(login_packets::Event, -1, -1, events));
    Packet position;
    PutUInt64(position, 3);
    sent.push_back(EncodeLoginPacket(login_packets::WaitListPosition, -1, -1, position));
  }
  // Sends only a compact header claiming 2^40 bytes, followed by 16 zero bytes; the real answers
  // are dropped.
  if (current.hugeLength) {
    NetworkPacketHeader_t header;
    header.type = login_packets::ErrorCode;
    header.replyTo = requestId;
    header.length = std::uint64_t{1} << 40;
    Packet bytes(header.GetSize(true) + 16, 0);
    header.Write({bytes.data(), bytes.size()}, true);
    sent.push_back(bytes);
    return sent;
  }
  // Any fault packets stay ahead of the real answers.
  for (Packet& answer : answers) sent.push_back(std::move(answer));
  return sent;
}

}  // namespace services
