// Sockets over the BSD socket API. Every errno and name-lookup failure is turned into its Windows
// Sockets number in MapErrno / MapLookupError, the one place where that translation happens.
#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "vor/platform/socket.h"
#include "vor/text/ip_address.h"

namespace vor::platform {

namespace {

// The last failure of this thread as a Windows Sockets number, read by LastSocketError; every
// failing call here sets it before returning -1 or kInvalidSocket, and a success leaves it as it
// was.
thread_local int tlsLastError = 0;

// Several errno values share one number (EACCES and EPERM both give 10013, EMFILE and ENFILE give
// 10024), so the translation cannot be reversed.
int MapErrno(int e) {
  switch (e) {
    case EINTR:
      return 10004;
    case EBADF:
      return 10009;
    case EACCES:
      return 10013;
    case EPERM:
      return 10013;
    case EFAULT:
      return 10014;
    case EINVAL:
      return 10022;
    case EMFILE:
      return 10024;
    case ENFILE:
      return 10024;
    case EAGAIN:
      return 10035;
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
      return 10035;
#endif
    case EINPROGRESS:
      return 10036;
    case EALREADY:
      return 10037;
    case ENOTSOCK:
      return 10038;
    case EDESTADDRREQ:
      return 10039;
    case EMSGSIZE:
      return 10040;
    case EPROTOTYPE:
      return 10041;
    case ENOPROTOOPT:
      return 10042;
    case EPROTONOSUPPORT:
      return 10043;
    case ESOCKTNOSUPPORT:
      return 10044;
    case EOPNOTSUPP:
      return 10045;
    case EPFNOSUPPORT:
      return 10046;
    case EAFNOSUPPORT:
      return 10047;
    case EADDRINUSE:
      return 10048;
    case EADDRNOTAVAIL:
      return 10049;
    case ENETDOWN:
      return 10050;
    case ENETUNREACH:
      return 10051;
    case ENETRESET:
      return 10052;
    case ECONNABORTED:
      return 10053;
    case ECONNRESET:
      return 10054;
    case EPIPE:
      return 10054;  // the peer is gone; Windows Sockets reports a reset here
    case ENOBUFS:
      return 10055;
    case ENOMEM:
      return 10055;
    case EISCONN:
      return 10056;
    case ENOTCONN:
      return 10057;
    case ESHUTDOWN:
      return 10058;
    case ETOOMANYREFS:
      return 10059;
    case ETIMEDOUT:
      return 10060;
    case ECONNREFUSED:
      return 10061;
    case ELOOP:
      return 10062;
    case ENAMETOOLONG:
      return 10063;
    case EHOSTDOWN:
      return 10064;
    case EHOSTUNREACH:
      return 10065;
    case ENOTEMPTY:
      return 10066;
    default:
      return e;  // no Windows Sockets counterpart: the number stands, without a text
  }
}

// EAI_SYSTEM carries its cause in errno, so that cause goes through MapErrno; every code not
// listed falls to 11001.
int MapLookupError(int rc) {
  switch (rc) {
    case EAI_AGAIN:
      return 11002;
    case EAI_FAIL:
      return 11003;
    case EAI_MEMORY:
      return 10055;
    case EAI_SYSTEM:
      return MapErrno(errno);
    default:
      return 11001;  // EAI_NONAME, EAI_NODATA, EAI_ADDRFAMILY and the like: no such host
  }
}

// Records the current errno for LastSocketError and returns -1, so callers can write `return call
// == 0 ? 0 : Fail()`; it has to run before any other call that could change errno.
int Fail() {
  tlsLastError = MapErrno(errno);
  return -1;
}

// A SocketHandle holds the descriptor itself: SocketOpenStream and SocketAccept return descriptors
// as handles, and this takes them back.
int Fd(SocketHandle s) {
  return static_cast<int>(s);
}

// An address text and port as the system's address; false for a text that is no address. "" is
// IPv4's any address.
bool ToAddress(const std::string& ip, uint16_t port, sockaddr_storage& addr, socklen_t& len) {
  std::memset(&addr, 0, sizeof addr);
  // A text that AddressFamilyOf calls IPv6 must parse as IPv6; every other text is tried as IPv4.
  if (AddressFamilyOf(ip) == kFamilyIPv6) {
    IPv6Bytes bytes;
    if (!ParseIPv6(ip, bytes)) return false;
    auto& a6 = reinterpret_cast<sockaddr_in6&>(addr);
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons(port);
    std::memcpy(&a6.sin6_addr, bytes.data(), bytes.size());
    len = sizeof a6;
    return true;
  }
  auto& a4 = reinterpret_cast<sockaddr_in&>(addr);
  a4.sin_family = AF_INET;
  a4.sin_port = htons(port);
  len = sizeof a4;
  // The empty text is checked after the family, so it always gives IPv4's any address with the
  // given port, never IPv6's.
  if (ip.empty()) {
    a4.sin_addr.s_addr = htonl(INADDR_ANY);
    return true;
  }
  IPv4Bytes bytes;
  if (!ParseIPv4(ip, bytes)) return false;
  std::memcpy(&a4.sin_addr, bytes.data(), bytes.size());
  return true;
}

// Any family other than AF_INET6 is read as IPv4.
void FromAddress(const sockaddr_storage& addr, std::string& ip, uint16_t& port) {
  if (addr.ss_family == AF_INET6) {
    const auto& a6 = reinterpret_cast<const sockaddr_in6&>(addr);
    IPv6Bytes bytes;
    std::memcpy(bytes.data(), &a6.sin6_addr, bytes.size());
    ip = FormatIPv6(bytes);
    port = ntohs(a6.sin6_port);
    return;
  }
  const auto& a4 = reinterpret_cast<const sockaddr_in&>(addr);
  IPv4Bytes bytes;
  std::memcpy(bytes.data(), &a4.sin_addr, bytes.size());
  ip = FormatIPv4(bytes);
  port = ntohs(a4.sin_port);
}

// The address a lookup answered, as FromAddress takes it.
void FromLookup(const addrinfo& info, std::string& ip) {
  sockaddr_storage addr{};
  // Copies at most the storage's size, so a longer ai_addrlen cannot write past addr.
  std::memcpy(&addr, info.ai_addr, info.ai_addrlen < sizeof addr ? info.ai_addrlen : sizeof addr);
  // The lookup named no service, so the port is read and then ignored.
  uint16_t port = 0;
  FromAddress(addr, ip, port);
}

// Every address of `host` in `family` (AF_INET, or AF_UNSPEC for IPv4 and IPv6) in the resolver's
// order, each once; -1 with the lookup's error when there is none (`ips` is then empty).
int LookUp(const std::string& host, int family, std::vector<std::string>& ips) {
  // Cleared first, so on every -1 the caller gets an empty list.
  ips.clear();
  addrinfo hints{};
  hints.ai_family = family;
  // Without a socket type, the resolver can list each address once per type; SOCK_STREAM keeps one
  // entry per address.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &result);
  // A success with no list is treated like a failed lookup and gives 11001.
  if (rc != 0 || result == nullptr) {
    tlsLastError = rc != 0 ? MapLookupError(rc) : 11001;
    return -1;
  }
  for (const addrinfo* i = result; i; i = i->ai_next) {
    // Entries of any other family are skipped; only IPv4 and IPv6 entries are turned into text.
    if (i->ai_family != AF_INET && i->ai_family != AF_INET6) continue;
    std::string ip;
    FromLookup(*i, ip);
    bool seen = false;
    // A linear scan keeps the resolver's order and drops later repeats: entries A, B, A give A, B.
    for (const std::string& known : ips) seen = seen || known == ip;
    if (!seen) ips.push_back(ip);
  }
  freeaddrinfo(result);
  // When every entry was skipped, the call fails with 11001, as for an unknown host.
  if (ips.empty()) {
    tlsLastError = 11001;
    return -1;
  }
  return 0;
}

// Only the option pairs listed here reach the system; any other pair gives false, which both
// callers report as 10042.
bool MapOption(int level, int name, int& osLevel, int& osName) {
  if (level == kIpProtoTcp && name == kTcpNoDelay) {
    osLevel = IPPROTO_TCP;
    osName = TCP_NODELAY;
    return true;
  }
  if (level != kSolSocket) return false;
  osLevel = SOL_SOCKET;
  switch (name) {
    case kSoReuseAddr:
      osName = SO_REUSEADDR;
      return true;
    case kSoKeepAlive:
      osName = SO_KEEPALIVE;
      return true;
    case kSoLinger:
      osName = SO_LINGER;
      return true;
    case kSoSndBuf:
      osName = SO_SNDBUF;
      return true;
    case kSoRcvBuf:
      osName = SO_RCVBUF;
      return true;
    default:
      return false;
  }
}

}  // namespace

// Nothing needs starting or stopping here: startup always succeeds, and cleanup does nothing.
bool SocketStartup(SocketStartupFailure&) {
  return true;
}
void SocketCleanup() {}

int LastSocketError() {
  return tlsLastError;
}
void SetLastSocketError(int code) {
  tlsLastError = code;
}
// No binding failure is ever kept here, so the text is always empty.
std::string TakeSocketBindingFailure() {
  return {};
}

// Takes the first IPv4 address in the resolver's order; LookUp returns 0 only with at least one
// address, so front() never sees an empty list.
int ResolveHostIPv4(const std::string& host, std::string& ip) {
  std::vector<std::string> ips;
  if (LookUp(host, AF_INET, ips) != 0) return -1;
  ip = ips.front();
  return 0;
}

int ResolveHostAddresses(const std::string& host, std::vector<std::string>& ips) {
  return LookUp(host, AF_UNSPEC, ips);
}

SocketHandle SocketOpenStream(int family) {
  // Any family other than the two named constants fails with 10047, the number MapErrno gives
  // EAFNOSUPPORT.
  const bool v6 = family == kFamilyIPv6;
  if (!v6 && family != kFamilyIPv4) {
    tlsLastError = 10047;
    return kInvalidSocket;
  }
  // SOCK_CLOEXEC keeps the descriptor out of programs started with exec.
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    Fail();
    return kInvalidSocket;
  }
  if (v6) {
    const int only = 1;
    // The IPv6 socket is limited to IPv6, so IPv4 peers need an IPv4 socket.
    if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) != 0) {
      // Fail runs before close, so errno still holds the setsockopt failure.
      Fail();
      ::close(fd);
      return kInvalidSocket;
    }
  }
  return fd;
}

