/*
 * Translates WinSock-style requests into POSIX socket calls: each public function maps the
 * caller's Windows constants, flags, option names and address layouts to POSIX ones, makes the
 * system call, and on failure stores a WinSock error code through its error pointer and returns -1
 * or null, while Resolve returns its code directly. Addresses cross in both directions through
 * ToPosixAddress and ToWindowsAddress, which copy the bytes and rewrite only the leading family
 * value. errno and resolver codes are turned into WinSock codes by WsaFromErrno and WsaFromEai.
 * Calls interrupted by signals are retried, and an interrupted blocking connect is awaited with
 * poll.
 */
#include "platform/winsock/native.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::winsock::native {
namespace {

// Windows values (platform/winsock.h), which this file may not include.
namespace win {
// Every translation below compares the caller's values against these constants directly, so each
// must equal its Windows counterpart.
constexpr int afUnspec = 0, afInet = 2, afInet6 = 23;
constexpr int sockStream = 1, sockDgram = 2;
constexpr int solSocket = 0xffff, ipprotoTcp = 6, ipprotoIpv6 = 41;
constexpr int soReuseAddr = 0x0004, soKeepAlive = 0x0008, soLinger = 0x0080, soSndBuf = 0x1001, soRcvBuf = 0x1002,
              soSndTimeo = 0x1005, soRcvTimeo = 0x1006, soError = 0x1007;
constexpr int tcpNoDelay = 0x0001, ipv6V6Only = 27;
constexpr int msgOob = 0x1, msgPeek = 0x2, msgWaitAll = 0x8;
constexpr int aiPassive = 0x1, aiCanonName = 0x2, aiNumericHost = 0x4, aiNumericServ = 0x8, aiAddrConfig = 0x400,
              aiV4Mapped = 0x800;
constexpr short pollRdNorm = 0x0100, pollRdBand = 0x0200, pollPri = 0x0400, pollWrNorm = 0x0010,
                pollWrBand = 0x0020, pollErr = 0x0001, pollHup = 0x0002, pollNval = 0x0004;
constexpr int notEnoughMemory = 8, eintr = 10004, eacces = 10013, efault = 10014, einval = 10022,
              emfile = 10024, ewouldblock = 10035, ealready = 10037, enotsock = 10038,
              edestaddrreq = 10039, emsgsize = 10040, eprototype = 10041, enoprotoopt = 10042,
              eprotonosupport = 10043, esocktnosupport = 10044, eopnotsupp = 10045, epfnosupport = 10046,
              eafnosupport = 10047, eaddrinuse = 10048, eaddrnotavail = 10049, enetdown = 10050,
              enetunreach = 10051, enetreset = 10052, econnaborted = 10053, econnreset = 10054, enobufs = 10055,
              eisconn = 10056, enotconn = 10057, eshutdown = 10058, etimedout = 10060, econnrefused = 10061,
              ehostdown = 10064, ehostunreach = 10065, typeNotFound = 10109, hostNotFound = 11001,
              tryAgain = 11002, noRecovery = 11003;
}  // namespace win

// Maps a POSIX errno value, also used for SO_ERROR values and EAI_SYSTEM, to the WinSock code; any
// value not listed becomes WSAEINVAL. EBADF becomes WSAENOTSOCK because a handle that is not an
// open descriptor is not a socket to the caller.
int WsaFromErrno(int error) {
  switch (error) {
    case EINTR: return win::eintr;
    case EBADF: return win::enotsock;
    case EACCES:
    case EPERM: return win::eacces;
    case EFAULT: return win::efault;
    case EINVAL: return win::einval;
    case EMFILE:
    case ENFILE: return win::emfile;
    case EAGAIN: return win::ewouldblock;
    case EINPROGRESS: return win::ewouldblock;  // a non-blocking connect under way, as Windows reports it
    case EALREADY: return win::ealready;
    case ENOTSOCK: return win::enotsock;
    case EDESTADDRREQ: return win::edestaddrreq;
    case EMSGSIZE: return win::emsgsize;
    case EPROTOTYPE: return win::eprototype;
    case ENOPROTOOPT: return win::enoprotoopt;
    case EPROTONOSUPPORT: return win::eprotonosupport;
    case ESOCKTNOSUPPORT: return win::esocktnosupport;
    case EOPNOTSUPP: return win::eopnotsupp;
    case EPFNOSUPPORT: return win::epfnosupport;
    case EAFNOSUPPORT: return win::eafnosupport;
    case EADDRINUSE: return win::eaddrinuse;
    case EADDRNOTAVAIL: return win::eaddrnotavail;
    case ENETDOWN: return win::enetdown;
    case ENETUNREACH: return win::enetunreach;
    case ENETRESET: return win::enetreset;
    case ECONNABORTED: return win::econnaborted;
    case ECONNRESET: return win::econnreset;
    case EPIPE: return win::econnreset;  // writing after the peer went; our own shutdown gives ESHUTDOWN first
    case ESHUTDOWN: return win::eshutdown;
    case ENOBUFS:
    case ENOMEM: return win::enobufs;
    case EISCONN: return win::eisconn;
    case ENOTCONN: return win::enotconn;
    case ETIMEDOUT: return win::etimedout;
    case ECONNREFUSED: return win::econnrefused;
    case EHOSTDOWN: return win::ehostdown;
    case EHOSTUNREACH: return win::ehostunreach;
    default: return win::einval;
  }
}

// Returns -1 so callers can write return Fail(...); with the comma operator it also serves
// functions returning bool or a pointer.
int Fail(int* error, int code) {
  *error = code;
  return -1;
}
// Reads errno when called, so it must run right after the failing system call, before anything
// else can change errno.
int FailErrno(int* error) { return Fail(error, WsaFromErrno(errno)); }

bool IsBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  // If fcntl fails the socket counts as non-blocking, so neither the timeout mapping nor the
  // connect wait below is used.
  return flags >= 0 && (flags & O_NONBLOCK) == 0;
}

