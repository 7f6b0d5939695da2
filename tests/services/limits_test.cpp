// The services under clients that stall, hoard connections or find no thread: each such client loses only its own
// connection, and the hosts go on answering others.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "network/packet.h"
#include "platform/winsock.h"
#include "services/common/accounts.h"
#include "services/common/pki.h"
#include "services/login/login_server.h"
#include "services/web/web_server.h"
#include "tests/support/free_port.h"
#include "tests/support/helpers.h"

namespace {

using Packet = std::vector<std::uint8_t>;
namespace packets = services::login_packets;

// A TLS client of 127.0.0.1 that trusts whatever certificate it gets.
class TlsClient {
 public:
  explicit TlsClient(std::uint16_t port) {
    context = SSL_CTX_new(TLS_client_method());
    socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(socket, reinterpret_cast<SOCKADDR*>(&address), sizeof address) != 0) return;
    ssl = SSL_new(context);
    SSL_set_fd(ssl, static_cast<int>(socket));
    connected = SSL_connect(ssl) == 1;
    ERR_clear_error();
  }
  ~TlsClient() {
    if (ssl != nullptr) SSL_free(ssl);
    SSL_CTX_free(context);
    closesocket(socket);
  }
  bool Connected() const { return connected; }
  bool Write(const std::string& bytes) {
    return connected && SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
  }
  bool Write(const Packet& bytes) { return Write(std::string(bytes.begin(), bytes.end())); }
  bool ReadExact(std::uint8_t* out, std::size_t count) {
    while (count > 0) {
      const int got = SSL_read(ssl, out, static_cast<int>(count));
      if (got <= 0) return false;
      out += got;
      count -= static_cast<std::size_t>(got);
    }
    return true;
  }
  // The next login packet's type (0 when the connection ended first).
  std::uint32_t ReadPacketType() {
    std::uint8_t bytes[MaxHeaderSize];
    if (!ReadExact(bytes, 1) || !ReadExact(bytes + 1, HeaderSizeFromFlag(bytes[0]) - 1)) return 0;
    NetworkPacketHeader_t header;
    header.Read({bytes, HeaderSizeFromFlag(bytes[0])});
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(header.length));
    return ReadExact(payload.data(), payload.size()) ? header.type : 0;
  }
  // Everything until the server closes the connection.
  std::string ReadAll() {
    std::string all;
    char buffer[4096];
    int got;
    while ((got = SSL_read(ssl, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(got));
    return all;
  }

 private:
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
  SOCKET socket = INVALID_SOCKET;
  bool connected = false;
};

Packet UserNameRequest() {
  const std::string name = "tester";
  return services::EncodeLoginPacket(packets::GetUsername, 1, -1, Packet(name.begin(), name.end()));
}

Packet PasswordLogin() {
  const std::string name = "Tester";
  Packet payload(name.begin(), name.end());
  payload.push_back(0);
  const services::Bytes digest = services::AccountStore::LoginDigest("secret", name);
  payload.insert(payload.end(), digest.begin(), digest.end());
  payload.push_back(1);
  return services::EncodeLoginPacket(packets::LoginUsernamePW, 2, -1, payload);
}

// The peer closed the connection (waiting as long as it takes, within a minute).
bool ClosedByServer(RawLoopbackClient& client) {
  bool closed = false;
  client.ReceiveUntilClosed(60000, &closed);
  return closed;
}

// Under stress the server may take long to notice; the limit only keeps a fault from hanging the test.
bool WaitUntil(const std::function<bool()>& condition) {
  return test_support::WaitUntil(condition, std::chrono::seconds(60));
}

class ServicesUnderStress : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(StartSocketLayer());
    folder = new std::filesystem::path(test_support::NewTempFolder("vornak-limits"));
    certificates = new services::ServiceCertificates;
    std::string error;
    ASSERT_TRUE(services::EnsureServiceCertificates(folder->string(), certificates, &error)) << error;
    accounts = new std::shared_ptr<services::AccountStore>(std::make_shared<services::AccountStore>());
    services::Account tester;
    tester.userName = "Tester";
    tester.ownedGames = {7};
    (*accounts)->SetAccount(tester, "secret");
  }
  static void TearDownTestSuite() {
    delete accounts;
    delete certificates;
    std::filesystem::remove_all(*folder);
    delete folder;
    StopSocketLayer();
  }

  template <class Server = services::LoginServer>
  std::unique_ptr<Server> StartLoginServer(const services::LoginServerLimits& limits) {
    auto server = std::make_unique<Server>(*certificates, *accounts);
    server->SetLimits(limits);
    std::string error;
    EXPECT_TRUE(server->Start("127.0.0.1", 0, &error)) << error;
    return server;
  }

  // The server answers a new client's request.
  static bool Answers(std::uint16_t port) {
    TlsClient client(port);
    return client.Connected() && client.Write(UserNameRequest()) && client.ReadPacketType() == packets::GetUsername;
  }

  static inline std::filesystem::path* folder = nullptr;
  static inline services::ServiceCertificates* certificates = nullptr;
  static inline std::shared_ptr<services::AccountStore>* accounts = nullptr;
};

// Fails to start the first `failures` connection threads, as std::thread does when the system has none left.
class ThreadStarvedLoginServer : public services::LoginServer {
 public:
  using LoginServer::LoginServer;
  std::atomic<int> failures{3};

