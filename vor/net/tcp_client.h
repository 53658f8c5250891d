// TIdTCPClient: the connection that connects itself to Host:Port.
//
// Connect creates a socket I/O handler of its own when none is set (freed again at Disconnect),
// resolves the host to all its addresses (IPv4 and IPv6; an IPv6 address may be given bare or in
// brackets), and for each in turn until one connects binds to BoundIP/BoundPort or into
// BoundPortMin..BoundPortMax and connects (timed when a timeout is given or an anti-freeze is in
// use); then it reports hsConnected and OnConnected. Any failure closes the socket and propagates
// unchanged (of several addresses, the last one's failure).
#pragma once

#include <string>

#include "vor/net/tcp_connection.h"

namespace vor {

class TIdTCPClient : public TIdTCPConnection {
  VOR_CLASS(TIdTCPClient, TIdTCPConnection)
  explicit TIdTCPClient(TComponent* owner = nullptr);

  int32_t BoundPortMin = 0;
  int32_t BoundPortMax = 0;
  TNotifyEvent OnConnected;
  // The owning component's own hook, run on a new connection just before OnConnected; it is not
  // published, so the user's OnConnected (stored by handler name) never replaces it.
  std::function<void()> AfterConnect;

  const std::string& Host() const { return host_; }
  virtual void SetHost(const std::string& host) { host_ = host; }
  int32_t Port() const { return port_; }
  virtual void SetPort(int32_t port) { port_ = port; }
  std::string BoundIP;
  int32_t BoundPort = 0;
  // The longest wait for a connection to one address in milliseconds, whoever asks for it: 0
  // waits without limit; more gives up on that address after that long (EIdConnectTimeout
  // "Connect timed out." when it was the last; a name with several addresses may wait that long
  // for each). -1 (the default) leaves the wait to the caller of Connect: the HTTP client waits
  // as long as its ReadTimeout, the TCP channel without limit. ReadTimeout (TIdTCPConnection) bounds each wait
  // for reply bytes the same way; both are stored with the channel's settings
  // ("NetClient.ConnectTimeout", "NetClient.ReadTimeout").
  int32_t ConnectTimeout = -1;

  VOR_PUBLISHED(VOR_PROPERTY(Host, Host, SetHost), VOR_PROPERTY(Port, Port, SetPort, 0), VOR_FIELD(BoundIP),
                VOR_FIELD(BoundPort, 0), VOR_FIELD(ConnectTimeout, -1), VOR_EVENT(OnConnected))

  // timeoutMs -1: none given (a plain blocking connect, or 120 s while an anti-freeze is in use);
  // 0: none; otherwise the connect to each address gives up after that long. A
  // ConnectTimeout of 0 or more takes the place of timeoutMs.
  virtual void Connect(int timeoutMs = -1);
  void Connect(const std::string& host, int32_t port, int timeoutMs = -1);

 protected:
  std::string host_;
  int32_t port_ = 0;
};

}  // namespace vor