// EAGAIN on a blocking socket means its SO_RCVTIMEO or SO_SNDTIMEO ran out.
int FailTransfer(int fd, int* error) {
  // errno is saved first because IsBlocking's fcntl may overwrite it.
  int saved = errno;
  // For example, a blocking socket with a 500 ms receive timeout whose recv gets EAGAIN after 500
  // ms reports WSAETIMEDOUT, while a non-blocking socket with no data reports WSAEWOULDBLOCK.
  if ((saved == EAGAIN || saved == EWOULDBLOCK) && IsBlocking(fd)) return Fail(error, win::etimedout);
  return Fail(error, WsaFromErrno(saved));
}

// AF_UNSPEC is allowed here for resolver hints; Socket rejects it itself. Any unknown family gives
// -1.
int PosixFamily(int family) {
  switch (family) {
    case win::afUnspec: return AF_UNSPEC;
    case win::afInet: return AF_INET;
    case win::afInet6: return AF_INET6;
    default: return -1;
  }
}

// Only IPv4 and IPv6 have Windows values; callers skip or reject everything else on the -1.
int WindowsFamily(int family) {
  switch (family) {
    case AF_INET: return win::afInet;
    case AF_INET6: return win::afInet6;
    default: return -1;
  }
}

int PosixType(int type) {
  switch (type) {
    // Type 0 means any type in resolver hints; Socket rejects it along with unknown types.
    case 0: return 0;
    case win::sockStream: return SOCK_STREAM;
    case win::sockDgram: return SOCK_DGRAM;
    default: return -1;
  }
}

int WindowsType(int type) {
  switch (type) {
    case SOCK_STREAM: return win::sockStream;
    case SOCK_DGRAM: return win::sockDgram;
    default: return 0;
  }
}

