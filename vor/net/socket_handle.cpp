/*
 * Wraps one stream socket handle in an atomic, so Abort can shut the socket down from another
 * thread while Connect blocks. Every release exchanges the handle for the invalid one, so
 * CloseSocket or the destructor closes a socket at most once. AllocateSocket opens the socket and
 * records its family, which Bind uses to pick the wildcard address, so Bind needs an allocated
 * socket first. Setup failures become the stack's exceptions. Connect, Recv and Send answer the
 * platform result for their callers to check.
 */
#include "vor/net/socket_handle.h"

#include "vor/net/exceptions.h"
#include "vor/net/stack.h"

namespace vor {

// Exchanges rather than loads, so a concurrent CloseSocket cannot close the same handle again;
// unlike CloseSocket it does no send shutdown.
TIdSocketHandle::~TIdSocketHandle() {
  const platform::SocketHandle h = handle_.exchange(platform::kInvalidSocket);
  if (h != platform::kInvalidSocket) platform::SocketClose(h);
}

void TIdSocketHandle::AllocateSocket(int family) {
  // The old socket goes first, so a failed open leaves no handle allocated; family_ and handle_
  // change only after a successful open, and a pending binding failure text raises EIdWS2StubError
  // instead of EIdInvalidSocket.
  CloseSocket();
  const platform::SocketHandle h = platform::SocketOpenStream(family);
  if (h == platform::kInvalidSocket) {
    const std::string binding = platform::TakeSocketBindingFailure();
    if (!binding.empty()) throw EIdWS2StubError(platform::LastSocketError(), binding);
    throw EIdInvalidSocket("Cannot allocate socket.");
  }
  family_ = family;
  handle_ = h;
}

void TIdSocketHandle::Bind() {
  // A range counts only when both bounds are nonzero; for IPv6 with no IP, "::" is used as the
  // wildcard of that family.
  const bool range = ClientPortMin != 0 && ClientPortMax != 0;
  const std::string ip = IP.empty() && family_ == platform::kFamilyIPv6 ? std::string("::") : IP;
  // An explicit port wins over the range: Port 8080 with range 5000..5010 binds 8080 alone, the
  // one tolerated code becomes EIdCouldNotBindSocket and any other code raises its socket error.
  if (Port != 0 || !range) {
    if (IP.empty() && Port == 0) return;  // the system picks the address at connect
    if (Port < 0 || Port > 65535) TIdStack::RaiseSocketError(10022);
    if (TIdStack::CheckForSocketError(platform::SocketBind(Handle(), ip, static_cast<uint16_t>(Port)), {10048}) != 0) {
      throw EIdCouldNotBindSocket("Could not bind socket. Address and port are already in use.");
    }
    return;
  }
  if (ClientPortMax < ClientPortMin) {
    throw EIdInvalidPortRange::CreateFmt("Invalid Port Range (%d - %d)", ClientPortMin, ClientPortMax);
  }
  // Tries ports from the top down, skipping values outside 1..65535, and tolerates the two listed
  // codes so the next lower port is tried; with range 5000..5002 and 5002 taken, 5001 is bound and
  // written back into Port.
  for (int p = ClientPortMax; p >= ClientPortMin; --p) {
    if (p < 1 || p > 65535) continue;
    if (TIdStack::CheckForSocketError(platform::SocketBind(Handle(), ip, static_cast<uint16_t>(p)), {10048, 10013}) ==
        0) {
      Port = p;
      return;
    }
  }
  throw EIdCanNotBindPortInRange::CreateFmt("Can not bind in port range (%d - %d)", ClientPortMin, ClientPortMax);
}

int TIdSocketHandle::Connect(const std::string& ip, int port) {
  // An out-of-range port sets the thread's last socket error and answers -1 like a failed connect,
  // so callers handle it on the same error path.
  if (port < 0 || port > 65535) {
    platform::SetLastSocketError(10049);
    return -1;
  }
  return platform::SocketConnect(Handle(), ip, static_cast<uint16_t>(port));
}

void TIdSocketHandle::CloseSocket() {
  const platform::SocketHandle h = handle_.exchange(platform::kInvalidSocket);
  if (h == platform::kInvalidSocket) return;
  // The send shutdown before the close lets the peer see an orderly end; the exchange makes a
  // second call a no-op.
  platform::SocketShutdown(h, platform::kShutSend);
  platform::SocketClose(h);
}

void TIdSocketHandle::Abort() {
  // Loads without clearing: the handle stays owned here and is still closed later by CloseSocket
  // or the destructor.
  const platform::SocketHandle h = handle_.load();
  if (h != platform::kInvalidSocket) platform::SocketAbort(h);
}

int TIdSocketHandle::Readable(int timeoutMs) {
  const int rc = platform::SocketWaitReadable(Handle(), timeoutMs);
  // A result of -1 raises through the stack; 1 and 0 are returned as they are.
  TIdStack::CheckForSocketError(rc);
  return rc;
}

int TIdSocketHandle::Recv(void* buffer, int size) {
  return platform::SocketRecv(Handle(), buffer, size);
}

int TIdSocketHandle::Send(const void* buffer, int size) {
  return platform::SocketSend(Handle(), buffer, size);
}

void TIdSocketHandle::SetSockOpt(int level, int name, int value) {
  TIdStack::CheckForSocketError(platform::SocketSetOption(Handle(), level, name, &value, sizeof value));
}

void TIdSocketHandle::UpdateBindingLocal() {
  std::string ip;
  uint16_t port = 0;
  // On failure the previous IP and Port are kept.
  if (platform::SocketLocalAddress(Handle(), ip, port) == 0) {
    IP = ip;
    Port = port;
  }
}

void TIdSocketHandle::UpdateBindingPeer() {
  std::string ip;
  uint16_t port = 0;
  if (platform::SocketPeerAddress(Handle(), ip, port) == 0) {
    PeerIP = ip;
    PeerPort = port;
  }
}

void TIdSocketHandle::Reset() {
  CloseSocket();
  IP.clear();
  Port = 0;
  PeerIP.clear();
  PeerPort = 0;
}

}  // namespace vor
