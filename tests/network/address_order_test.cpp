// The order in which the login connection tries a host's addresses.
#include <gtest/gtest.h>

#include <vector>

#include "network/login_connection.h"
#include "platform/winsock.h"

namespace {

TEST(PutIPv4FirstTest, IPv4AddressesComeFirstInTheResolversOrder) {
  // IPv6 A, IPv4 B, IPv6 C, IPv4 D are tried as B, D, A, C.
  addrinfo a{}, b{}, c{}, d{};
  a.ai_family = AF_INET6;
  b.ai_family = AF_INET;
  c.ai_family = AF_INET6;
  d.ai_family = AF_INET;
  a.ai_next = &b;
  b.ai_next = &c;
  c.ai_next = &d;
  addrinfo* head = PutIPv4First(&a);
  std::vector<addrinfo*> order;
  for (addrinfo* entry = head; entry != nullptr; entry = entry->ai_next) order.push_back(entry);
  EXPECT_EQ(order, (std::vector<addrinfo*>{&b, &d, &a, &c}));
  EXPECT_EQ(PutIPv4First(nullptr), nullptr);

  // A relinked list from the resolver is still freed whole (the leak checker would say otherwise).
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  ASSERT_EQ(getaddrinfo("localhost", "1", &hints, &list), 0);
  freeaddrinfo(PutIPv4First(list));
  WSACleanup();
}

}  // namespace
