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

bool ToAddress(const std::string& ip, uint16_t port, sockaddr_in& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = static_cast<u_short>((port >> 8) | ((port & 0xFF) << 8));
  if (ip.empty() || ip == "0.0.0.0") return true;
  // Dotted decimal, four parts of 0 to 255.
  uint32_t parts[4];
  int count = 0;
  std::size_t start = 0;
  while (count < 4) {
    const std::size_t dot = ip.find('.', start);
    const std::string part = ip.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (part.empty() || part.size() > 3) return false;
    uint32_t v = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (v > 255) return false;
    parts[count++] = v;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (count != 4) return false;
  unsigned char* b = reinterpret_cast<unsigned char*>(&addr.sin_addr);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(parts[i]);
  return true;
}

void FromAddress(const sockaddr_in& addr, std::string& ip, uint16_t& port) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&addr.sin_addr);
  ip = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
  port = static_cast<uint16_t>((addr.sin_port >> 8) | ((addr.sin_port & 0xFF) << 8));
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
  sockaddr_in addr{};
  std::memcpy(&addr.sin_addr, h->h_addr_list[0], 4);
  uint16_t port = 0;
  FromAddress(addr, ip, port);
  return 0;
}

SocketHandle SocketOpenStream() {
  auto fn = ws2_socket.Get();
  if (!fn) return kInvalidSocket;
  const SOCKET s = fn(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    Fail();
    return kInvalidSocket;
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
  sockaddr_in addr;
  if (!ToAddress(ip, port, addr)) {
    tlsLastError = 10049;
    return -1;
  }
  return fn(Sock(s), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 ? 0 : Fail();
}

int SocketConnect(SocketHandle s, const std::string& ip, uint16_t port) {
  auto fn = ws2_connect.Get();
  if (!fn) return -1;
  sockaddr_in addr;
  if (ip.empty() || !ToAddress(ip, port, addr)) {
    tlsLastError = 10049;
    return -1;
  }
  return fn(Sock(s), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 ? 0 : Fail();
}

int SocketListen(SocketHandle s, int backlog) {
  auto fn = ws2_listen.Get();
  if (!fn) return -1;
  return fn(Sock(s), backlog) == 0 ? 0 : Fail();
}

SocketHandle SocketAccept(SocketHandle s, std::string* peerIp, uint16_t* peerPort) {
  auto fn = ws2_accept.Get();
  if (!fn) return kInvalidSocket;
  sockaddr_in addr{};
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
  sockaddr_in addr{};
  int len = sizeof addr;
  if (fn(Sock(s), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return Fail();
  FromAddress(addr, ip, port);
  return 0;
}

int SocketPeerAddress(SocketHandle s, std::string& ip, uint16_t& port) {
  auto fn = ws2_getpeername.Get();
  if (!fn) return -1;
  sockaddr_in addr{};
  int len = sizeof addr;
  if (fn(Sock(s), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return Fail();
  FromAddress(addr, ip, port);
  return 0;
}

}  // namespace vor::platform
