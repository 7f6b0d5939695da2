// The maker's login server: the packet protocol over TLS on a loopback port, for the accounts of an AccountStore.
//
// It answers the launcher's requests as the real service does (user-name spelling, password and two-factor login,
// token login, owned games, keep-alive, logout) and can be told to misbehave, so that tests and the demo can show
// how the launcher copes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/common/accounts.h"
#include "services/common/pki.h"
#include "services/common/tls_server.h"

namespace services {

// Packet types as the server sees them (numbered per direction, like the launcher's).
namespace login_packets {
// From the client.
inline constexpr std::uint32_t LoginUsernamePW = 4;
inline constexpr std::uint32_t Login2FA = 5;
inline constexpr std::uint32_t OwnsGames = 54;
inline constexpr std::uint32_t LoginToken = 55;
inline constexpr std::uint32_t Hello = 56;
inline constexpr std::uint32_t Logout = 57;
inline constexpr std::uint32_t GetUsername = 102;
// From the server.
inline constexpr std::uint32_t TokenSessionID = 5;
inline constexpr std::uint32_t ErrorCode = 13;
inline constexpr std::uint32_t Event = 25;
inline constexpr std::uint32_t WaitListPosition = 41;
inline constexpr std::uint32_t GameIDs = 54;
}  // namespace login_packets

enum class HeaderForm { Compact, Fixed, CompactWithExtra };

// One packet as bytes on the wire: header of the given form, then the payload.
std::vector<std::uint8_t> EncodeLoginPacket(std::uint32_t type, std::int32_t requestId, std::int32_t replyTo,
                                            const std::vector<std::uint8_t>& payload,
                                            HeaderForm form = HeaderForm::Compact);

enum class ServerCertificate { Normal, WrongName, OtherCA };

// How the server misbehaves; the default is a well-behaved server.
struct LoginServerFaults {
  bool silentHandshake = false;   // accept TCP, never speak TLS
  bool silent = false;            // read requests, never answer
  bool closeOnRequest = false;    // close the connection when a request comes
  bool unknownBeforeAnswer = false;      // a packet of an unknown type before every answer
  bool unsolicitedBeforeAnswer = false;  // an event and a wait-list position before every answer
  bool hugeLength = false;        // answers announce a payload of 2^40 bytes
  std::size_t fragmentSize = 0;   // write in TLS records of this many bytes (0: whole packets)
  HeaderForm answerForm = HeaderForm::Compact;
  ServerCertificate certificate = ServerCertificate::Normal;
  std::set<std::uint32_t> holdAnswersTo;  // request types whose answers wait for ReleaseHeldAnswers
};

// How long the server waits and how many connections it serves. Tests shorten the waits.
struct LoginServerLimits {
  int handshakeMs = 10000;      // from the connection to the end of the TLS handshake
  int packetMs = 10000;         // from a packet's first byte to its last
  int idleMs = 120000;          // between packets, on a connection without a session
  // Between packets, on a connection with a session: twice the launcher's keep-alive interval (1501 s), so that a
  // launcher whose keep-alive is a little late keeps its connection.
  int signedInIdleMs = 2 * 1501 * 1000;
  std::size_t maxConnections = 256;  // more are closed at once
};

struct ReceivedLoginPacket {
  std::uint32_t type = 0;
  std::int32_t requestId = -1;
  std::vector<std::uint8_t> payload;
};

class LoginServer {
 public:
  LoginServer(const ServiceCertificates& certificates, std::shared_ptr<AccountStore> accounts);
  ~LoginServer();
  LoginServer(const LoginServer&) = delete;
  LoginServer& operator=(const LoginServer&) = delete;

  // Listens on address:port (port 0: a free one) and serves on threads of its own. False with *error.
  bool Start(const std::string& address, std::uint16_t port, std::string* error);
  std::uint16_t Port() const { return listener.Port(); }
  // Closes every connection and waits for the threads.
  void Stop();

  void SetFaults(const LoginServerFaults& faults);
  // Before Start.
  void SetLimits(const LoginServerLimits& limits);
  // Raw bytes for every client connected now, sent by its connection thread after what it is sending.
  void SendToAll(const std::vector<std::uint8_t>& bytes);
  // Sends the answers held so far (LoginServerFaults::holdAnswersTo), each on its own connection.
  void ReleaseHeldAnswers();
  // The packets received so far, in order (the latest 10,000 at least).
  std::vector<ReceivedLoginPacket> ReceivedPackets() const;
  // Clients whose TLS handshake completed and that are still connected.
  std::size_t ConnectedClients() const;
  // Connections being served, in the handshake or after it.
  std::size_t OpenConnections() const;

  // The largest payload the server accepts; a client that announces more is disconnected.
  static constexpr std::uint64_t MaxPayload = 1u << 20;

 protected:
  // Starts a connection's thread; throws std::system_error when there is none to be had (as std::thread does).
  virtual std::thread StartConnectionThread(std::function<void()> body);

 private:
  struct Client;

  void AcceptLoop();
  void Serve(const std::shared_ptr<Client>& client);
  // The answers to one request (empty: none).
  std::vector<std::vector<std::uint8_t>> Answer(Client& client, std::uint32_t type, std::int32_t requestId,
                                                const std::vector<std::uint8_t>& payload, const LoginServerFaults& faults);
  std::vector<std::uint8_t> SessionAnswer(const std::string& userName, bool keepLoginFile, bool persistentToken,
                                          std::int32_t replyTo, HeaderForm form);
  std::vector<std::uint8_t> SessionAnswerWithToken(const std::string& userName, bool keepLoginFile, const Bytes& token,
                                                   std::int32_t replyTo, HeaderForm form);
  LoginServerFaults CurrentFaults() const;
  void ReapFinished();
  // Ends the traffic of every connection past its deadline; its thread then finds the connection closed.
  void EnforceDeadlines();

  std::shared_ptr<AccountStore> accounts;
  TlsServerContext normalContext;
  TlsServerContext wrongNameContext;
  TlsServerContext otherCAContext;
  Listener listener;
  std::thread acceptThread;
  std::atomic<bool> stopping{false};

  LoginServerLimits limits;
  mutable std::mutex mutex;  // faults, clients, received
  LoginServerFaults faults;
  std::list<std::shared_ptr<Client>> clients;
  std::vector<ReceivedLoginPacket> received;
};

}  // namespace services
