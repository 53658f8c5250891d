// TIdSocketHandle: one stream socket (IPv4 or IPv6) with its local and peer address.
//
// The handle is allocated by AllocateSocket and released by CloseSocket; "connected" for the
// layers above means a handle is allocated. Failures raise the stack's exceptions. The handle may
// be shut down from another thread while one thread waits in Connect (the timed connect does so);
// nothing else is shared between threads.
#pragma once

#include <atomic>
#include <string>

#include "vor/core/object.h"
#include "vor/platform/socket.h"

namespace vor {

class TIdSocketHandle : public TObject {
  VOR_CLASS(TIdSocketHandle, TObject)
  TIdSocketHandle() = default;
  ~TIdSocketHandle() override;
  TIdSocketHandle(const TIdSocketHandle&) = delete;
  TIdSocketHandle& operator=(const TIdSocketHandle&) = delete;

  // Local address to bind (IP "" = any of the socket's family, Port 0 = any) and, after a connect,
  // the address bound. Addresses are numeric texts; IPv6 ones without brackets.
  std::string IP;
  int Port = 0;
  int ClientPortMin = 0;
  int ClientPortMax = 0;
  std::string PeerIP;
  int PeerPort = 0;

  platform::SocketHandle Handle() const { return handle_.load(); }
  bool HandleAllocated() const { return handle_.load() != platform::kInvalidSocket; }

  // A new stream socket of `family` (platform::kFamilyIPv4 or kFamilyIPv6), closing any previous
  // one; EIdInvalidSocket "Cannot allocate socket.".
  void AllocateSocket(int family = platform::kFamilyIPv4);
  int Family() const { return family_; }
  // Binds to IP/Port, or to the highest free port of ClientPortMin..ClientPortMax when both are set
  // and Port is 0. Nothing is bound when neither an address nor a port is asked for.
  void Bind();
  // Blocking connect; answers the socket result (-1: failed, see LastSocketError).
  int Connect(const std::string& ip, int port);
  // Shuts the socket down for sending and closes it.
  void CloseSocket();
  // Shuts the socket down in both directions without closing it (wakes a blocked connect).
  void Abort();
  // 1 readable, 0 timed out; raises on failure. timeoutMs < 0: no limit.
  int Readable(int timeoutMs);
  int Recv(void* buffer, int size);
  int Send(const void* buffer, int size);
  void SetSockOpt(int level, int name, int value);
  void UpdateBindingLocal();
  void UpdateBindingPeer();
  void Reset();

 private:
  std::atomic<platform::SocketHandle> handle_{platform::kInvalidSocket};
  int family_ = platform::kFamilyIPv4;
};

}  // namespace vor