// A Windows-layout address as a POSIX one; false (WSAEFAULT or WSAEAFNOSUPPORT) when it is too short or of
// another family.
bool ToPosixAddress(const void* address, int length, sockaddr_storage* out, socklen_t* outLength, int* error) {
  // Fewer than two bytes cannot even hold the family field.
  if (address == nullptr || length < 2) return Fail(error, win::efault), false;
  std::uint16_t family = 0;
  // memcpy reads the family without assuming the caller's buffer is aligned.
  std::memcpy(&family, address, sizeof family);
  std::size_t need = 0;
  int posixFamily = PosixFamily(family);
  if (posixFamily == AF_INET) need = sizeof(sockaddr_in);
  else if (posixFamily == AF_INET6) need = sizeof(sockaddr_in6);
  else return Fail(error, win::eafnosupport), false;
  // For example, an IPv6 address passed with length 16 is refused, since sockaddr_in6 needs 28
  // bytes; any bytes beyond the needed size are ignored.
  if (static_cast<std::size_t>(length) < need) return Fail(error, win::efault), false;
  std::memset(out, 0, sizeof *out);
  std::memcpy(out, address, need);
  // The family is overwritten because the Windows AF_INET6 value differs from the POSIX one.
  out->ss_family = static_cast<sa_family_t>(posixFamily);
  *outLength = static_cast<socklen_t>(need);
  return true;
}

// Copies a POSIX address into a Windows-layout buffer of *length bytes; *length becomes the full size (the copy
// is cut to the buffer, as getsockname does).
void ToWindowsAddress(const sockaddr_storage& address, socklen_t addressLength, void* out, int* length) {
  // The rewrite happens on a copy, so the source address is left unchanged.
  sockaddr_storage copy = address;
  std::uint16_t family = static_cast<std::uint16_t>(WindowsFamily(address.ss_family));
  std::size_t size = addressLength;
  std::memcpy(&copy, &family, sizeof family);
  if (out != nullptr && length != nullptr && *length > 0)
    std::memcpy(out, &copy, std::min<std::size_t>(size, static_cast<std::size_t>(*length)));
  if (length != nullptr) *length = static_cast<int>(size);
}

int PosixFlags(int flags) {
  // MSG_NOSIGNAL is always set so a send to a departed peer returns EPIPE, reported as
  // WSAECONNRESET, instead of raising SIGPIPE. Windows flags other than the three below are
  // dropped without error.
  int out = MSG_NOSIGNAL;
  if (flags & win::msgOob) out |= MSG_OOB;
  if (flags & win::msgPeek) out |= MSG_PEEK;
  if (flags & win::msgWaitAll) out |= MSG_WAITALL;
  return out;
}

// Only requestable events are mapped; unknown Windows bits are dropped.
short PosixPollEvents(short events) {
  short out = 0;
  if (events & win::pollRdNorm) out |= POLLIN;
  if (events & win::pollRdBand) out |= POLLRDBAND;
  if (events & win::pollPri) out |= POLLPRI;
  if (events & win::pollWrNorm) out |= POLLOUT;
  if (events & win::pollWrBand) out |= POLLWRBAND;
  return out;
}

// Error, hang-up and invalid-descriptor bits are only ever reported by poll, so they appear only
// in this direction.
short WindowsPollEvents(short events) {
  short out = 0;
  if (events & POLLIN) out |= win::pollRdNorm;
  if (events & POLLRDBAND) out |= win::pollRdBand;
  if (events & POLLPRI) out |= win::pollPri;
  if (events & POLLOUT) out |= win::pollWrNorm;
  if (events & POLLWRBAND) out |= win::pollWrBand;
  if (events & POLLERR) out |= win::pollErr;
  if (events & POLLHUP) out |= win::pollHup;
  if (events & POLLNVAL) out |= win::pollNval;
  return out;
}