 protected:
  std::thread StartConnectionThread(std::function<void()> body) override {
    if (failures > 0) {
      --failures;
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return LoginServer::StartConnectionThread(std::move(body));
  }
};

TEST_F(ServicesUnderStress, AConnectionWithoutAThreadIsRefusedAndTheServerGoesOn) {
  auto server = StartLoginServer<ThreadStarvedLoginServer>({});
  for (int i = 0; i < 3; ++i) {
    RawLoopbackClient refused(server->Port());
    ASSERT_TRUE(refused.Connected());
    EXPECT_TRUE(ClosedByServer(refused)) << i;
  }
  EXPECT_EQ(server->failures, 0);
  EXPECT_TRUE(Answers(server->Port()));
}

TEST_F(ServicesUnderStress, StalledHandshakesPacketsAndSessionlessSilenceLoseTheirConnection) {
  auto server = StartLoginServer({});
  // Signed in first, under the default limits: its silence starts before the others' and outlasts them.
  TlsClient signedIn(server->Port());
  ASSERT_TRUE(signedIn.Connected());
  ASSERT_TRUE(signedIn.Write(PasswordLogin()));
  ASSERT_EQ(signedIn.ReadPacketType(), packets::TokenSessionID);
  services::LoginServerLimits limits;
  limits.handshakeMs = limits.packetMs = limits.idleMs = 200;
  server->SetLimits(limits);

  RawLoopbackClient noHandshake(server->Port());
  EXPECT_TRUE(ClosedByServer(noHandshake));
  // A handshake of its own time from here, so that the next two always reach their stall.
  limits.handshakeMs = services::LoginServerLimits{}.handshakeMs;
  server->SetLimits(limits);

  TlsClient halfPacket(server->Port());
  ASSERT_TRUE(halfPacket.Connected());
  halfPacket.Write(std::string(1, '\x80'));  // the first byte of a header (or too late, after the idle limit)
  EXPECT_EQ(halfPacket.ReadAll(), "");

  TlsClient silent(server->Port());
  ASSERT_TRUE(silent.Connected());
  EXPECT_EQ(silent.ReadAll(), "");

  // Idle longer than every connection dropped above, the signed-in one is still served.
  EXPECT_TRUE(WaitUntil([&] { return server->ConnectedClients() == 1; }));
  ASSERT_TRUE(signedIn.Write(UserNameRequest()));
  EXPECT_EQ(signedIn.ReadPacketType(), packets::GetUsername);
}

TEST_F(ServicesUnderStress, ConnectionsBeyondTheCapAreClosedAtOnce) {
  services::LoginServerLimits limits;
  limits.maxConnections = 4;
  auto server = StartLoginServer(limits);
  std::vector<std::unique_ptr<RawLoopbackClient>> hoarded;
  for (int i = 0; i < 4; ++i) hoarded.push_back(std::make_unique<RawLoopbackClient>(server->Port()));
  ASSERT_TRUE(WaitUntil([&] { return server->OpenConnections() == 4; }));
  for (int i = 0; i < 8; ++i) {
    RawLoopbackClient extra(server->Port());
    EXPECT_TRUE(ClosedByServer(extra)) << i;
  }
  EXPECT_EQ(server->OpenConnections(), 4u);
  hoarded.clear();
  ASSERT_TRUE(WaitUntil([&] { return server->OpenConnections() == 0; }));
  EXPECT_TRUE(Answers(server->Port()));
}

// More silent connections than the HTTP library's own pool has threads, each waiting long for its request.
TEST_F(ServicesUnderStress, SlowClientsBlockNobodyOnTheWebHost) {
  services::WebServer web(certificates->server);
  services::HttpHostLimits limits;
  limits.readMs = 60000;
  web.SetLimits(limits);
  web.Get("/hello", [](const services::WebRequest&, services::WebResponse& response) { response.Set("hi", "text/plain"); });
  std::string error;
  ASSERT_TRUE(web.Start("127.0.0.1", 0, &error)) << error;
  const unsigned pool = std::max(8u, std::thread::hardware_concurrency());
  std::vector<std::unique_ptr<RawLoopbackClient>> slow;
  for (unsigned i = 0; i < pool + 8; ++i) {
    slow.push_back(std::make_unique<RawLoopbackClient>(web.Port()));
    ASSERT_TRUE(slow.back()->Send("\x16\x03\x01"));  // the start of a TLS record, and no more
  }
  TlsClient client(web.Port());
  ASSERT_TRUE(client.Connected());
  ASSERT_TRUE(client.Write(std::string("GET /hello HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")));
  const std::string answer = client.ReadAll();
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  // None of the slow ones was dropped to make room.
  for (auto& one : slow) {
    bool closed = false;
    one->ReceiveUntilClosed(0, &closed);
    EXPECT_FALSE(closed);
  }
  slow.clear();
  web.Stop();
}

TEST_F(ServicesUnderStress, TheWebHostRefusesAHugeBodyUnread) {
  services::WebServer web(certificates->server);
  web.Post("/account/.*", [](const services::WebRequest&, services::WebResponse& response) { response.Set("ok", "text/plain"); });
  std::string error;
  ASSERT_TRUE(web.Start("127.0.0.1", 0, &error)) << error;
  for (const char* announced : {"Content-Length: 2147483648\r\n", "Transfer-Encoding: chunked\r\n"}) {
    SCOPED_TRACE(announced);
    TlsClient client(web.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Write("POST /account/x HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n" + std::string(announced) + "\r\n"));
    const std::string answer = client.ReadAll();
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
  }
  web.Stop();
}

}  // namespace
