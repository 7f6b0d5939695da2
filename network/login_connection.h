// Opening the login-server connection: name resolution with IPv4 addresses first, the connection over the
// addresses in that order, and the TLS handshake.
#pragma once

#include <string>

#include "foundation/ca_bundle.h"
#include "foundation/shared_pointer.h"
#include "network/ssl_connection.h"
#include "platform/winsock/types.h"

// The certificate bundle every TLS connection of the launcher trusts (written at start-up beside the program).
inline constexpr const char* LoginServerCAFile = CaBundleFile;

// Relinks the list so that every IPv4 entry comes first, then every other entry, each group in its old order;
// returns the new head. freeaddrinfo on the new head frees every node.
ADDRINFOA* PutIPv4First(ADDRINFOA* list);

// getaddrinfo(name, service) with family unspecified, SOCK_STREAM, IPPROTO_TCP and no flags, IPv4 first. Null on
// failure. Free the list with freeaddrinfo.
ADDRINFOA* ResolveServer(const std::string& name, const std::string& service);

// Resolves, connects to the first address that accepts and runs the TLS handshake against caFile, with hostName
// for server name indication and the certificate check. Empty when the name does not resolve; otherwise the
// connection in the state its set-up left (ConnectionState::Open when it is usable).
SharedPointer<SSLConnection> OpenSSLConnection(const std::string& hostName, const std::string& service,
                                               const std::string& caFile);

// The same for the login host of the host settings, trusting LoginServerCAFile. The caller holds
// LoginServerMutex while it opens the shared connection.
SharedPointer<SSLConnection> OpenLoginServerConnection();