int WsaFromEai(int code) {
  switch (code) {
    case EAI_AGAIN: return win::tryAgain;
    case EAI_BADFLAGS: return win::einval;
    case EAI_FAIL: return win::noRecovery;
    case EAI_FAMILY: return win::eafnosupport;
    case EAI_MEMORY: return win::notEnoughMemory;
    case EAI_NONAME:
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return win::hostNotFound;
    case EAI_SERVICE: return win::typeNotFound;
    case EAI_SOCKTYPE: return win::esocktnosupport;
    // getaddrinfo sets errno for EAI_SYSTEM, so the errno mapping applies; any unlisted code
    // becomes WSANO_RECOVERY's value.
    case EAI_SYSTEM: return WsaFromErrno(errno);
    default: return win::noRecovery;
  }
}

// A blocking connect interrupted by a signal goes on in the background: wait for its outcome.
int FinishInterruptedConnect(int fd, int* error) {
  // Writability with no timeout marks the end of the connect attempt; poll is retried on EINTR,
  // and SO_ERROR then gives the outcome, e.g. ECONNREFUSED becomes WSAECONNREFUSED.
  pollfd entry{fd, POLLOUT, 0};
  while (poll(&entry, 1, -1) < 0) {
    if (errno != EINTR) return FailErrno(error);
  }
  int result = 0;
  socklen_t length = sizeof result;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) != 0) return FailErrno(error);
  if (result != 0) return Fail(error, WsaFromErrno(result));
  return 0;
}

}  // namespace

int Socket(int family, int type, int protocol, int* error) {
  int posixFamily = PosixFamily(family);
  if (posixFamily < 0 || posixFamily == AF_UNSPEC) return Fail(error, win::eafnosupport);
  int posixType = PosixType(type);
  if (posixType <= 0) return Fail(error, win::esocktnosupport);
  // SOCK_CLOEXEC keeps the descriptor from being inherited across exec. The protocol is passed
  // through unmapped.
  int fd = ::socket(posixFamily, posixType | SOCK_CLOEXEC, protocol);
  if (fd < 0) return FailErrno(error);
  return fd;
}

int Connect(int fd, const void* address, int length, int* error) {
  sockaddr_storage posix;
  socklen_t posixLength = 0;
  if (!ToPosixAddress(address, length, &posix, &posixLength, error)) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&posix), posixLength) == 0) return 0;
  // Only a blocking socket is awaited; on a non-blocking one EINTR is reported as WSAEINTR and
  // EINPROGRESS as WSAEWOULDBLOCK.
  if (errno == EINTR && IsBlocking(fd)) return FinishInterruptedConnect(fd, error);
  return FailErrno(error);
}

int Bind(int fd, const void* address, int length, int* error) {
  sockaddr_storage posix;
  socklen_t posixLength = 0;
  if (!ToPosixAddress(address, length, &posix, &posixLength, error)) return -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&posix), posixLength) != 0) return FailErrno(error);
  return 0;
}

int Listen(int fd, int backlog, int* error) {
  // A negative backlog becomes SOMAXCONN and larger ones are capped at it; for example -1 gives
  // SOMAXCONN and 5 stays 5.
  if (::listen(fd, backlog < 0 ? SOMAXCONN : std::min(backlog, SOMAXCONN)) != 0) return FailErrno(error);
  return 0;
}

int Accept(int fd, void* address, int* length, int* error) {
  // 16 bytes is the size of an IPv4 address, the smallest the peer could need; a null address with
  // any length just discards the peer.
  if (address != nullptr && (length == nullptr || *length < 16)) return Fail(error, win::efault);
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  int client;
  do {
    // accept4 is retried on EINTR and gives the new descriptor SOCK_CLOEXEC atomically.
    client = ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
  } while (client < 0 && errno == EINTR);
  if (client < 0) return FailErrno(error);
  if (address != nullptr) ToWindowsAddress(peer, peerLength, address, length);
  return client;
}