int SocketClose(SocketHandle s) {
  return ::close(Fd(s)) == 0 ? 0 : Fail();
}

int SocketShutdown(SocketHandle s, int how) {
  // Any value other than kShutReceive or kShutSend shuts both directions.
  const int osHow = how == kShutReceive ? SHUT_RD : how == kShutSend ? SHUT_WR : SHUT_RDWR;
  return ::shutdown(Fd(s), osHow) == 0 ? 0 : Fail();
}

// Stops both directions at once but leaves the descriptor open; only SocketClose releases it.
int SocketAbort(SocketHandle s) {
  return ::shutdown(Fd(s), SHUT_RDWR) == 0 ? 0 : Fail();
}

int SocketBind(SocketHandle s, const std::string& ip, uint16_t port) {
  sockaddr_storage addr;
  socklen_t len = 0;
  if (!ToAddress(ip == "0.0.0.0" ? std::string() : ip, port, addr, len)) {
    tlsLastError = 10049;
    return -1;
  }
  return ::bind(Fd(s), reinterpret_cast<const sockaddr*>(&addr), len) == 0 ? 0 : Fail();
}

int SocketConnect(SocketHandle s, const std::string& ip, uint16_t port) {
  sockaddr_storage addr;
  socklen_t len = 0;
  // The empty text is refused here, because ToAddress would otherwise turn it into the any
  // address.
  if (ip.empty() || !ToAddress(ip, port, addr, len)) {
    tlsLastError = 10049;
    return -1;
  }
  for (;;) {
    if (::connect(Fd(s), reinterpret_cast<const sockaddr*>(&addr), len) == 0) return 0;
    if (errno != EINTR) return Fail();
    // An interrupted connect goes on in the background; wait for its outcome.
    pollfd p{Fd(s), POLLOUT, 0};
    // Waits with no time limit until the socket is writable, which happens once the background
    // connect has ended either way; interrupts of poll itself are retried.
    while (::poll(&p, 1, -1) < 0) {
      if (errno != EINTR) return Fail();
    }
    int err = 0;
    socklen_t errLen = sizeof err;
    ::getsockopt(Fd(s), SOL_SOCKET, SO_ERROR, &err, &errLen);
    if (err == 0) return 0;
    errno = err;
    return Fail();
  }
}

