// The login-server connection over TLS on loopback, against the services' login server: the exchanges of a
// sign-in, answers matched by their reply-to id, packets the server sends on its own, and a server that misbehaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "network/login_connection.h"
#include "platform/winsock.h"
#include "network/packets.h"
#include "services/common/accounts.h"
#include "services/common/pki.h"
#include "services/login/login_server.h"
#include "tests/network/event_recorder.h"
#include "tests/support/helpers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using services::EncodeLoginPacket;
using services::LoginServerFaults;

// Runs the login connection over TLS on loopback against a real services login server, which each
// test starts afresh while the certificates and the account store are made once for the whole
// suite. A request goes out through Send with a record, and the answer is found by its replyTo
// matching that record's requestId; Answer waits on the record and pops what arrived, and the
// EventRecorder member collects the events the tests compare as text. LoginServerFaults, set on
// the running server, make it fragment, reorder, close, stay silent or send bad lengths and
// certificates. Subclasses of SSLConnection reach into the receive path and the handshake steps.
constexpr std::uint32_t answerWaitMs = 10000;
// answerWaitMs bounds waits for answers that should come, so a hung server fails a test instead of
// blocking it; silenceWaitMs is the short wait where no answer must come, so checking for absence
// costs only this long.
constexpr std::uint32_t silenceWaitMs = 300;

using test_support::WaitUntil;

// Suite state lives in static pointers allocated in SetUpTestSuite and deleted in
// TearDownTestSuite, while each test gets its own server and its own event log.
class LoginConnectionTest : public ::testing::Test {
 protected:
  // WSAStartup must come before any socket is made. The accounts cover every login outcome the
  // tests check: Tester owns games 7 and 42 and has value 99; Guarded has a 20-byte two-factor
  // secret; Unconfirmed has emailConfirmed false; Nobody owns no games.
  static void SetUpTestSuite() {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    // The folder keeps the certificates EnsureServiceCertificates makes, and the error text is
    // shown if it fails.
    state = new std::filesystem::path(test_support::NewTempFolder("vornak-login"));
    certificates = new services::ServiceCertificates;
    std::string error;
    ASSERT_TRUE(services::EnsureServiceCertificates(state->string(), certificates, &error)) << error;

    // The store is held through a pointer to a shared_ptr because each test's LoginServer takes
    // the shared_ptr, so every server in the suite shares this one store and its accounts.
    accounts = new std::shared_ptr<services::AccountStore>(std::make_shared<services::AccountStore>());
    services::Account tester;
    tester.userName = "Tester";
    tester.ownedGames = {7, 42};
    tester.accountValue = 99;
    tester.steamLinked = true;
    (*accounts)->SetAccount(tester, "secret");
    services::Account guarded;
    guarded.userName = "Guarded";
    guarded.twoFactorSecret = services::RandomBytes(20);
    (*accounts)->SetAccount(guarded, "guarded");
    services::Account unconfirmed;
    unconfirmed.userName = "Unconfirmed";
    unconfirmed.emailConfirmed = false;
    (*accounts)->SetAccount(unconfirmed, "password");
    services::Account nobody;
    nobody.userName = "Nobody";
    (*accounts)->SetAccount(nobody, "password");
  }
  // WSACleanup comes last, after the store, the certificates and their folder are gone.
  static void TearDownTestSuite() {
    delete accounts;
    delete certificates;
    std::filesystem::remove_all(*state);
    delete state;
    WSACleanup();
  }

  // Port 0 lets the system pick a free port, read back through Port(); a new server per test also
  // means no faults carry over from an earlier test.
  void SetUp() override {
    server = std::make_unique<services::LoginServer>(*certificates, *accounts);
    std::string error;
    ASSERT_TRUE(server->Start("127.0.0.1", 0, &error)) << error;
  }
  void TearDown() override { server->Stop(); }

  // The port as a decimal string, the service form that OpenSSLConnection and ResolveServer take.
  std::string Service() const { return std::to_string(server->Port()); }

