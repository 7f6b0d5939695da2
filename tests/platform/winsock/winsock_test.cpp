// The socket layer: Win32 values at the boundary, loopback traffic, the non-blocking mode and the errors callers
// rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "platform/winsock.h"

namespace {

class WinsockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override {
    for (SOCKET s : opened) closesocket(s);
    WSACleanup();
  }

  SOCKET Track(SOCKET s) {
    if (s != INVALID_SOCKET) opened.push_back(s);
    return s;
  }

  // A socket bound to 127.0.0.1 on a free port; listening when asked.
  SOCKET Bound(bool listening, std::uint16_t* port) {
    SOCKET s = Track(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    EXPECT_NE(s, INVALID_SOCKET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (listening) {
      EXPECT_EQ(listen(s, SOMAXCONN), 0);
    }
    int length = sizeof address;
    EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&address), &length), 0);
    EXPECT_EQ(address.sin_family, AF_INET);
    *port = ntohs(address.sin_port);
    return s;
  }

  // A connected pair over loopback: client and the accepted server side.
  void Pair(SOCKET* client, SOCKET* server) {
    std::uint16_t port = 0;
    SOCKET listener = Bound(true, &port);
    *client = Track(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ASSERT_EQ(inet_pton(AF_INET, "127.0.0.1", &address.sin_addr), 1);
    ASSERT_EQ(connect(*client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    sockaddr_in peer{};
    int length = sizeof peer;
    *server = Track(accept(listener, reinterpret_cast<sockaddr*>(&peer), &length));
    ASSERT_NE(*server, INVALID_SOCKET);
    EXPECT_EQ(peer.sin_family, AF_INET);
  }

  std::vector<SOCKET> opened;
};

TEST(WinsockStartupTest, CallsBeforeStartupAreRefused) {
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  addrinfo* list = nullptr;
  EXPECT_EQ(getaddrinfo("127.0.0.1", "80", nullptr, &list), WSANOTINITIALISED);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);

  WSADATA data;
  EXPECT_EQ(WSAStartup(MAKEWORD(0, 2), &data), WSAVERNOTSUPPORTED);
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
  EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  EXPECT_NE(s, INVALID_SOCKET);
  closesocket(s);
  EXPECT_EQ(WSACleanup(), 0);
}

TEST_F(WinsockTest, StartupLeavesSigpipeIgnored) {
  // A write to a connection whose peer has gone must fail, not end the process; TLS writes bypass send().
  auto previous = std::signal(SIGPIPE, SIG_DFL);
  EXPECT_EQ(previous, SIG_IGN);
  std::signal(SIGPIPE, previous);
}

TEST_F(WinsockTest, ResolutionGivesWindowsFamiliesAndLayouts) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* list = nullptr;
  ASSERT_EQ(getaddrinfo("::1", "12345", &hints, &list), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->ai_family, AF_INET6);
  EXPECT_EQ(AF_INET6, 23);
  EXPECT_EQ(list->ai_socktype, SOCK_STREAM);
  EXPECT_EQ(list->ai_addrlen, sizeof(sockaddr_in6));
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(list->ai_addr);
  EXPECT_EQ(v6->sin6_family, AF_INET6);
  EXPECT_EQ(ntohs(v6->sin6_port), 12345);
  EXPECT_EQ(v6->sin6_addr.s6_addr[15], 1);
  freeaddrinfo(list);

  ASSERT_EQ(getaddrinfo("127.0.0.1", "443", &hints, &list), 0);
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
  EXPECT_EQ(v4->sin_family, AF_INET);
  EXPECT_EQ(ntohs(v4->sin_port), 443);
  EXPECT_EQ(ntohl(v4->sin_addr.s_addr), INADDR_LOOPBACK);
  freeaddrinfo(list);

  EXPECT_EQ(getaddrinfo("not an address", "1", &hints, &list), WSAHOST_NOT_FOUND);
  EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
}

TEST_F(WinsockTest, LoopbackTrafficAndThePeersClose) {
  SOCKET client, server;
  Pair(&client, &server);
  EXPECT_EQ(send(client, "hello", 5, 0), 5);
  char buffer[16] = {};
  EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), 5);
  EXPECT_STREQ(buffer, "hello");
  EXPECT_EQ(shutdown(client, SD_BOTH), 0);
  EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), 0);
}

TEST_F(WinsockTest, NonBlockingSocketsReportWouldBlock) {
  SOCKET client, server;
  Pair(&client, &server);
  u_long on = 1;
  ASSERT_EQ(ioctlsocket(client, FIONBIO, &on), 0);
  char buffer[4];
  EXPECT_EQ(recv(client, buffer, sizeof buffer, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

  EXPECT_EQ(send(server, "abc", 3, 0), 3);
  WSAPOLLFD entry{client, POLLRDNORM, 0};
  EXPECT_EQ(WSAPoll(&entry, 1, 5000), 1);
  EXPECT_TRUE(entry.revents & POLLRDNORM);
  u_long ready = 0;
  EXPECT_EQ(ioctlsocket(client, FIONREAD, &ready), 0);
  EXPECT_EQ(ready, 3u);
  EXPECT_EQ(recv(client, buffer, sizeof buffer, 0), 3);

  u_long off = 0;
  ASSERT_EQ(ioctlsocket(client, FIONBIO, &off), 0);
  DWORD timeout = 50;
  ASSERT_EQ(setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout), 0);
  EXPECT_EQ(recv(client, buffer, sizeof buffer, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
}

TEST_F(WinsockTest, ARefusedConnectionAndWritesToAGonePeerAreErrors) {
  std::uint16_t port = 0;
  Bound(false, &port);  // bound but not listening: connections are refused
  SOCKET s = Track(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);

  SOCKET client, server;
  Pair(&client, &server);
  closesocket(server);
  opened.erase(std::find(opened.begin(), opened.end(), server));
  // The first write may still be taken; the peer's reset fails the ones after it, without a signal.
  int result = 0;
  for (int i = 0; i < 100 && result != SOCKET_ERROR; ++i) result = send(client, "x", 1, 0);
  EXPECT_EQ(result, SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

TEST_F(WinsockTest, BadArgumentsAreErrorsNotCrashes) {
  EXPECT_EQ(send(INVALID_SOCKET, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(socket(99, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
  SOCKET s = Track(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  EXPECT_EQ(connect(s, nullptr, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  sockaddr_in6 shortAddress{};
  shortAddress.sin6_family = AF_INET6;
  EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&shortAddress), 16), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  u_long value = 0;
  EXPECT_EQ(ioctlsocket(s, 0x1234, &value), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  int option = 1;
  EXPECT_EQ(setsockopt(s, SOL_SOCKET, 0x7777, reinterpret_cast<const char*>(&option), sizeof option), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
}

}  // namespace
