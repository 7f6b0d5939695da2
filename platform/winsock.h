// The socket half of the platform layer: the WinSock 2 subset the program calls, with the Win32 names, structures
// and numeric values, over POSIX sockets.
//
// A SOCKET is the descriptor itself; every socket is opened close-on-exec. Failures return SOCKET_ERROR (or
// INVALID_SOCKET) and set the thread's WSAGetLastError() to a WSA code mapped from errno (EWOULDBLOCK and
// EINPROGRESS give WSAEWOULDBLOCK; a time-out of SO_RCVTIMEO or SO_SNDTIMEO on a blocking socket gives
// WSAETIMEDOUT). Address families and option numbers are Windows' and are translated at the boundary
// (AF_INET6 is 23 here).
//
// socket() and getaddrinfo() fail with WSANOTINITIALISED until WSAStartup has been called (and again after the
// matching WSACleanup); the other calls work on sockets that exist. WSAStartup also makes SIGPIPE ignored
// (unless the program installed a handler of its own), and send() never raises it: a write to a socket whose peer
// has gone fails with an error instead of ending the process, as on Windows. TLS libraries that write to the
// descriptor themselves rely on the former.
//
// Structure tags are upper case (SOCKADDR, ADDRINFOA ...) with the usual lower-case names as aliases, so write
// `sockaddr*`, not `struct sockaddr*`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"
#include "platform/winsock/types.h"

#define INVALID_SOCKET (static_cast<SOCKET>(~static_cast<SOCKET>(0)))
#define SOCKET_ERROR (-1)

// The C library already has these names (its u_long is 64 bits, where Windows' is 32); the declarations match its
// own, and the structures below use the fixed-size ULONG and USHORT instead.
using u_char = unsigned char;
using u_short = unsigned short;
using u_int = unsigned int;
using u_long = unsigned long;
using USHORT = std::uint16_t;
using UCHAR = unsigned char;
using CHAR = char;
using INT = int;
using ADDRESS_FAMILY = USHORT;

#define MAKEWORD(low, high) \
  (static_cast<WORD>(static_cast<BYTE>(low) | static_cast<WORD>(static_cast<BYTE>(high)) << 8))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<WORD>(w) & 0xFF))
#define HIBYTE(w) (static_cast<BYTE>(static_cast<WORD>(w) >> 8))

// Error codes (WSAGetLastError, and the results of getaddrinfo).
#define WSA_NOT_ENOUGH_MEMORY 8
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSATYPE_NOT_FOUND 10109
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004

#define EAI_AGAIN WSATRY_AGAIN
#define EAI_BADFLAGS WSAEINVAL
#define EAI_FAIL WSANO_RECOVERY
#define EAI_FAMILY WSAEAFNOSUPPORT
#define EAI_MEMORY WSA_NOT_ENOUGH_MEMORY
#define EAI_NONAME WSAHOST_NOT_FOUND
#define EAI_SERVICE WSATYPE_NOT_FOUND
#define EAI_SOCKTYPE WSAESOCKTNOSUPPORT

// Start-up.
#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
};
using LPWSADATA = WSADATA*;

// 0, with *data filled (version 2.2 or the lower one asked for); WSAVERNOTSUPPORTED for a major version of 0,
// WSAEFAULT for a null data pointer. Each success needs its own WSACleanup.
int WSAStartup(WORD versionRequested, LPWSADATA data);
// SOCKET_ERROR with WSANOTINITIALISED when there is no WSAStartup left to end.
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

// Address families, socket types, protocols.
#define AF_UNSPEC 0
#define AF_INET 2
#define AF_INET6 23
#define PF_UNSPEC AF_UNSPEC
#define PF_INET AF_INET
#define PF_INET6 AF_INET6
#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define IPPROTO_IP 0
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17
#define IPPROTO_IPV6 41

// Addresses (network byte order in the fields, as everywhere).
struct IN_ADDR {
  union {
    struct {
      UCHAR s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
    struct {
      USHORT s_w1, s_w2;
    } S_un_w;
    ULONG S_addr;
  } S_un;
};
#define s_addr S_un.S_addr
using in_addr = IN_ADDR;

struct IN6_ADDR {
  union {
    UCHAR Byte[16];
    USHORT Word[8];
  } u;
};
#define s6_addr u.Byte
using in6_addr = IN6_ADDR;

#define INADDR_ANY 0x00000000u
#define INADDR_LOOPBACK 0x7f000001u
#define INADDR_NONE 0xffffffffu

struct SOCKADDR {
  ADDRESS_FAMILY sa_family;
  CHAR sa_data[14];
};
using sockaddr = SOCKADDR;

struct SOCKADDR_IN {
  ADDRESS_FAMILY sin_family;
  USHORT sin_port;
  IN_ADDR sin_addr;
  CHAR sin_zero[8];
};
using sockaddr_in = SOCKADDR_IN;

struct SOCKADDR_IN6 {
  ADDRESS_FAMILY sin6_family;
  USHORT sin6_port;
  ULONG sin6_flowinfo;
  IN6_ADDR sin6_addr;
  ULONG sin6_scope_id;
};
using sockaddr_in6 = SOCKADDR_IN6;

struct SOCKADDR_STORAGE {
  ADDRESS_FAMILY ss_family;
  CHAR __ss_pad1[6];
  std::int64_t __ss_align;
  CHAR __ss_pad2[112];
};
using sockaddr_storage = SOCKADDR_STORAGE;

static_assert(sizeof(SOCKADDR) == 16 && sizeof(SOCKADDR_IN) == 16 && sizeof(SOCKADDR_IN6) == 28 &&
              sizeof(SOCKADDR_STORAGE) == 128);

// Name resolution. The list is allocated by getaddrinfo, one node at a time, and freeaddrinfo frees every node
// reachable through ai_next from the one it is given, so a caller may relink the nodes of a list before freeing it.
#define AI_PASSIVE 0x00000001
#define AI_CANONNAME 0x00000002
#define AI_NUMERICHOST 0x00000004
#define AI_NUMERICSERV 0x00000008
#define AI_ADDRCONFIG 0x00000400
#define AI_V4MAPPED 0x00000800

struct ADDRINFOA {
  int ai_flags;
  int ai_family;
  int ai_socktype;
  int ai_protocol;
  std::size_t ai_addrlen;
  char* ai_canonname;
  SOCKADDR* ai_addr;
  ADDRINFOA* ai_next;
};
using addrinfo = ADDRINFOA;
using PADDRINFOA = ADDRINFOA*;

// 0 and the list in *result (IPv4 and IPv6 entries only, in the resolver's order); otherwise an EAI_ code, which is
// also the last error.
INT getaddrinfo(const char* nodeName, const char* serviceName, const ADDRINFOA* hints, PADDRINFOA* result);
void freeaddrinfo(PADDRINFOA list);

// Sockets.
SOCKET socket(int af, int type, int protocol);
int connect(SOCKET s, const SOCKADDR* name, int nameLength);
int bind(SOCKET s, const SOCKADDR* name, int nameLength);
#define SOMAXCONN 0x7fffffff
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, SOCKADDR* address, int* addressLength);
int getsockname(SOCKET s, SOCKADDR* name, int* nameLength);
int getpeername(SOCKET s, SOCKADDR* name, int* nameLength);