int SocketName(int fd, bool peer, void* address, int* length, int* error) {
  if (address == nullptr || length == nullptr || *length < 16) return Fail(error, win::efault);
  sockaddr_storage name{};
  socklen_t nameLength = sizeof name;
  int result = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&name), &nameLength)
                    : ::getsockname(fd, reinterpret_cast<sockaddr*>(&name), &nameLength);
  if (result != 0) return FailErrno(error);
  // Families without a Windows value are refused before ToWindowsAddress rewrites the family
  // field.
  if (WindowsFamily(name.ss_family) < 0) return Fail(error, win::eafnosupport);
  ToWindowsAddress(name, nameLength, address, length);
  return 0;
}

int SetNonBlocking(int fd, bool nonBlocking, int* error) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return FailErrno(error);
  // Read-modify-write keeps every other file status flag as it was.
  flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (fcntl(fd, F_SETFL, flags) != 0) return FailErrno(error);
  return 0;
}

int BytesReadable(int fd, std::uint32_t* count, int* error) {
  int value = 0;
  if (ioctl(fd, FIONREAD, &value) != 0) return FailErrno(error);
  *count = static_cast<std::uint32_t>(value < 0 ? 0 : value);
  return 0;
}

long Send(int fd, const void* data, std::size_t length, int flags, int* error) {
  ssize_t sent;
  do {
    // The result may be shorter than length; the caller must loop for the rest.
    sent = ::send(fd, data, length, PosixFlags(flags));
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return FailTransfer(fd, error);
  return static_cast<long>(sent);
}

long Receive(int fd, void* data, std::size_t length, int flags, int* error) {
  ssize_t received;
  do {
    // MSG_NOSIGNAL only matters for sending, so it is removed here.
    received = ::recv(fd, data, length, PosixFlags(flags) & ~MSG_NOSIGNAL);
  } while (received < 0 && errno == EINTR);
  if (received < 0) return FailTransfer(fd, error);
  return static_cast<long>(received);
}

int Shutdown(int fd, int how, int* error) {
  // The Windows values 0, 1 and 2 stand for receive, send and both; anything else is WSAEINVAL.
  int posixHow = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : how == 2 ? SHUT_RDWR : -1;
  if (posixHow < 0) return Fail(error, win::einval);
  if (::shutdown(fd, posixHow) != 0) return FailErrno(error);
  return 0;
}

int Close(int fd, int* error) {
  // The descriptor is gone whatever close reports (Linux never leaves it open after EINTR).
  if (::close(fd) != 0 && errno != EINTR) return FailErrno(error);
  return 0;
}

namespace {

bool ReadIntOption(const void* value, int length, int* out) {
  if (value == nullptr || length < 1) return false;
  // Four or more bytes read the first int; one to three bytes read only the first byte, so a
  // one-byte value of 1 gives 1.
  if (length >= static_cast<int>(sizeof(int))) {
    std::memcpy(out, value, sizeof(int));
  } else {
    *out = *static_cast<const unsigned char*>(value);  // Windows accepts a one-byte BOOL for some options
  }
  return true;
}

}  // namespace

// Only the options handled below are translated; every other level and name fails with
// WSAENOPROTOOPT.
int SetOption(int fd, int level, int name, const void* value, int length, int* error) {
  int number = 0;
  if (level == win::solSocket) {
    switch (name) {
      case win::soReuseAddr:
      case win::soKeepAlive:
      case win::soSndBuf:
      case win::soRcvBuf: {
        if (!ReadIntOption(value, length, &number)) return Fail(error, win::efault);
        int posixName = name == win::soReuseAddr   ? SO_REUSEADDR
                        : name == win::soKeepAlive ? SO_KEEPALIVE
                        : name == win::soSndBuf    ? SO_SNDBUF
                                                   : SO_RCVBUF;
        if (::setsockopt(fd, SOL_SOCKET, posixName, &number, sizeof number) != 0) return FailErrno(error);
        return 0;
      }
      case win::soSndTimeo:
      case win::soRcvTimeo: {
        // Windows gives these timeouts as 32-bit milliseconds; for example 2500 becomes 2 seconds
        // and 500000 microseconds, and 0 means no timeout on both sides.
        std::uint32_t ms = 0;
        if (value == nullptr || length < static_cast<int>(sizeof ms)) return Fail(error, win::efault);
        std::memcpy(&ms, value, sizeof ms);
        timeval time{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
        int posixName = name == win::soSndTimeo ? SO_SNDTIMEO : SO_RCVTIMEO;
        if (::setsockopt(fd, SOL_SOCKET, posixName, &time, sizeof time) != 0) return FailErrno(error);
        return 0;
      }
      case win::soLinger: {
        // The Windows linger value is two 16-bit fields, on/off then seconds; for example {1, 5}
        // becomes l_onoff 1 and l_linger 5.
        std::uint16_t fields[2] = {0, 0};
        if (value == nullptr || length < static_cast<int>(sizeof fields)) return Fail(error, win::efault);
        std::memcpy(fields, value, sizeof fields);
        ::linger posix{fields[0] != 0 ? 1 : 0, fields[1]};
        if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &posix, sizeof posix) != 0) return FailErrno(error);
        return 0;
      }
      default: return Fail(error, win::enoprotoopt);
    }
  }
  if ((level == win::ipprotoTcp && name == win::tcpNoDelay) || (level == win::ipprotoIpv6 && name == win::ipv6V6Only)) {
    if (!ReadIntOption(value, length, &number)) return Fail(error, win::efault);
    // Any nonzero value is normalised to 1 before it is passed on.
    number = number != 0 ? 1 : 0;
    int result = level == win::ipprotoTcp ? ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &number, sizeof number)
                                          : ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &number, sizeof number);
    if (result != 0) return FailErrno(error);
    return 0;
  }
  return Fail(error, win::enoprotoopt);
}

