// The WinSock calls, over the POSIX side in native.cpp.
#include <atomic>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "platform/winsock.h"
#include "platform/kernel/signals.h"
#include "platform/winsock/native.h"

namespace native = platform::winsock::native;

namespace {

thread_local int lastError = 0;
std::atomic<int> startups{0};

int Fail(int error) {
  lastError = error;
  return SOCKET_ERROR;
}

// Sockets are descriptors; anything else (INVALID_SOCKET included) is not a socket.
bool ToDescriptor(SOCKET s, int* fd) {
  if (s > static_cast<SOCKET>(INT_MAX)) return false;
  *fd = static_cast<int>(s);
  return true;
}

// Runs a native call on the socket's descriptor and turns its failure into SOCKET_ERROR and the last error.
template <typename Call>
int OnSocket(SOCKET s, Call call) {
  int fd = -1;
  // A handle that is not a descriptor fails with WSAENOTSOCK before the native call runs, so the
  // lambda never sees an invalid fd.
  if (!ToDescriptor(s, &fd)) return Fail(WSAENOTSOCK);
  int error = 0;
  // Native calls return a long so byte counts from Send and Receive fit; a negative result means
  // the lambda filled error with a WinSock code.
  long result = call(fd, &error);
  if (result < 0) return Fail(error);
  return static_cast<int>(result);
}

// The acquire load pairs with the acq_rel updates in WSAStartup and WSACleanup. Only socket and
// getaddrinfo check it; the OnSocket calls and WSAPoll do not.
bool Initialised() { return startups.load(std::memory_order_acquire) > 0; }

}  // namespace

int WSAStartup(WORD versionRequested, LPWSADATA data) {
  if (data == nullptr) return WSAEFAULT;
  // Version negotiation uses the low byte as major: 2.3 or 3.0 becomes 2.2, 1.1 stays 1.1, and any
  // request with major 0 is refused.
  if (LOBYTE(versionRequested) == 0) return WSAVERNOTSUPPORTED;
  platform::kernel::IgnoreSigpipe();
  WORD version = versionRequested;
  if (LOBYTE(versionRequested) > 2 || (LOBYTE(versionRequested) == 2 && HIBYTE(versionRequested) > 2))
    version = MAKEWORD(2, 2);
  // Zeroing first leaves every field not set below at zero, including unused bytes of the two
  // strings.
  std::memset(data, 0, sizeof *data);
  data->wVersion = version;
  data->wHighVersion = MAKEWORD(2, 2);
  std::strcpy(data->szDescription, "WinSock 2.0");
  std::strcpy(data->szSystemStatus, "Running");
  // Failures above return their code directly and leave both the counter and the last error
  // untouched.
  startups.fetch_add(1, std::memory_order_acq_rel);
  return 0;
}

int WSACleanup() {
  int current = startups.load(std::memory_order_acquire);
  // Retry until the decrement wins or the count reaches zero; a failed compare_exchange_weak
  // reloads current, so concurrent cleanups never take the count below zero.
  while (current > 0) {
    if (startups.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel)) return 0;
  }
  return Fail(WSANOTINITIALISED);
}

int WSAGetLastError() { return lastError; }
void WSASetLastError(int error) { lastError = error; }