#define FIONBIO (static_cast<LONG>(0x8004667Eu))
#define FIONREAD (static_cast<LONG>(0x4004667Fu))
// FIONBIO: *argp non-zero makes the socket non-blocking, 0 blocking. FIONREAD: *argp = bytes ready to read.
int ioctlsocket(SOCKET s, LONG cmd, u_long* argp);

#define MSG_OOB 0x1
#define MSG_PEEK 0x2
#define MSG_WAITALL 0x8
// Bytes moved (recv: 0 when the peer has closed), or SOCKET_ERROR. A non-blocking socket with nothing to do gives
// WSAEWOULDBLOCK.
int send(SOCKET s, const char* buffer, int length, int flags);
int recv(SOCKET s, char* buffer, int length, int flags);

#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2
int shutdown(SOCKET s, int how);
int closesocket(SOCKET s);

// Options: SOL_SOCKET with SO_REUSEADDR, SO_KEEPALIVE, SO_SNDBUF, SO_RCVBUF (int or BOOL), SO_SNDTIMEO, SO_RCVTIMEO
// (DWORD milliseconds, 0 = none), SO_LINGER (LINGER), SO_ERROR (get only: a WSA code); IPPROTO_TCP with
// TCP_NODELAY; IPPROTO_IPV6 with IPV6_V6ONLY. Anything else fails with WSAENOPROTOOPT.
#define SOL_SOCKET 0xffff
#define SO_REUSEADDR 0x0004
#define SO_KEEPALIVE 0x0008
#define SO_LINGER 0x0080
#define SO_SNDBUF 0x1001
#define SO_RCVBUF 0x1002
#define SO_SNDTIMEO 0x1005
#define SO_RCVTIMEO 0x1006
#define SO_ERROR 0x1007
#define TCP_NODELAY 0x0001
#define IPV6_V6ONLY 27
struct LINGER {
  USHORT l_onoff;
  USHORT l_linger;
};
using linger = LINGER;
int setsockopt(SOCKET s, int level, int optionName, const char* optionValue, int optionLength);
int getsockopt(SOCKET s, int level, int optionName, char* optionValue, int* optionLength);

// Readiness.
#define POLLRDNORM 0x0100
#define POLLRDBAND 0x0200
#define POLLIN (POLLRDNORM | POLLRDBAND)
#define POLLPRI 0x0400
#define POLLWRNORM 0x0010
#define POLLOUT (POLLWRNORM)
#define POLLWRBAND 0x0020
#define POLLERR 0x0001
#define POLLHUP 0x0002
#define POLLNVAL 0x0004
struct WSAPOLLFD {
  SOCKET fd;
  short events;
  short revents;
};
using LPWSAPOLLFD = WSAPOLLFD*;
// The number of entries with events, 0 on time-out (timeout in ms; negative waits for ever), or SOCKET_ERROR.
// An entry with INVALID_SOCKET is ignored, as on Windows where a negative descriptor is.
int WSAPoll(LPWSAPOLLFD fds, ULONG count, INT timeout);

// Byte order.
inline USHORT htons(USHORT value) { return static_cast<USHORT>(value << 8 | value >> 8); }
inline USHORT ntohs(USHORT value) { return htons(value); }
inline ULONG htonl(ULONG value) {
  return (value & 0xFFu) << 24 | (value & 0xFF00u) << 8 | (value >> 8 & 0xFF00u) | value >> 24;
}
inline ULONG ntohl(ULONG value) { return htonl(value); }

// Text forms of addresses: 1 on success, 0 for text that is no address of the family, -1 with WSAEAFNOSUPPORT for
// another family. inet_ntop returns buffer, or null (WSAEINVAL when the buffer is too small).
#define INET_ADDRSTRLEN 22
#define INET6_ADDRSTRLEN 65
INT inet_pton(INT family, const char* text, void* address);
const char* inet_ntop(INT family, const void* address, char* buffer, std::size_t size);
