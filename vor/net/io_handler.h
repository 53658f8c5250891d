// I/O handlers: what a TCP connection reads from and writes to.
//
// TIdIOHandler is the abstract handler; TIdIOHandlerSocket moves bytes over one socket
// (TIdSocketHandle, its Binding) and performs the client's connect: resolve the host to all its
// addresses (IPv4 and IPv6, the system resolver's order; see TIdStack::ResolveHostAll), then for
// each address in turn until one connects: allocate a socket of its family, bind, TCP_NODELAY
// unless UseNagle, then a plain blocking connect or, with a timeout (or while an anti-freeze is in
// use), the timed connect on a short-lived thread of its own. The timeout bounds each address's
// attempt, not the whole: a name with three unreachable addresses may wait three times as long.
// An address that refuses, is unreachable, times out or is of a family this machine has no
// sockets of passes to the next; when all fail, the last one's failure is raised. With a local
// address to bind (BoundIP), only peers of its family are tried (none: socket error 10047).
// SOCKS 5 asks for an IPv6 target by its address; SOCKS 4 and 4A take IPv4 targets only.
//
// SOCKS: with a version set in SocksInfo the socket connects to the SOCKS server (SocksInfo.Host,
// SocksInfo.Port) and asks it for the target: SOCKS 4 (the target resolved here, the user name as
// user id), 4A (the name resolved by the server) or 5 (no authentication, or user name and password
// with saUsernamePassword; names resolved by the server). The negotiation waits at most the
// connect's timeout for each answer (no limit without one). A refusal or an answer outside the
// protocol closes the socket and raises EIdSocksError naming the server's reason.
#pragma once

#include <memory>
#include <string>

#include "vor/core/component.h"
#include "vor/net/base_component.h"
#include "vor/net/socket_handle.h"

namespace vor {

VOR_ENUM(TSocksVersion, uint8_t, svNoSocks, svSocks4, svSocks4A, svSocks5)
VOR_ENUM(TSocksAuthentication, uint8_t, saNoAuthentication, saUsernamePassword)

class TIdSocksInfo : public TPersistent {
  VOR_CLASS(TIdSocksInfo, TPersistent)
  TIdSocksInfo() = default;
  std::string Host;
  int32_t Port = 1080;
  TSocksVersion Version = svNoSocks;
  TSocksAuthentication Authentication = saNoAuthentication;
  std::string Username;
  std::string Password;
  VOR_PUBLISHED(VOR_FIELD(Host), VOR_FIELD(Port, 1080), VOR_FIELD(Version, svNoSocks),
                VOR_FIELD(Authentication, saNoAuthentication), VOR_FIELD(Username), VOR_FIELD(Password))
  void Assign(const TPersistent* source) override;
};

class TIdIOHandler : public TIdComponent {
  VOR_CLASS(TIdIOHandler, TIdComponent)
  explicit TIdIOHandler(TComponent* owner = nullptr) : TIdComponent(owner) {}

  virtual void Open() {}
  virtual void Close() {}
  virtual bool Connected() const = 0;
  // timeoutMs: -1 none given, 0 none; anything else bounds the connect.
  virtual void ConnectClient(const std::string& host, int port, const std::string& boundIP, int boundPort,
                             int boundPortMin, int boundPortMax, int timeoutMs) = 0;
  // 1 readable, 0 timed out (timeoutMs < 0: no limit); a handler without socket raises
  // EIdConnClosedGracefully.
  virtual int Readable(int timeoutMs) = 0;
  // Bytes moved, 0 at the peer's end of stream, -1 on failure (TIdStack::WSGetLastError).
  virtual int Recv(void* buffer, int size) = 0;
  virtual int Send(const void* buffer, int size) = 0;
};

class TIdIOHandlerSocket : public TIdIOHandler {
  VOR_CLASS(TIdIOHandlerSocket, TIdIOHandler)
  explicit TIdIOHandlerSocket(TComponent* owner = nullptr);
  ~TIdIOHandlerSocket() override;

  bool UseNagle = true;
  VOR_PUBLISHED(VOR_FIELD(UseNagle, true), VOR_READONLY(SocksInfo, SocksInfo))

  TIdSocksInfo* SocksInfo() const { return socksInfo_.get(); }
  // The socket, created on first Open; nullptr before.
  TIdSocketHandle* Binding() const { return binding_.get(); }

  void Open() override;
  void Close() override;
  bool Connected() const override;
  void ConnectClient(const std::string& host, int port, const std::string& boundIP, int boundPort, int boundPortMin,
                     int boundPortMax, int timeoutMs) override;
  int Readable(int timeoutMs) override;
  int Recv(void* buffer, int size) override;
  int Send(const void* buffer, int size) override;

 private:
  // One attempt on one address: allocate, bind, options, connect.
  void ConnectAddress(const std::string& ip, int port, const std::string& boundIP, int boundPort, int boundPortMin,
                      int boundPortMax, int timeoutMs);
  void TimedConnect(const std::string& ip, int port, int timeoutMs);
  // Asks the SOCKS server the socket is connected to for a connection to host:port.
  void SocksNegotiate(const std::string& host, int port, int timeoutMs);
  void SocksSend(const std::string& bytes);
  std::string SocksRead(int count, int timeoutMs);

  std::unique_ptr<TIdSocksInfo> socksInfo_;
  std::unique_ptr<TIdSocketHandle> binding_;
};

}  // namespace vor