  // The default host localhost is a name the server's certificate is checked against, and
  // certificates->caFile is the services' CA.
  SharedPointer<SSLConnection> Connect(const std::string& host = "localhost") {
    return OpenSSLConnection(host, Service(), certificates->caFile);
  }

  // RequestCreateInfo gives the packet what a request needs for an answer, and Send fills the
  // record whose requestId the answer must name; the raw packet is owned by the SharedPointer from
  // here.
  template <typename Packet, typename Fill>
  SharedPointer<NetworkPacketInfo_t> Request(const SharedPointer<SSLConnection>& connection, Fill fill) {
    auto* packet = new Packet(NetworkConnection::RequestCreateInfo(connection));
    fill(*packet);
    SharedPointer<NetworkPacketInfo_t> record;
    connection->Send(SharedPointer<NetworkPacket>(packet), &record);
    return record;
  }

  // Empty create info and a null record make a one-way packet; the keep-alive check shows the
  // server receiving requestId -1 for it.
  template <typename Packet, typename Fill>
  void Notify(const SharedPointer<SSLConnection>& connection, Fill fill) {
    auto* packet = new Packet(NetworkPacketCreateInfo_t{});
    fill(*packet);
    connection->Send(SharedPointer<NetworkPacket>(packet), nullptr);
  }

  // Gives an empty pointer when there is no record or nothing arrives within waitMs, otherwise the
  // answer taken from the record's queue.
  static SharedPointer<NetworkPacket> Answer(const SharedPointer<NetworkPacketInfo_t>& record,
                                             std::uint32_t waitMs = answerWaitMs) {
    if (!record || !record->WaitForAnswer(waitMs)) return SharedPointer<NetworkPacket>();
    return record->PopAnswer();
  }

  // 0xFFFFFFFF for anything that is not an error packet, empty answers included, so an expected
  // code never matches by accident.
  static std::uint32_t ErrorCodeOf(const SharedPointer<NetworkPacket>& answer) {
    auto* error = dynamic_cast<NetworkPacketErrorCode*>(answer.Get());
    return error != nullptr ? error->Code : 0xFFFFFFFF;
  }

  // The 64-byte digest from LoginDigest is what goes on the wire, never the password; stay false
  // comes back as keepLoginFile false in the recorded session.
  SharedPointer<NetworkPacketInfo_t> PasswordLogin(const SharedPointer<SSLConnection>& connection,
                                                   const std::string& name, const std::string& password,
                                                   bool stay = true) {
    return Request<NetworkPacketLoginUsernamePW>(connection, [&](NetworkPacketLoginUsernamePW& packet) {
      packet.UserName = name;
      const services::Bytes digest = services::AccountStore::LoginDigest(password, name);
      std::memcpy(packet.PasswordHash, digest.data(), 64);
      packet.StayLoggedIn = stay ? 1 : 0;
    });
  }

  SharedPointer<NetworkPacketInfo_t> AskName(const SharedPointer<SSLConnection>& connection, const std::string& name) {
    return Request<NetworkPacketGetUsername>(connection,
                                             [&](NetworkPacketGetUsername& packet) { packet.UserName = name; });
  }

  // A placeholder no test name equals, so a missing or wrong-typed answer fails the comparison.
  static std::string NameOf(const SharedPointer<NetworkPacket>& answer) {
    auto* name = dynamic_cast<NetworkPacketGetUsername*>(answer.Get());
    return name != nullptr ? name->UserName : "<no name answer>";
  }

  // Null until SetUpTestSuite runs, and shared by every test in the suite.
  static inline std::filesystem::path* state = nullptr;
  static inline services::ServiceCertificates* certificates = nullptr;
  static inline std::shared_ptr<services::AccountStore>* accounts = nullptr;
  std::unique_ptr<services::LoginServer> server;
  EventRecorder events;
};

