/*
 * Resolves a server name, relinks the address list so IPv4 entries come first, and builds a TLS
 * connection over it. The list is freed as soon as the connection's constructor returns, before
 * the handshake runs.
 */
#include "network/login_connection.h"

#include "network/hosts.h"
#include "platform/winsock.h"

addrinfo* PutIPv4First(addrinfo* list) {
  addrinfo* v4Head = nullptr;
  addrinfo** v4Tail = &v4Head;
  addrinfo* otherHead = nullptr;
  addrinfo** otherTail = &otherHead;
  for (addrinfo* entry = list; entry != nullptr;) {
    addrinfo* next = entry->ai_next;
    entry->ai_next = nullptr;
    if (entry->ai_family == AF_INET) {
      *v4Tail = entry;
      v4Tail = &entry->ai_next;
    } else {
      *otherTail = entry;
      otherTail = &entry->ai_next;
    }
    entry = next;
  }
  *v4Tail = otherHead;
  return v4Head;
}

addrinfo* ResolveServer(const std::string& name, const std::string& service) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  if (getaddrinfo(name.c_str(), service.c_str(), &hints, &list) != 0) return nullptr;
  return PutIPv4First(list);
}

SharedPointer<SSLConnection> OpenSSLConnection(const std::string& hostName, const std::string& service,
                                               const std::string& caFile) {
  addrinfo* addresses = ResolveServer(hostName, service);
  if (addresses == nullptr) return SharedPointer<SSLConnection>();
  SharedPointer<SSLConnection> connection(new SSLConnection(addresses, hostName));
  freeaddrinfo(addresses);
  connection->Handshake(caFile);
  return connection;
}

SharedPointer<SSLConnection> OpenLoginServerConnection() {
  return OpenSSLConnection(LoginServerHostName(), LoginServerService(), LoginServerCAFile);
}
