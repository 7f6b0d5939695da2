// The services under clients that stall, hoard connections, find no thread or send a request head without end:
// each such client loses only its own connection, and the hosts go on answering others.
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
#include "services/download/download_host.h"
#include "services/login/login_server.h"
#include "services/news/alert_feed.h"
#include "services/web/web_server.h"
#include "tests/support/free_port.h"
#include "tests/support/helpers.h"

namespace {

using Packet = std::vector<std::uint8_t>;
namespace packets = services::login_packets;

// A TLS client of 127.0.0.1 that trusts whatever certificate it gets. With sendBuffer, the system holds no more than
// about that much of what it writes (else several MiB), so that what it has written is what the server took.
class TlsClient {
 public:
  explicit TlsClient(std::uint16_t port, int sendBuffer = 0) {
    context = SSL_CTX_new(TLS_client_method());
    socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (sendBuffer > 0)
      setsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&sendBuffer), sizeof sendBuffer);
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
  // Writes chunk again and again until the connection fails or at least `most` bytes are written: the bytes
  // written.
  std::size_t WriteUntilRefused(const std::string& chunk, std::size_t most) {
    std::size_t written = 0;
    while (written < most && Write(chunk)) written += chunk.size();
    ERR_clear_error();
    return written;
  }
  // What the server sends until it closes the connection (*closed true) or stays silent for silenceMs (false).
  // The socket does not block meanwhile: a TLS 1.3 session ticket makes it readable without any data to read.
  std::string ReadUntilClosed(int silenceMs, bool* closed) {
    std::string received;
    *closed = false;
    u_long nonBlocking = 1;
    ioctlsocket(socket, FIONBIO, &nonBlocking);
    for (;;) {
      char buffer[4096];
      const int got = SSL_read(ssl, buffer, sizeof buffer);
      if (got > 0) {
        received.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      const int error = SSL_get_error(ssl, got);
      ERR_clear_error();
      WSAPOLLFD entry{socket, POLLRDNORM, 0};
      if (error != SSL_ERROR_WANT_READ) *closed = true;
      else if (WSAPoll(&entry, 1, silenceMs) > 0) continue;
      break;
    }
    nonBlocking = 0;
    ioctlsocket(socket, FIONBIO, &nonBlocking);
    return received;
  }
  // One HTTP answer, its head and its body of Content-Length bytes; empty when the connection ended first.
  std::string ReadAnswer() {
    std::string answer;
    char byte;
    while (answer.find("\r\n\r\n") == std::string::npos) {
      if (SSL_read(ssl, &byte, 1) != 1) return "";
      answer += byte;
    }
    const std::size_t length = answer.find("Content-Length: ");
    std::string body(length == std::string::npos ? 0 : std::stoul(answer.substr(length + 16)), '\0');
    if (!ReadExact(reinterpret_cast<std::uint8_t*>(body.data()), body.size())) return "";
    return answer + body;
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

  // One of the HTTPS hosts, started on a free port with limits (nullptr when that failed), and a path it answers
  // with 200.
  struct HttpsHost {
    const char* name;
    const char* path;
    std::function<std::shared_ptr<void>(const services::HttpHostLimits&, std::uint16_t* port)> start;
  };
  static std::vector<HttpsHost> HttpsHosts() {
    const auto start = [](auto host, const services::HttpHostLimits& limits, std::uint16_t* port) {
      host->SetLimits(limits);
      std::string error;
      if (!host->Start("127.0.0.1", 0, &error)) return std::shared_ptr<void>();
      *port = host->Port();
      return std::shared_ptr<void>(host);
    };
    return {
        {"web", "/hello",
         [start](const services::HttpHostLimits& limits, std::uint16_t* port) {
           auto web = std::make_shared<services::WebServer>(certificates->server);
           web->Get("/hello", [](const services::WebRequest&, services::WebResponse& response) {
             response.Set("hi", "text/plain");
           });
           return start(web, limits, port);
         }},
        {"news", "/en",
         [start](const services::HttpHostLimits& limits, std::uint16_t* port) {
           auto news = std::make_shared<services::WebServer>(certificates->server);
           services::AlertFeed().AddRoutes(*news);
           return start(news, limits, port);
         }},
        {"download", "/mirror",
         [start](const services::HttpHostLimits& limits, std::uint16_t* port) {
           // No programs served: any identity signs them.
           auto download = std::make_shared<services::DownloadHost>(certificates->server, certificates->server);
           return start(download, limits, port);
         }},
    };
  }

  // On one kept-alive connection, requests whose heads together outgrow the head limit, with a body larger than it
  // between them: each gets its answer.
  static void ServesRequestsInTurn(std::uint16_t port, const std::string& path, std::size_t headLimit) {
    TlsClient client(port);
    ASSERT_TRUE(client.Connected());
    std::string fill;
    for (int line = 0; fill.size() < headLimit * 2 / 3; ++line)
      fill += "X-Fill-" + std::to_string(line) + ": " + std::string(8000, 'f') + "\r\n";
    const std::string get = "GET " + path + " HTTP/1.1\r\nHost: localhost\r\n" + fill + "\r\n";
    const std::string body(headLimit * 3, 'b');
    const std::string post = "POST " + path + " HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body;
    for (const std::string& request : {get, post, get}) {
      SCOPED_TRACE(request.substr(0, 4));
      ASSERT_TRUE(client.Write(request));
      const std::string answer = client.ReadAnswer();
      // The POST finds no route: its whole body was read past the head.
      EXPECT_EQ(answer.rfind(request[0] == 'G' ? "HTTP/1.1 200" : "HTTP/1.1 404", 0), 0u) << answer.substr(0, 200);
    }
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

// A request line without end: the host reads no more than its head limit of it, then closes the connection, so that
// the sender fails long before another MiB is sent (memory does not grow with what is sent).
TEST_F(ServicesUnderStress, AnEndlessRequestLineLosesItsConnectionAtTheHeadLimit) {
  const services::HttpHostLimits limits;
  for (const HttpsHost& host : HttpsHosts()) {
    SCOPED_TRACE(host.name);
    std::uint16_t port = 0;
    const std::shared_ptr<void> running = host.start(limits, &port);
    ASSERT_TRUE(running);
    TlsClient endless(port, 64 << 10);
    ASSERT_TRUE(endless.Connected());
    ASSERT_TRUE(endless.Write(std::string("GET /")));
    const std::size_t most = limits.maxHead + (1 << 20);
    EXPECT_LT(endless.WriteUntilRefused(std::string(16 << 10, 'a'), most), most);
    ServesRequestsInTurn(port, host.path, limits.maxHead);
  }
}

// A head sent a line now and then, each well within the read time-out: the connection is closed once the head's
// deadline (the read time-out, as a whole) has passed.
TEST_F(ServicesUnderStress, AHeadTrickledPastItsDeadlineLosesItsConnection) {
  services::HttpHostLimits limits;
  limits.readMs = 2000;
  for (const HttpsHost& host : HttpsHosts()) {
    SCOPED_TRACE(host.name);
    std::uint16_t port = 0;
    const std::shared_ptr<void> running = host.start(limits, &port);
    ASSERT_TRUE(running);
    TlsClient trickling(port);
    ASSERT_TRUE(trickling.Connected());
    ASSERT_TRUE(trickling.Write("GET " + std::string(host.path) + " HTTP/1.1\r\nHost: localhost\r\n"));
    bool closed = false;
    std::string answer;
    int lines = 0;
    for (; lines < 1000 && !closed; ++lines) {
      if (!trickling.Write(std::string("X-Slow: 1\r\n"))) break;
      answer += trickling.ReadUntilClosed(30, &closed);
    }
    EXPECT_LT(lines, 1000) << "still open after 30 s of a line every 30 ms";
    if (!closed) answer += trickling.ReadUntilClosed(30000, &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(answer, "") << "a head cut off gets no answer";
    ServesRequestsInTurn(port, host.path, limits.maxHead);
  }
}

}  // namespace