TEST_F(LoginConnectionTest, PasswordLoginOwnedGamesKeepAliveAndLogout) {
  SharedPointer<SSLConnection> connection = Connect();
  ASSERT_TRUE(connection);
  ASSERT_EQ(connection->GetState(), ConnectionState::Open);

  // The server's spelling of the name, answered through the request's reply-to id.
  SharedPointer<NetworkPacketInfo_t> nameRecord = AskName(connection, "tester");
  SharedPointer<NetworkPacket> name = Answer(nameRecord);
  ASSERT_TRUE(name);
  // The answer names the request it answers, and the next check shows each request gets its own
  // id.
  EXPECT_EQ(name->header.replyTo, nameRecord->requestId);
  EXPECT_EQ(NameOf(name), "Tester");

  SharedPointer<NetworkPacketInfo_t> loginRecord = PasswordLogin(connection, "Tester", "secret");
  SharedPointer<NetworkPacket> login = Answer(loginRecord);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->header.replyTo, loginRecord->requestId);
  EXPECT_NE(nameRecord->requestId, loginRecord->requestId);
  ASSERT_THAT(events.Log(), ElementsAre("session"));  // the handler ran before the answer was handed over
  const EventRecorder::Session session = events.Sessions().at(0);
  EXPECT_TRUE(session.steamLinked);
  EXPECT_TRUE(session.keepLoginFile);
  EXPECT_EQ(session.accountValue, 99u);

  // The session id from the recorded session authorizes the owned-games request; the answer has
  // type 54 and each owned game is reported before "games loaded".
  SharedPointer<NetworkPacket> games = Answer(Request<NetworkPacketOwnsGames>(
      connection, [&](NetworkPacketOwnsGames& packet) { std::memcpy(packet.SessionID, session.sessionId.data(), 64); }));
  ASSERT_TRUE(games);
  EXPECT_EQ(games->header.type, 54u);
  EXPECT_THAT(events.Log(), ElementsAre("session", "game 7", "game 42", "games loaded"));

  // The keep-alive asks for no answer and gets none.
  Notify<NetworkPacketHelloLoginServer>(connection, [&](NetworkPacketHelloLoginServer& packet) {
    std::memcpy(packet.SessionID, session.sessionId.data(), 64);
  });
  // The keep-alive is one-way, so the test watches the server's received packets for type 56
  // instead of waiting for an answer.
  ASSERT_TRUE(WaitUntil([&] {
    const auto received = server->ReceivedPackets();
    return !received.empty() && received.back().type == 56;
  }));
  EXPECT_EQ(server->ReceivedPackets().back().payload, session.sessionId);
  EXPECT_EQ(server->ReceivedPackets().back().requestId, -1);

  // Logout: the server ends the session with error code 14 and revokes the token.
  Notify<NetworkPacketLogout>(connection, [&](NetworkPacketLogout& packet) {
    std::memcpy(packet.SessionID, session.sessionId.data(), 64);
    std::memcpy(packet.TokenPrefix, session.token.data(), 32);
  });
  // Five entries are awaited: session, the two games, games loaded and then session ended.
  EXPECT_EQ(events.WaitForLog(5).back(), "session ended");
  // After logout the stored token is refused with code 11, which the handler logs as "login error
  // 2".
  SharedPointer<NetworkPacket> refused = Answer(Request<NetworkPacketLoginToken>(
      connection, [&](NetworkPacketLoginToken& packet) { std::memcpy(packet.Token, session.token.data(), 64); }));
  EXPECT_EQ(ErrorCodeOf(refused), 11u);
  EXPECT_EQ(events.Log().back(), "login error 2");
}

TEST_F(LoginConnectionTest, RefusedLoginsCarryTheirCodes) {
  SharedPointer<SSLConnection> connection = Connect();
  ASSERT_EQ(connection->GetState(), ConnectionState::Open);
  EXPECT_EQ(ErrorCodeOf(Answer(PasswordLogin(connection, "Tester", "wrong"))), 10u);
  EXPECT_EQ(ErrorCodeOf(Answer(PasswordLogin(connection, "Stranger", "secret"))), 10u);
  EXPECT_EQ(ErrorCodeOf(Answer(PasswordLogin(connection, "Unconfirmed", "password"))), 18u);
  // A name the server does not know comes back as typed.
  EXPECT_EQ(NameOf(Answer(AskName(connection, "Stranger"))), "Stranger");
  // Codes 10 (wrong password and unknown name alike) log "login error 1", code 18 logs "login
  // error 0", and the name query logs nothing.
  EXPECT_THAT(events.Log(), ElementsAre("login error 1", "login error 1", "login error 0"));
  EXPECT_TRUE(events.Sessions().empty());
}