int GetOption(int fd, int level, int name, void* value, int* length, int* error) {
  // Every readable option is returned as a 4-byte int, so the buffer must hold at least that;
  // linger, the timeouts and IPV6_V6ONLY cannot be read and give WSAENOPROTOOPT.
  if (value == nullptr || length == nullptr || *length < static_cast<int>(sizeof(int))) return Fail(error, win::efault);
  int number = 0;
  socklen_t numberLength = sizeof number;
  int result;
  if (level == win::solSocket && name == win::soError) {
    result = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &number, &numberLength);
    // Reading SO_ERROR also clears the pending error on the socket, and a nonzero errno value is
    // converted to its WinSock code.
    if (result == 0 && number != 0) number = WsaFromErrno(number);
  } else if (level == win::solSocket && (name == win::soReuseAddr || name == win::soKeepAlive ||
                                         name == win::soSndBuf || name == win::soRcvBuf)) {
    int posixName = name == win::soReuseAddr   ? SO_REUSEADDR
                    : name == win::soKeepAlive ? SO_KEEPALIVE
                    : name == win::soSndBuf    ? SO_SNDBUF
                                               : SO_RCVBUF;
    result = ::getsockopt(fd, SOL_SOCKET, posixName, &number, &numberLength);
  } else if (level == win::ipprotoTcp && name == win::tcpNoDelay) {
    result = ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &number, &numberLength);
  } else {
    return Fail(error, win::enoprotoopt);
  }
  if (result != 0) return FailErrno(error);
  std::memcpy(value, &number, sizeof number);
  *length = sizeof number;
  return 0;
}