INT getaddrinfo(const char* nodeName, const char* serviceName, const ADDRINFOA* hints, PADDRINFOA* result) {
  // Unlike the socket calls, failures here return the WinSock code itself as well as storing it as
  // the last error.
  if (result == nullptr) return lastError = WSAEFAULT;
  *result = nullptr;
  if (!Initialised()) return lastError = WSANOTINITIALISED;
  if (nodeName == nullptr && serviceName == nullptr) return lastError = WSAHOST_NOT_FOUND;
  native::ResolveHints nativeHints;
  if (hints != nullptr) {
    nativeHints.flags = hints->ai_flags;
    nativeHints.family = hints->ai_family;
    nativeHints.socketType = hints->ai_socktype;
    nativeHints.protocol = hints->ai_protocol;
  }
  std::vector<native::ResolvedAddress> addresses;
  // Null hints stay null so the native lookup uses getaddrinfo's own defaults rather than zeroed
  // hints.
  int error = native::Resolve(nodeName, serviceName, hints != nullptr ? &nativeHints : nullptr, &addresses);
  if (error != 0) return lastError = error;

  ADDRINFOA* head = nullptr;
  // tail always points at the slot for the next node, so results are appended in resolver order
  // without walking the list.
  ADDRINFOA** tail = &head;
  try {
    for (const native::ResolvedAddress& address : addresses) {
      ADDRINFOA* node = new ADDRINFOA{};
      *tail = node;
      tail = &node->ai_next;
      node->ai_flags = address.flags;
      node->ai_family = address.family;
      node->ai_socktype = address.socketType;
      node->ai_protocol = address.protocol;
      // ai_addrlen is the size of the Windows-layout address bytes produced by the native side.
      node->ai_addrlen = address.address.size();
      auto* bytes = new unsigned char[address.address.size()];
      std::memcpy(bytes, address.address.data(), address.address.size());
      node->ai_addr = reinterpret_cast<SOCKADDR*>(bytes);
      if (address.hasCanonicalName) {
        node->ai_canonname = new char[address.canonicalName.size() + 1];
        std::memcpy(node->ai_canonname, address.canonicalName.c_str(), address.canonicalName.size() + 1);
      }
    }
  } catch (const std::bad_alloc&) {
    freeaddrinfo(head);
    return lastError = WSA_NOT_ENOUGH_MEMORY;
  }
  *result = head;
  return 0;
}

// Only lists built by getaddrinfo here may be passed: ai_addr was allocated as an unsigned char
// array and is released as one.
void freeaddrinfo(PADDRINFOA list) {
  while (list != nullptr) {
    ADDRINFOA* next = list->ai_next;
    delete[] reinterpret_cast<unsigned char*>(list->ai_addr);
    delete[] list->ai_canonname;
    delete list;
    list = next;
  }
}

SOCKET socket(int af, int type, int protocol) {
  if (!Initialised()) {
    lastError = WSANOTINITIALISED;
    return INVALID_SOCKET;
  }
  int error = 0;
  // The descriptor number itself becomes the SOCKET handle, which ToDescriptor reverses for every
  // later call.
  int fd = native::Socket(af, type, protocol, &error);
  if (fd < 0) {
    lastError = error;
    return INVALID_SOCKET;
  }
  return static_cast<SOCKET>(fd);
}

int connect(SOCKET s, const SOCKADDR* name, int nameLength) {
  return OnSocket(s, [&](int fd, int* error) { return native::Connect(fd, name, nameLength, error); });
}

int bind(SOCKET s, const SOCKADDR* name, int nameLength) {
  return OnSocket(s, [&](int fd, int* error) { return native::Bind(fd, name, nameLength, error); });
}

int listen(SOCKET s, int backlog) {
  return OnSocket(s, [&](int fd, int* error) { return native::Listen(fd, backlog, error); });
}

SOCKET accept(SOCKET s, SOCKADDR* address, int* addressLength) {
  int client = OnSocket(s, [&](int fd, int* error) { return native::Accept(fd, address, addressLength, error); });
  // OnSocket's failure result becomes INVALID_SOCKET; a new descriptor becomes the client's
  // handle.
  return client < 0 ? INVALID_SOCKET : static_cast<SOCKET>(client);
}

int getsockname(SOCKET s, SOCKADDR* name, int* nameLength) {
  return OnSocket(s, [&](int fd, int* error) { return native::SocketName(fd, false, name, nameLength, error); });
}

int getpeername(SOCKET s, SOCKADDR* name, int* nameLength) {
  return OnSocket(s, [&](int fd, int* error) { return native::SocketName(fd, true, name, nameLength, error); });
}