TEST_F(LoginConnectionTest, TwoFactorLoginAsksForTheCodeAndChecksIt) {
  SharedPointer<SSLConnection> connection = Connect();
  ASSERT_EQ(connection->GetState(), ConnectionState::Open);
  // Code 27 asks for the second factor; stay false is checked later in the session.
  EXPECT_EQ(ErrorCodeOf(Answer(PasswordLogin(connection, "Guarded", "guarded", false))), 27u);

  const services::Bytes secret = *(*accounts)->Find("Guarded")->twoFactorSecret;
  const std::int64_t now = std::time(nullptr);
  const std::uint32_t code = services::TotpCode(secret, now);
  // A wrong code is one that no step around now would accept.
  std::uint32_t wrong = (code + 1) % 1000000;
  while (wrong == services::TotpCode(secret, now - 30) || wrong == services::TotpCode(secret, now + 30) ||
         wrong == code) {
    wrong = (wrong + 1) % 1000000;
  }
  auto sendCode = [&](std::uint32_t value) {
    return Answer(
        Request<NetworkPacketLogin2FA>(connection, [&](NetworkPacketLogin2FA& packet) { packet.Code = value; }));
  };
  // Code 28 refuses the wrong value, and the right one then opens a session, an answer of type 5.
  EXPECT_EQ(ErrorCodeOf(sendCode(wrong)), 28u);
  SharedPointer<NetworkPacket> session = sendCode(code);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->header.type, 5u);
  EXPECT_THAT(events.Log(), ElementsAre("2fa", "2fa wrong", "session"));
  EXPECT_FALSE(events.Sessions().at(0).keepLoginFile);
}

TEST_F(LoginConnectionTest, StoredTokenSignsInOnANewConnection) {
  Bytes token;
  {
    SharedPointer<SSLConnection> first = Connect();
    ASSERT_TRUE(Answer(PasswordLogin(first, "Tester", "secret")));
    // The first connection is released at the end of this block, so the token alone must carry the
    // sign-in to the next one.
    token = events.Sessions().at(0).token;
  }
  SharedPointer<SSLConnection> second = Connect();
  SharedPointer<NetworkPacket> session = Answer(Request<NetworkPacketLoginToken>(
      second, [&](NetworkPacketLoginToken& packet) { std::memcpy(packet.Token, token.data(), 64); }));
  ASSERT_TRUE(session);
  ASSERT_EQ(events.Sessions().size(), 2u);
  EXPECT_EQ(events.Sessions()[1].token, token);
  // The same token yields a fresh session id on the new connection.
  EXPECT_NE(events.Sessions()[1].sessionId, events.Sessions()[0].sessionId);

  // A token never issued is refused with code 11.
  Bytes unknown(64, 0x5A);
  EXPECT_EQ(ErrorCodeOf(Answer(Request<NetworkPacketLoginToken>(
                second, [&](NetworkPacketLoginToken& packet) { std::memcpy(packet.Token, unknown.data(), 64); }))),
            11u);
}

TEST_F(LoginConnectionTest, OwnedGamesOfAnAccountWithoutGamesOrWithoutSession) {
  SharedPointer<SSLConnection> connection = Connect();
  ASSERT_TRUE(Answer(PasswordLogin(connection, "Nobody", "password")));
  const Bytes session = events.Sessions().at(0).sessionId;
  auto ownsGames = [&](const Bytes& id) {
    return Answer(Request<NetworkPacketOwnsGames>(
        connection, [&](NetworkPacketOwnsGames& packet) { std::memcpy(packet.SessionID, id.data(), 64); }));
  };
  // An account with no games gets code 13 and still logs "games loaded"; a session id that is not
  // the signed-in one gets 14 and logs "session ended".
  EXPECT_EQ(ErrorCodeOf(ownsGames(session)), 13u);
  EXPECT_EQ(ErrorCodeOf(ownsGames(Bytes(64, 0))), 14u);
  EXPECT_THAT(events.Log(), ElementsAre("session", "games loaded", "session ended"));
}