int Poll(PollEntry* entries, std::size_t count, int timeoutMs, int* error) {
  std::vector<pollfd> fds(count);
  for (std::size_t i = 0; i < count; ++i) {
    fds[i].fd = entries[i].fd;
    fds[i].events = PosixPollEvents(entries[i].events);
    fds[i].revents = 0;
  }
  int result;
  do {
    // Any negative timeout becomes -1, an unbounded wait; for example -5 waits forever.
    result = ::poll(fds.data(), fds.size(), timeoutMs < 0 ? -1 : timeoutMs);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return FailErrno(error);
  for (std::size_t i = 0; i < count; ++i) entries[i].revents = WindowsPollEvents(fds[i].revents);
  return result;
}

int Resolve(const char* node, const char* service, const ResolveHints* hints, std::vector<ResolvedAddress>* out) {
  addrinfo posixHints{};
  if (hints != nullptr) {
    int family = PosixFamily(hints->family);
    // Unknown families or socket types in the hints fail before any lookup; hint flags not listed
    // below are dropped.
    if (family < 0) return win::eafnosupport;
    int type = PosixType(hints->socketType);
    if (type < 0) return win::esocktnosupport;
    posixHints.ai_family = family;
    posixHints.ai_socktype = type;
    posixHints.ai_protocol = hints->protocol;
    int flags = hints->flags;
    if (flags & win::aiPassive) posixHints.ai_flags |= AI_PASSIVE;
    if (flags & win::aiCanonName) posixHints.ai_flags |= AI_CANONNAME;
    if (flags & win::aiNumericHost) posixHints.ai_flags |= AI_NUMERICHOST;
    if (flags & win::aiNumericServ) posixHints.ai_flags |= AI_NUMERICSERV;
    if (flags & win::aiAddrConfig) posixHints.ai_flags |= AI_ADDRCONFIG;
    if (flags & win::aiV4Mapped) posixHints.ai_flags |= AI_V4MAPPED;
  }
  addrinfo* list = nullptr;
  int result = ::getaddrinfo(node, service, hints != nullptr ? &posixHints : nullptr, &list);
  if (result != 0) return WsaFromEai(result);
  for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    int family = WindowsFamily(entry->ai_family);
    // Entries of other families or without an address are skipped; if every entry is skipped, the
    // lookup reports host not found.
    if (family < 0 || entry->ai_addr == nullptr) continue;
    ResolvedAddress resolved;
    // Each result carries the caller's hint flags, not flags from the resolver entry.
    resolved.flags = hints != nullptr ? hints->flags : 0;
    resolved.family = family;
    resolved.socketType = WindowsType(entry->ai_socktype);
    resolved.protocol = entry->ai_protocol;
    sockaddr_storage storage{};
    // The copy is limited to the storage size, while the output buffer is sized from ai_addrlen.
    std::memcpy(&storage, entry->ai_addr, std::min<std::size_t>(entry->ai_addrlen, sizeof storage));
    int length = static_cast<int>(entry->ai_addrlen);
    resolved.address.resize(entry->ai_addrlen);
    ToWindowsAddress(storage, entry->ai_addrlen, resolved.address.data(), &length);
    if (entry->ai_canonname != nullptr) {
      resolved.hasCanonicalName = true;
      resolved.canonicalName = entry->ai_canonname;
    }
    out->push_back(std::move(resolved));
  }
  ::freeaddrinfo(list);
  if (out->empty()) return win::hostNotFound;
  return 0;
}

int AddressFromText(int family, const char* text, void* address, int* error) {
  int posixFamily = PosixFamily(family);
  if (posixFamily != AF_INET && posixFamily != AF_INET6) return Fail(error, win::eafnosupport);
  if (text == nullptr || address == nullptr) return Fail(error, win::efault);
  // Returns 1 for a parsed address and 0 for text that is not an address of the family; the family
  // was checked above, so inet_pton does not fail with -1 here.
  return ::inet_pton(posixFamily, text, address);
}

const char* TextFromAddress(int family, const void* address, char* buffer, std::size_t size, int* error) {
  int posixFamily = PosixFamily(family);
  if (posixFamily != AF_INET && posixFamily != AF_INET6) return Fail(error, win::eafnosupport), nullptr;
  if (address == nullptr || buffer == nullptr) return Fail(error, win::efault), nullptr;
  const char* result = ::inet_ntop(posixFamily, address, buffer, static_cast<socklen_t>(size));
  // A buffer too small for the text makes inet_ntop return null, reported here as WSAEINVAL.
  if (result == nullptr) Fail(error, win::einval);
  return result;
}

}  // namespace platform::winsock::native
