// IPv4 and IPv6 stream sockets (platform layer): the only code of the library that talks to the
// socket API.
//
// The network client (vor/net) reaches the operating system's sockets only through these functions.
// They never throw: a failing call answers -1 (or kInvalidSocket) and leaves the error of the
// calling thread in LastSocketError(), always expressed as a Windows Sockets error number (10004,
// 10061, 11001, ...) whatever the backend, so the error numbers and the texts of SocketErrorText
// are the same on every system. The posix backend maps errno and name-lookup failures onto those
// numbers in one place.
//
// Contract:
// - SocketStartup must succeed once before any other call (the network client's stack does it);
//   every successful SocketStartup is matched by one SocketCleanup. Start-up failures answer false
//   and describe themselves in `failure` (the texts are the binding layer's own).
// - A backend that binds the socket library at run time may fail to find a function on its first
//   call: the call then answers -1, LastSocketError() is 10093 and TakeSocketBindingFailure()
//   returns the text of that failure once (empty when the last failure was an ordinary one).
// - Sends never raise a signal; a send to a connection the peer has reset reports 10054.
// - Timeouts are in milliseconds; kWaitForever waits without limit.
// - Addresses are numeric texts: IPv4 dotted decimal, IPv6 as vor/text/ip_address.h reads and
//   writes it (no brackets, no zone). "" and "0.0.0.0" are IPv4's any address, "::" IPv6's. A
//   socket has one family (SocketOpenStream); binding or connecting it to an address of the other
//   family fails. IPv6 sockets carry IPv6 only (no IPv4-mapped peers) on every system,
//   so a server listening on "::" does the same everywhere.
// - Handles are not shared between threads except for closing a socket on which another thread is
//   blocked in SocketConnect (the waiting thread then fails with 10004, 10009 or 10038).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vor::platform {

using SocketHandle = intptr_t;
inline constexpr SocketHandle kInvalidSocket = -1;
inline constexpr int kWaitForever = -1;

// Address families as the Windows Sockets API numbers them; backends translate.
inline constexpr int kFamilyIPv4 = 2;
inline constexpr int kFamilyIPv6 = 23;

// Option levels and names as the Windows Sockets API numbers them; backends translate.
inline constexpr int kSolSocket = 0xFFFF;
inline constexpr int kIpProtoTcp = 6;
inline constexpr int kSoReuseAddr = 0x0004;
inline constexpr int kSoKeepAlive = 0x0008;
inline constexpr int kSoLinger = 0x0080;
inline constexpr int kSoSndBuf = 0x1001;
inline constexpr int kSoRcvBuf = 0x1002;
inline constexpr int kTcpNoDelay = 0x0001;

// Shutdown directions.
inline constexpr int kShutReceive = 0;
inline constexpr int kShutSend = 1;
inline constexpr int kShutBoth = 2;

struct SocketStartupFailure {
  bool stackInitialization = false;  // the socket library refused to start (as opposed to: not loadable)
  std::string text;                  // what went wrong, complete
};

bool SocketStartup(SocketStartupFailure& failure);
void SocketCleanup();

int LastSocketError();
void SetLastSocketError(int code);
std::string TakeSocketBindingFailure();
// The text of a Windows Sockets error number, or "" for a number the table does not list.
std::string SocketErrorText(int code);

// Name lookup: the first IPv4 address of `host` in dotted form. -1 on failure (11001: not found).
int ResolveHostIPv4(const std::string& host, std::string& ip);
// Name lookup: every address of `host`, IPv4 and IPv6, in the order the system's resolver gives
// them (getaddrinfo's, which puts the preferred destination first), each once. -1 on failure
// (11001: not found; `ips` is then empty).
int ResolveHostAddresses(const std::string& host, std::vector<std::string>& ips);
// The family of an address text: kFamilyIPv6 when it holds a colon, else kFamilyIPv4.
int AddressFamilyOf(const std::string& ip);

SocketHandle SocketOpenStream(int family = kFamilyIPv4);
int SocketClose(SocketHandle s);
int SocketShutdown(SocketHandle s, int how);
// Makes a call that another thread is blocked in on `s` (SocketConnect included) fail at once;
// `s` stays allocated and its owner closes it as usual. Shutting a socket down does this on Linux
// but not on Windows, where a pending connect goes on waiting.
int SocketAbort(SocketHandle s);
int SocketBind(SocketHandle s, const std::string& ip, uint16_t port);  // ip "" or "0.0.0.0": any
int SocketConnect(SocketHandle s, const std::string& ip, uint16_t port);
int SocketListen(SocketHandle s, int backlog);
SocketHandle SocketAccept(SocketHandle s, std::string* peerIp = nullptr, uint16_t* peerPort = nullptr);
// Bytes sent / received (0 from a receive: the peer closed its sending side), or -1.
int SocketSend(SocketHandle s, const void* data, int size);
int SocketRecv(SocketHandle s, void* data, int size);
// 1 readable (data, end of stream or error pending), 0 timed out, -1 failure.
int SocketWaitReadable(SocketHandle s, int timeoutMs);
int SocketSetOption(SocketHandle s, int level, int name, const void* value, int size);
int SocketGetOption(SocketHandle s, int level, int name, void* value, int* size);
int SocketLocalAddress(SocketHandle s, std::string& ip, uint16_t& port);
int SocketPeerAddress(SocketHandle s, std::string& ip, uint16_t& port);

}  // namespace vor::platform