TEST_F(LoginConnectionTest, PacketsTheServerSendsOnItsOwnAreHandled) {
  SharedPointer<SSLConnection> connection = Connect();
  ASSERT_EQ(connection->GetState(), ConnectionState::Open);
  // SendToAll only reaches clients the server already counts, so the test waits for this
  // connection first.
  ASSERT_TRUE(WaitUntil([&] { return server->ConnectedClients() == 1; }));
  server->SendToAll(EncodeLoginPacket(13, -1, -1, {0, 0, 0, 14}));
  server->SendToAll(EncodeLoginPacket(25, -1, -1, {0, 0, 0, 1}));
  // The three packets produce three events in order, even the one whose reply-to id names no
  // pending request.
  server->SendToAll(EncodeLoginPacket(54, -1, 777, {0, 0, 0, 9}));  // answers a request nobody made
  EXPECT_THAT(events.WaitForLog(3), ElementsAre("session ended", "game 9", "games loaded"));

  // Unsolicited packets in front of every answer do not disturb the answers.
  LoginServerFaults faults;
  // From here the server sends unsolicited packets ahead of each answer, and the answer must still
  // reach its record with the connection left open.
  faults.unsolicitedBeforeAnswer = true;
  server->SetFaults(faults);
  EXPECT_EQ(NameOf(Answer(AskName(connection, "tester"))), "Tester");
  EXPECT_EQ(connection->GetState(), ConnectionState::Open);
}

TEST_F(LoginConnectionTest, UnknownPacketsAreDroppedEvenWhenTheyNameARequest) {
  LoginServerFaults faults;
  // The server sends a packet of unknown type carrying the request's reply-to id ahead of the real
  // answer.
  faults.unknownBeforeAnswer = true;
  server->SetFaults(faults);
  SharedPointer<SSLConnection> connection = Connect();
  SharedPointer<NetworkPacketInfo_t> record = AskName(connection, "tester");
  EXPECT_EQ(NameOf(Answer(record)), "Tester");
  EXPECT_FALSE(record->PopAnswer());  // the unknown packet with this reply-to id never reached the queue
  // Dropping that packet leaves the connection usable for the next request.
  EXPECT_EQ(NameOf(Answer(AskName(connection, "nobody"))), "Nobody");
}

TEST_F(LoginConnectionTest, FragmentedWritesAndEveryHeaderForm) {
  const struct {
    std::size_t fragment;
    services::HeaderForm form;
  } table[] = {{1, services::HeaderForm::Compact},
               {3, services::HeaderForm::Fixed},
               {0, services::HeaderForm::CompactWithExtra}};
  for (const auto& row : table) {
    // The recorder persists across rows, so each row starts from an empty log and sees only its
    // own "session".
    events.Clear();
    LoginServerFaults faults;
    faults.fragmentSize = row.fragment;
    faults.answerForm = row.form;
    server->SetFaults(faults);
    SharedPointer<SSLConnection> connection = Connect();
    ASSERT_EQ(connection->GetState(), ConnectionState::Open);
    EXPECT_EQ(NameOf(Answer(AskName(connection, "TESTER"))), "Tester");
    SharedPointer<NetworkPacket> session = Answer(PasswordLogin(connection, "Tester", "secret"));
    ASSERT_TRUE(session);
    // Only the CompactWithExtra form carries the extra field, which the server sets to
    // 0x0102030405060708; the other forms leave it at -1.
    const std::int64_t extra = row.form == services::HeaderForm::CompactWithExtra ? 0x0102030405060708 : -1;
    EXPECT_EQ(session->header.extra, extra);
    EXPECT_THAT(events.Log(), ElementsAre("session"));
  }
}