int ioctlsocket(SOCKET s, LONG cmd, u_long* argp) {
  // argp is checked before cmd, so a null argp gives WSAEFAULT even for an unsupported command;
  // FIONBIO and FIONREAD are the only commands accepted.
  if (argp == nullptr) return Fail(WSAEFAULT);
  if (cmd == FIONBIO)
    return OnSocket(s, [&](int fd, int* error) { return native::SetNonBlocking(fd, *argp != 0, error); });
  if (cmd == FIONREAD)
    return OnSocket(s, [&](int fd, int* error) {
      std::uint32_t count = 0;
      int result = native::BytesReadable(fd, &count, error);
      // argp is written only when the byte count was read, so a failure leaves the caller's value
      // as it was.
      if (result == 0) *argp = count;
      return result;
    });
  return Fail(WSAEINVAL);
}

int send(SOCKET s, const char* buffer, int length, int flags) {
  // A negative length is refused before it is cast to size_t, where it would become a huge size; a
  // null buffer is allowed only with zero length.
  if (length < 0 || (buffer == nullptr && length > 0)) return Fail(WSAEFAULT);
  return OnSocket(s, [&](int fd, int* error) {
    return native::Send(fd, buffer, static_cast<std::size_t>(length), flags, error);
  });
}

int recv(SOCKET s, char* buffer, int length, int flags) {
  if (length < 0 || (buffer == nullptr && length > 0)) return Fail(WSAEFAULT);
  return OnSocket(s, [&](int fd, int* error) {
    return native::Receive(fd, buffer, static_cast<std::size_t>(length), flags, error);
  });
}

int shutdown(SOCKET s, int how) {
  return OnSocket(s, [&](int fd, int* error) { return native::Shutdown(fd, how, error); });
}

int closesocket(SOCKET s) {
  // Once this succeeds the descriptor number can be handed out again by the next socket or accept,
  // so the old handle may then name a different socket.
  return OnSocket(s, [&](int fd, int* error) { return native::Close(fd, error); });
}

int setsockopt(SOCKET s, int level, int optionName, const char* optionValue, int optionLength) {
  return OnSocket(s, [&](int fd, int* error) {
    return native::SetOption(fd, level, optionName, optionValue, optionLength, error);
  });
}

int getsockopt(SOCKET s, int level, int optionName, char* optionValue, int* optionLength) {
  return OnSocket(s, [&](int fd, int* error) {
    return native::GetOption(fd, level, optionName, optionValue, optionLength, error);
  });
}

int WSAPoll(LPWSAPOLLFD fds, ULONG count, INT timeout) {
  if (fds == nullptr && count > 0) return Fail(WSAEFAULT);
  std::vector<native::PollEntry> entries(count);
  for (ULONG i = 0; i < count; ++i) {
    int fd = -1;
    // INVALID_SOCKET entries keep fd -1, which poll skips, so their revents come back as 0 instead
    // of the whole call failing.
    if (fds[i].fd != INVALID_SOCKET && !ToDescriptor(fds[i].fd, &fd)) return Fail(WSAENOTSOCK);
    entries[i] = {fd, fds[i].events, 0};
  }
  int error = 0;
  int result = native::Poll(entries.data(), entries.size(), timeout, &error);
  if (result < 0) return Fail(error);
  // revents are copied back only after a successful poll; the result is the number of entries with
  // any event reported.
  for (ULONG i = 0; i < count; ++i) fds[i].revents = entries[i].revents;
  return result;
}

INT inet_pton(INT family, const char* text, void* address) {
  int error = 0;
  int result = native::AddressFromText(family, text, address, &error);
  // A result of 0 means the text is not an address of that family; it is returned as is and the
  // last error is left unchanged.
  if (result < 0) return Fail(error);
  return result;
}

const char* inet_ntop(INT family, const void* address, char* buffer, std::size_t size) {
  int error = 0;
  const char* result = native::TextFromAddress(family, address, buffer, size, &error);
  if (result == nullptr) lastError = error;
  return result;
}
