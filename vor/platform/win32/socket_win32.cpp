// Sockets over Windows Sockets 2, bound at run time: "WS2_32.DLL" is loaded by the first
// SocketStartup, and each of its functions is looked up by name on its first call. A function the
// library lacks makes that call fail with 10093 and a binding failure text (see socket.h).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "vor/platform/socket.h"
#include "vor/text/ip_address.h"

namespace vor::platform {

namespace {

constexpr const char* kLibraryName = "WS2_32.DLL";
constexpr int kNotInitialised = 10093;  // WSANOTINITIALISED

thread_local int tlsLastError = 0;
thread_local std::string tlsBindingFailure;

std::mutex libraryMutex;
std::atomic<HMODULE> library{nullptr};
int startCount = 0;  // successful SocketStartup calls not yet matched by SocketCleanup

// The system's text for an error number, without its line end.
std::string SystemMessage(DWORD error) {
  char* text = nullptr;
  const DWORD n =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out = n && text ? std::string(text, n) : std::string();
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\r' || out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// One function of the library, found on its first call.
template <class F>
class Stub {
 public:
  explicit Stub(const char* name) : name_(name) {}
  // The function, or nullptr (with the binding failure recorded) when it cannot be found.
  F Get() {
    void* p = fn_.load(std::memory_order_acquire);
    if (!p) {
      HMODULE lib = library.load();
      FARPROC found = lib ? GetProcAddress(lib, name_) : nullptr;
      if (!found) {
        tlsLastError = kNotInitialised;
        tlsBindingFailure = std::string("Error on call Winsock2 library function ") + name_;
        return nullptr;
      }
      p = reinterpret_cast<void*>(found);
      fn_.store(p, std::memory_order_release);
    }
    return reinterpret_cast<F>(p);
  }

 private:
  const char* name_;
  std::atomic<void*> fn_{nullptr};
};

#define VOR_WS2_STUB(fn) Stub<decltype(&::fn)> ws2_##fn(#fn)
VOR_WS2_STUB(WSAStartup);
VOR_WS2_STUB(WSACleanup);
VOR_WS2_STUB(WSAGetLastError);
VOR_WS2_STUB(socket);
VOR_WS2_STUB(closesocket);
VOR_WS2_STUB(shutdown);
VOR_WS2_STUB(bind);
VOR_WS2_STUB(connect);
VOR_WS2_STUB(listen);
VOR_WS2_STUB(accept);
VOR_WS2_STUB(send);
VOR_WS2_STUB(recv);
VOR_WS2_STUB(select);
VOR_WS2_STUB(setsockopt);
VOR_WS2_STUB(getsockopt);
VOR_WS2_STUB(getsockname);
VOR_WS2_STUB(getpeername);
VOR_WS2_STUB(gethostbyname);
VOR_WS2_STUB(getaddrinfo);
VOR_WS2_STUB(freeaddrinfo);
#undef VOR_WS2_STUB

// Records the library's last error as the calling thread's; answers -1.
int Fail() {
  auto get = ws2_WSAGetLastError.Get();
  if (get) tlsLastError = get();
  return -1;
}

SOCKET Sock(SocketHandle s) {
  return static_cast<SOCKET>(s);
}

u_short NetworkOrder(uint16_t port) {
  return static_cast<u_short>((port >> 8) | ((port & 0xFF) << 8));
}

// An address text and port as the system's address; false for a text that is no address. "" and
// "0.0.0.0" are IPv4's any address.
bool ToAddress(const std::string& ip, uint16_t port, sockaddr_storage& addr, int& len) {
  std::memset(&addr, 0, sizeof addr);
  if (AddressFamilyOf(ip) == kFamilyIPv6) {
    IPv6Bytes bytes;
    if (!ParseIPv6(ip, bytes)) return false;
    auto& a6 = reinterpret_cast<sockaddr_in6&>(addr);
    a6.sin6_family = AF_INET6;
    a6.sin6_port = NetworkOrder(port);
    std::memcpy(&a6.sin6_addr, bytes.data(), bytes.size());
    len = sizeof a6;
    return true;
  }
  auto& a4 = reinterpret_cast<sockaddr_in&>(addr);
  a4.sin_family = AF_INET;
  a4.sin_port = NetworkOrder(port);
  len = sizeof a4;
  if (ip.empty() || ip == "0.0.0.0") return true;
  IPv4Bytes bytes;
  if (!ParseIPv4(ip, bytes)) return false;
  std::memcpy(&a4.sin_addr, bytes.data(), bytes.size());
  return true;
}

void FromAddress(const sockaddr_storage& addr, std::string& ip, uint16_t& port) {
  if (addr.ss_family == AF_INET6) {
    const auto& a6 = reinterpret_cast<const sockaddr_in6&>(addr);
    IPv6Bytes bytes;
    std::memcpy(bytes.data(), &a6.sin6_addr, bytes.size());
    ip = FormatIPv6(bytes);
    port = NetworkOrder(a6.sin6_port);
    return;
  }
  const auto& a4 = reinterpret_cast<const sockaddr_in&>(addr);
  IPv4Bytes bytes;
  std::memcpy(bytes.data(), &a4.sin_addr, bytes.size());
  ip = FormatIPv4(bytes);
  port = NetworkOrder(a4.sin_port);
}

}  // namespace

bool SocketStartup(SocketStartupFailure& failure) {
  std::lock_guard<std::mutex> g(libraryMutex);
  if (startCount > 0) {
    ++startCount;
    return true;
  }
  if (!library.load()) {
    HMODULE lib = LoadLibraryA(kLibraryName);
    if (!lib) {
      const DWORD error = GetLastError();
      tlsLastError = static_cast<int>(error);
      failure.stackInitialization = false;
      failure.text = std::string("Error on loading Winsock2 library (") + kLibraryName + ")";
      const std::string message = SystemMessage(error);
      if (error != 0) failure.text += ": " + message;
      return false;
    }
    library = lib;
  }
  auto startup = ws2_WSAStartup.Get();
  if (!startup) {
    failure.stackInitialization = false;
    failure.text = TakeSocketBindingFailure();
    return false;
  }
  WSADATA data;
  if (startup(MAKEWORD(2, 2), &data) != 0) {
    failure.stackInitialization = true;
    failure.text = "Winsock Initialization Error.";
    return false;
  }
  startCount = 1;
  return true;
}

void SocketCleanup() {
  std::lock_guard<std::mutex> g(libraryMutex);
  // Only the last user's cleanup ends the socket library: another one's sockets live on.
  if (startCount == 0 || --startCount > 0) return;
  if (auto cleanup = ws2_WSACleanup.Get()) cleanup();
}

int LastSocketError() {
  return tlsLastError;
}
void SetLastSocketError(int code) {
  tlsLastError = code;
}

std::string TakeSocketBindingFailure() {
  std::string out;
  out.swap(tlsBindingFailure);
  return out;
}

int ResolveHostIPv4(const std::string& host, std::string& ip) {
  auto lookup = ws2_gethostbyname.Get();
  if (!lookup) return -1;
  const hostent* h = lookup(host.c_str());
  if (!h || h->h_addrtype != AF_INET || !h->h_addr_list || !h->h_addr_list[0]) {
    if (!h) return Fail();
    tlsLastError = 11001;
    return -1;
  }
  IPv4Bytes bytes;
  std::memcpy(bytes.data(), h->h_addr_list[0], bytes.size());
  ip = FormatIPv4(bytes);
  return 0;
}

int ResolveHostAddresses(const std::string& host, std::vector<std::string>& ips) {
  ips.clear();
  auto lookup = ws2_getaddrinfo.Get();
  auto release = ws2_freeaddrinfo.Get();
  if (!lookup || !release) return -1;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  // getaddrinfo answers its error (a Windows Sockets number) rather than setting the last error.
  const int rc = lookup(host.c_str(), nullptr, &hints, &result);
  if (rc != 0 || result == nullptr) {
    tlsLastError = rc == 0 || rc == WSAHOST_NOT_FOUND || rc == WSANO_DATA ? 11001 : rc;
    if (result) release(result);
    return -1;
  }
  for (const addrinfo* i = result; i; i = i->ai_next) {
    if (i->ai_family != AF_INET && i->ai_family != AF_INET6) continue;
    sockaddr_storage addr{};
    std::memcpy(&addr, i->ai_addr, i->ai_addrlen < sizeof addr ? i->ai_addrlen : sizeof addr);
    std::string ip;
    uint16_t port = 0;
    FromAddress(addr, ip, port);
    bool seen = false;
    for (const std::string& known : ips) seen = seen || known == ip;
    if (!seen) ips.push_back(ip);
  }
  release(result);
  if (ips.empty()) {
    tlsLastError = 11001;
    return -1;
  }
  return 0;
}

SocketHandle SocketOpenStream(int family) {
  auto fn = ws2_socket.Get();
  if (!fn) return kInvalidSocket;
  const bool v6 = family == kFamilyIPv6;
  if (!v6 && family != kFamilyIPv4) {
    tlsLastError = 10047;
    return kInvalidSocket;
  }
  const SOCKET s = fn(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    Fail();
    return kInvalidSocket;
  }
  if (v6) {
    // IPv6 only is the system's default here; set it anyway, as the other backend does.
    auto set = ws2_setsockopt.Get();
    const DWORD only = 1;
    if (!set || set(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&only), sizeof only) != 0) {
      if (set) Fail();
      if (auto close = ws2_closesocket.Get()) close(s);
      return kInvalidSocket;
    }
  }
  return static_cast<SocketHandle>(s);
}

int SocketClose(SocketHandle s) {
  auto fn = ws2_closesocket.Get();
  if (!fn) return -1;
  return fn(Sock(s)) == 0 ? 0 : Fail();
}

int SocketShutdown(SocketHandle s, int how) {
  auto fn = ws2_shutdown.Get();
  if (!fn) return -1;
  const int osHow = how == kShutReceive ? SD_RECEIVE : how == kShutSend ? SD_SEND : SD_BOTH;
  return fn(Sock(s), osHow) == 0 ? 0 : Fail();
}

int SocketAbort(SocketHandle s) {
  // A blocking connect waits on I/O of the socket's handle; cancelling that I/O (from any
  // thread) ends the wait with an error. Shutdown covers a connected socket's receive and send.
  SocketShutdown(s, kShutBoth);
  return ::CancelIoEx(reinterpret_cast<HANDLE>(Sock(s)), nullptr) || ::GetLastError() == ERROR_NOT_FOUND ? 0 : -1;
}

int SocketBind(SocketHandle s, const std::string& ip, uint16_t port) {
  auto fn = ws2_bind.Get();
  if (!fn) return -1;
  sockaddr_storage addr;
  int len = 0;
  if (!ToAddress(ip, port, addr, len)) {
    tlsLastError = 10049;
    return -1;
  }
  return fn(Sock(s), reinterpret_cast<const sockaddr*>(&addr), len) == 0 ? 0 : Fail();
}

int SocketConnect(SocketHandle s, const std::string& ip, uint16_t port) {
  auto fn = ws2_connect.Get();
  if (!fn) return -1;
  sockaddr_storage addr;
  int len = 0;
  if (ip.empty() || !ToAddress(ip, port, addr, len)) {
    tlsLastError = 10049;
    return -1;
  }
  return fn(Sock(s), reinterpret_cast<const sockaddr*>(&addr), len) == 0 ? 0 : Fail();
}

int SocketListen(SocketHandle s, int backlog) {
  auto fn = ws2_listen.Get();
  if (!fn) return -1;
  return fn(Sock(s), backlog) == 0 ? 0 : Fail();
}

SocketHandle SocketAccept(SocketHandle s, std::string* peerIp, uint16_t* peerPort) {
  auto fn = ws2_accept.Get();
  if (!fn) return kInvalidSocket;
  sockaddr_storage addr{};
  int len = sizeof addr;
  const SOCKET c = fn(Sock(s), reinterpret_cast<sockaddr*>(&addr), &len);
  if (c == INVALID_SOCKET) {
    Fail();
    return kInvalidSocket;
  }
  std::string ip;
  uint16_t port = 0;
  FromAddress(addr, ip, port);
  if (peerIp) *peerIp = ip;
  if (peerPort) *peerPort = port;
  return static_cast<SocketHandle>(c);
}

int SocketSend(SocketHandle s, const void* data, int size) {
  auto fn = ws2_send.Get();
  if (!fn) return -1;
  const int n = fn(Sock(s), static_cast<const char*>(data), size, 0);
  return n == SOCKET_ERROR ? Fail() : n;
}

int SocketRecv(SocketHandle s, void* data, int size) {
  auto fn = ws2_recv.Get();
  if (!fn) return -1;
  const int n = fn(Sock(s), static_cast<char*>(data), size, 0);
  return n == SOCKET_ERROR ? Fail() : n;
}

int SocketWaitReadable(SocketHandle s, int timeoutMs) {
  auto fn = ws2_select.Get();
  if (!fn) return -1;
  fd_set readable;
  readable.fd_count = 1;
  readable.fd_array[0] = Sock(s);
  timeval tv;
  tv.tv_sec = timeoutMs < 0 ? 0 : timeoutMs / 1000;
  tv.tv_usec = timeoutMs < 0 ? 0 : (timeoutMs % 1000) * 1000;
  const int rc = fn(0, &readable, nullptr, nullptr, timeoutMs < 0 ? nullptr : &tv);
  if (rc == SOCKET_ERROR) return Fail();
  return rc > 0 ? 1 : 0;
}

int SocketSetOption(SocketHandle s, int level, int name, const void* value, int size) {
  auto fn = ws2_setsockopt.Get();
  if (!fn) return -1;
  return fn(Sock(s), level, name, static_cast<const char*>(value), size) == 0 ? 0 : Fail();
}

int SocketGetOption(SocketHandle s, int level, int name, void* value, int* size) {
  auto fn = ws2_getsockopt.Get();
  if (!fn) return -1;
  // Windows writes some Boolean options (TCP_NODELAY among them) as a single byte and says so in
  // *size; widen such an answer to the int the caller asked for, as the other backend gives it.
  const int asked = *size;
  if (fn(Sock(s), level, name, static_cast<char*>(value), size) != 0) return Fail();
  if (asked == static_cast<int>(sizeof(int)) && *size == 1) {
    const int flag = *static_cast<unsigned char*>(value) != 0 ? 1 : 0;
    std::memcpy(value, &flag, sizeof flag);
    *size = sizeof flag;
  }
  return 0;
}

int SocketLocalAddress(SocketHandle s, std::string& ip, uint16_t& port) {
  auto fn = ws2_getsockname.Get();
  if (!fn) return -1;
  sockaddr_storage addr{};
  int len = sizeof addr;
  if (fn(Sock(s), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return Fail();
  FromAddress(addr, ip, port);
  return 0;
}

int SocketPeerAddress(SocketHandle s, std::string& ip, uint16_t& port) {
  auto fn = ws2_getpeername.Get();
  if (!fn) return -1;
  sockaddr_storage addr{};
  int len = sizeof addr;
  if (fn(Sock(s), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return Fail();
  FromAddress(addr, ip, port);
  return 0;
}

}  // namespace vor::platform