// Records the largest piece the receive path asks the TLS layer for.
class RecordingConnection : public SSLConnection {
 public:
  using SSLConnection::SSLConnection;
  ~RecordingConnection() override { Close(); }  // the threads call ReceiveRaw: stop them while it is still ours
  // Raises largest to count when larger; compare_exchange_weak reloads seen on failure, so
  // concurrent calls still keep the maximum.
  int ReceiveRaw(std::uint8_t* buffer, int count) override {
    int seen = largest.load();
    while (count > seen && !largest.compare_exchange_weak(seen, count)) {
    }
    return SSLConnection::ReceiveRaw(buffer, count);
  }
  std::atomic<int> largest{0};
};

TEST_F(LoginConnectionTest, ALargeAnswerIsReceivedInChunksOfAtMost32768Bytes) {
  // Built by hand so the connection is a RecordingConnection; the address list is freed right
  // after construction, before the handshake.
  addrinfo* addresses = ResolveServer("localhost", Service());
  ASSERT_NE(addresses, nullptr);
  SharedPointer<RecordingConnection> connection(new RecordingConnection(addresses, "localhost"));
  freeaddrinfo(addresses);
  connection->Handshake(certificates->caFile);
  ASSERT_EQ(connection->GetState(), ConnectionState::Open);

  LoginServerFaults faults;
  faults.silent = true;  // the test answers itself
  server->SetFaults(faults);
  SharedPointer<NetworkPacketInfo_t> record = Request<NetworkPacketGetUsername>(
      SharedPointer<SSLConnection>(connection), [](NetworkPacketGetUsername& packet) { packet.UserName = "x"; });
  // Waiting for the request to reach the server makes sure the record's requestId is set before
  // the hand-made answer names it.
  ASSERT_TRUE(WaitUntil([&] { return !server->ReceivedPackets().empty(); }));
  const std::string name(100000, 'n');
  server->SendToAll(EncodeLoginPacket(102, -1, record->requestId, Bytes(name.begin(), name.end())));
  EXPECT_EQ(NameOf(Answer(record)), name);
  // A 100000-byte name needs several reads, and the largest single read asked of the TLS layer
  // must equal TransferChunkSize.
  EXPECT_EQ(connection->largest.load(), TransferChunkSize);
}

TEST_F(LoginConnectionTest, APeerThatClosesEndsTheConnectionAndItsRequestsGetNoAnswer) {
  LoginServerFaults faults;
  faults.closeOnRequest = true;
  server->SetFaults(faults);
  SharedPointer<SSLConnection> connection = Connect();
  ASSERT_EQ(connection->GetState(), ConnectionState::Open);
  SharedPointer<NetworkPacketInfo_t> record = AskName(connection, "tester");
  // A peer close ends in ClosedByPeer, not Failed, and leaves the pending record without an
  // answer.
  EXPECT_TRUE(WaitUntil([&] { return connection->GetState() != ConnectionState::Open; }));
  EXPECT_EQ(connection->GetState(), ConnectionState::ClosedByPeer);
  EXPECT_FALSE(record->WaitForAnswer(silenceWaitMs));
  // A request sent now is queued and never sent.
  EXPECT_FALSE(AskName(connection, "tester")->WaitForAnswer(silenceWaitMs));
}

TEST_F(LoginConnectionTest, ASilentServerLetsTheRequestTimeOut) {
  LoginServerFaults faults;
  faults.silent = true;
  server->SetFaults(faults);
  SharedPointer<SSLConnection> connection = Connect();
  SharedPointer<NetworkPacketInfo_t> record = AskName(connection, "tester");
  // A timeout alone neither closes the connection nor reports any event.
  EXPECT_FALSE(record->WaitForAnswer(silenceWaitMs));
  EXPECT_EQ(connection->GetState(), ConnectionState::Open);
  EXPECT_TRUE(events.Log().empty());
}