int SocketListen(SocketHandle s, int backlog) {
  return ::listen(Fd(s), backlog) == 0 ? 0 : Fail();
}

SocketHandle SocketAccept(SocketHandle s, std::string* peerIp, uint16_t* peerPort) {
  sockaddr_storage addr{};
  // len starts at the full storage size, so an IPv6 peer address fits.
  socklen_t len = sizeof addr;
  int fd;
  do {
    // The accepted descriptor also gets close-on-exec; interrupted waits are retried.
    fd = ::accept4(Fd(s), reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    Fail();
    return kInvalidSocket;
  }
  std::string ip;
  uint16_t port = 0;
  FromAddress(addr, ip, port);
  // Either out pointer may be null when the caller does not want that value.
  if (peerIp) *peerIp = ip;
  if (peerPort) *peerPort = port;
  return fd;
}

int SocketSend(SocketHandle s, const void* data, int size) {
  ssize_t n;
  do {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE, which maps to 10054, instead of
    // raising SIGPIPE; the count returned may be less than size.
    n = ::send(Fd(s), data, static_cast<size_t>(size), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? Fail() : static_cast<int>(n);
}

int SocketRecv(SocketHandle s, void* data, int size) {
  ssize_t n;
  do {
    n = ::recv(Fd(s), data, static_cast<size_t>(size), 0);
  } while (n < 0 && errno == EINTR);
  // 0 means the peer closed its end; it is returned as a count, not as a failure.
  return n < 0 ? Fail() : static_cast<int>(n);
}

int SocketWaitReadable(SocketHandle s, int timeoutMs) {
  pollfd p{Fd(s), POLLIN, 0};
  for (;;) {
    // A negative limit waits without a limit, and 0 only checks; the result is 1 when readable and
    // 0 on timeout.
    const int rc = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
    if (rc >= 0) {
      // A descriptor that is not open shows up as POLLNVAL with rc 1; it is reported as 10038, the
      // number MapErrno gives ENOTSOCK, instead of as readable.
      if (rc > 0 && (p.revents & POLLNVAL)) {
        tlsLastError = 10038;
        return -1;
      }
      return rc > 0 ? 1 : 0;
    }
    if (errno != EINTR) return Fail();
  }
}

int SocketSetOption(SocketHandle s, int level, int name, const void* value, int size) {
  int osLevel = 0, osName = 0;
  if (!MapOption(level, name, osLevel, osName)) {
    tlsLastError = 10042;
    return -1;
  }
  // value and size go to the system unchanged, so they need the layout the system expects for that
  // option, such as a struct linger for kSoLinger.
  return ::setsockopt(Fd(s), osLevel, osName, value, static_cast<socklen_t>(size)) == 0 ? 0 : Fail();
}

int SocketGetOption(SocketHandle s, int level, int name, void* value, int* size) {
  int osLevel = 0, osName = 0;
  if (!MapOption(level, name, osLevel, osName)) {
    tlsLastError = 10042;
    return -1;
  }
  // *size gives the buffer's size on entry and holds the length the system wrote on return.
  socklen_t len = static_cast<socklen_t>(*size);
  if (::getsockopt(Fd(s), osLevel, osName, value, &len) != 0) return Fail();
  *size = static_cast<int>(len);
  return 0;
}

int SocketLocalAddress(SocketHandle s, std::string& ip, uint16_t& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  // The address is turned into text and a port by FromAddress, for IPv4 and IPv6 alike.
  if (::getsockname(Fd(s), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return Fail();
  FromAddress(addr, ip, port);
  return 0;
}

int SocketPeerAddress(SocketHandle s, std::string& ip, uint16_t& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(Fd(s), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return Fail();
  FromAddress(addr, ip, port);
  return 0;
}

}  // namespace vor::platform
