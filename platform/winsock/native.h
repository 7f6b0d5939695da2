// The POSIX side of the socket layer, kept apart from platform/winsock.h: the two declare functions and
// structures of the same names, so no source file may see both. Arguments and results carry Windows values
// (address families, option numbers, poll bits, WSA error codes); addresses are passed as bytes in the Windows
// layout, which matches the POSIX one except for the family number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::winsock::native {

// Each call returns -1 and sets *error to a WSA code on failure.
int Socket(int family, int type, int protocol, int* error);
int Connect(int fd, const void* address, int length, int* error);
int Bind(int fd, const void* address, int length, int* error);
int Listen(int fd, int backlog, int* error);
int Accept(int fd, void* address, int* length, int* error);
// peer: getpeername instead of getsockname.
int SocketName(int fd, bool peer, void* address, int* length, int* error);
int SetNonBlocking(int fd, bool nonBlocking, int* error);
int BytesReadable(int fd, std::uint32_t* count, int* error);
long Send(int fd, const void* data, std::size_t length, int flags, int* error);
long Receive(int fd, void* data, std::size_t length, int flags, int* error);
int Shutdown(int fd, int how, int* error);
int Close(int fd, int* error);
int SetOption(int fd, int level, int name, const void* value, int length, int* error);
int GetOption(int fd, int level, int name, void* value, int* length, int* error);

struct PollEntry {
  int fd;  // negative: ignored
  short events;
  short revents;
};
int Poll(PollEntry* entries, std::size_t count, int timeoutMs, int* error);

struct ResolvedAddress {
  int flags = 0;
  int family = 0;  // Windows value
  int socketType = 0;
  int protocol = 0;
  std::vector<unsigned char> address;  // Windows layout
  bool hasCanonicalName = false;
  std::string canonicalName;
};
struct ResolveHints {
  int flags = 0;
  int family = 0;
  int socketType = 0;
  int protocol = 0;
};
// 0 and the addresses, or a WSA code (EAI_ values of winsock.h).
int Resolve(const char* node, const char* service, const ResolveHints* hints, std::vector<ResolvedAddress>* out);

// inet_pton / inet_ntop with Windows families.
int AddressFromText(int family, const char* text, void* address, int* error);
const char* TextFromAddress(int family, const void* address, char* buffer, std::size_t size, int* error);

}  // namespace platform::winsock::native