TEST_F(LoginConnectionTest, AHugeAnnouncedLengthFailsTheConnection) {
  LoginServerFaults faults;
  faults.hugeLength = true;
  server->SetFaults(faults);
  SharedPointer<SSLConnection> connection = Connect();
  SharedPointer<NetworkPacketInfo_t> record = AskName(connection, "tester");
  EXPECT_TRUE(WaitUntil([&] { return connection->GetState() != ConnectionState::Open; }));
  // An impossible length fails the connection outright, the record gets nothing even without
  // waiting, and the server sees the socket close.
  EXPECT_EQ(connection->GetState(), ConnectionState::Failed);
  EXPECT_FALSE(record->WaitForAnswer(0));
  EXPECT_TRUE(WaitUntil([&] { return server->ConnectedClients() == 0; }));  // the server saw the close
}

TEST_F(LoginConnectionTest, CertificatesForAnotherNameOrFromAnotherCAAreRefused) {
  const struct {
    services::ServerCertificate certificate;
    const char* host;
    const char* caFile;  // null: the services' CA
    ConnectionState expected;
  } table[] = {
      {services::ServerCertificate::Normal, "localhost", nullptr, ConnectionState::Open},
      {services::ServerCertificate::Normal, "127.0.0.1", nullptr, ConnectionState::Open},
      {services::ServerCertificate::WrongName, "localhost", nullptr, ConnectionState::ConnectFailed},
      {services::ServerCertificate::OtherCA, "localhost", nullptr, ConnectionState::ConnectFailed},
      {services::ServerCertificate::Normal, "localhost", "missing-ca-bundle.crt", ConnectionState::ConnectFailed},
  };
  // OpenSSLConnection returns a connection even when connecting fails, so each row checks the
  // state: only the normal certificate, checked against the services' CA, reaches Open, for the
  // name and for the address alike.
  for (const auto& row : table) {
    LoginServerFaults faults;
    faults.certificate = row.certificate;
    server->SetFaults(faults);
    SharedPointer<SSLConnection> connection =
        OpenSSLConnection(row.host, Service(), row.caFile ? row.caFile : certificates->caFile);
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->GetState(), row.expected) << row.host << " " << static_cast<int>(row.certificate);
  }
}

TEST_F(LoginConnectionTest, AServerSilentInTheHandshakeFailsItAfterTheTimeOut) {
  LoginServerFaults faults;
  faults.silentHandshake = true;
  server->SetFaults(faults);
  // The timeout is a static setting: it is put back to 10000 right after Connect and before any
  // assertion, so a failure here cannot leave later tests with a 300 ms handshake.
  SSLConnection::SetHandshakeTimeout(300);
  SharedPointer<SSLConnection> connection = Connect();
  SSLConnection::SetHandshakeTimeout(10000);
  ASSERT_TRUE(connection);
  EXPECT_EQ(connection->GetState(), ConnectionState::ConnectFailed);
}

// Two loopback addresses: one that refuses connections, then the server.
class AddressList {
 public:
  // The refusing address comes first in the chain, so the connection must move on to the second to
  // reach the server.
  AddressList(std::uint16_t refusingPort, std::uint16_t serverPort) {
    Fill(&entries[0], &addresses[0], refusingPort);
    Fill(&entries[1], &addresses[1], serverPort);
    entries[0].ai_next = &entries[1];
  }
  addrinfo* Head() { return &entries[0]; }

 private:
  // Port and address are in network byte order; ai_addr points into the object's own array, so the
  // list is valid only while the AddressList lives.
  static void Fill(addrinfo* entry, sockaddr_in* address, std::uint16_t port) {
    address->sin_family = AF_INET;
    address->sin_port = htons(port);
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    entry->ai_family = AF_INET;
    entry->ai_socktype = SOCK_STREAM;
    entry->ai_protocol = IPPROTO_TCP;
    entry->ai_addrlen = sizeof *address;
    entry->ai_addr = reinterpret_cast<sockaddr*>(address);
  }
  addrinfo entries[2] = {};
  sockaddr_in addresses[2] = {};
};

// A socket bound to a loopback port without listening: connections to it are refused.
std::uint16_t RefusingPort(SOCKET* holder) {
  *holder = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Binding port 0 lets the system choose a port, read back with getsockname; nothing listens
  // there, so connections are refused until the caller closes the holder.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(*holder, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int length = sizeof address;
  getsockname(*holder, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

TEST_F(LoginConnectionTest, AnAddressThatRefusesDoesNotSpoilTheNext) {
  SOCKET holder;
  const std::uint16_t refusing = RefusingPort(&holder);
  AddressList list(refusing, server->Port());
  SharedPointer<SSLConnection> connection(new SSLConnection(list.Head(), "localhost"));
  connection->Handshake(certificates->caFile);
  EXPECT_EQ(connection->GetState(), ConnectionState::Open);
  EXPECT_EQ(NameOf(Answer(AskName(connection, "tester"))), "Tester");

  // Only the refusing address: no socket, no threads, and the handshake merely closes.
  addrinfo single = *list.Head();
  single.ai_next = nullptr;
  SharedPointer<SSLConnection> refused(new SSLConnection(&single, "localhost"));
  EXPECT_EQ(refused->GetState(), ConnectionState::ConnectFailed);
  refused->Handshake(certificates->caFile);
  EXPECT_EQ(refused->GetState(), ConnectionState::ConnectFailed);
  // The holder stays bound until both connections have tried it, so its port cannot be taken by
  // anything that accepts.
  closesocket(holder);
}

// Exposes the steps of the handshake, so that the test thread alone uses the TLS session.
class ManualConnection : public SSLConnection {
 public:
  using SSLConnection::SSLConnection;
  // Clears FIONBIO on the protected socket so SendRaw blocks until the write succeeds or fails.
  void MakeBlocking() {
    u_long off = 0;
    ioctlsocket(socket, FIONBIO, &off);
  }
};

TEST_F(LoginConnectionTest, WritingToAServerThatWentAwayFailsWithoutEndingTheProcess) {
  addrinfo* addresses = ResolveServer("localhost", Service());
  SharedPointer<ManualConnection> connection(new ManualConnection(addresses, "localhost"));
  freeaddrinfo(addresses);
  connection->MakeBlocking();
  // SetupTLS runs the TLS steps on this thread alone while the connection's threads wait.
  ASSERT_TRUE(connection->SetupTLS(certificates->caFile));  // the threads still wait at the gate
  server->Stop();
  const std::uint8_t bytes[64] = {0x80, 0x38, 0x3D};
  int result = 0;
  // The first writes after the server stops may still succeed, so up to 200 are tried until one
  // returns a negative result.
  for (int i = 0; i < 200 && result >= 0; ++i) result = connection->SendRaw(bytes, sizeof bytes);
  EXPECT_LT(result, 0);
  EXPECT_EQ(connection->GetState(), ConnectionState::Failed);
}

TEST_F(LoginConnectionTest, ManyThreadsShareOneConnection) {
  SharedPointer<SSLConnection> connection = Connect();
  ASSERT_EQ(connection->GetState(), ConnectionState::Open);
  // 8 threads times 25 requests give 200 requests on one connection, each with its own name, so an
  // answer routed to the wrong record shows up as a mismatch.
  constexpr int threads = 8;
  constexpr int perThread = 25;
  std::atomic<int> matched{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i) {
        const std::string name = "user-" + std::to_string(t) + "-" + std::to_string(i);
        if (NameOf(Answer(AskName(connection, name))) == name) ++matched;
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(matched.load(), threads * perThread);
}

TEST_F(LoginConnectionTest, ReleasingABusyConnectionIsSafe) {
  LoginServerFaults faults;
  // One-byte fragments keep answers arriving while the connection is released with 21 requests
  // outstanding.
  faults.fragmentSize = 1;
  server->SetFaults(faults);
  SharedPointer<NetworkPacketInfo_t> record;
  {
    SharedPointer<SSLConnection> connection = Connect();
    for (int i = 0; i < 20; ++i) AskName(connection, std::string(2000, 'a'));
    record = AskName(connection, "tester");
  }
  // The record outlives its connection: no answer, and its own release still works.
  EXPECT_FALSE(record->WaitForAnswer(0));
  // The record is released last, after its connection is already gone.
  record.Reset();
}

}  // namespace
