// TROTCPChannel: carries each request and reply as one length-prefixed frame over a TCP connection
// to Host:Port (4-byte signed length, most significant byte first, then the bytes; nothing else on
// the connection). The exchange and its connection rules are TROCustomSocketChannel's (see
// socket_channel.h): KeepAlive keeps one connection across calls, DisableNagle sets TCP_NODELAY on
// every new connection. Host and Port have no storage of their own: they are the client's.
//
// The exchange does not check the target: an empty or wrong Host shows up as the client's
// connection failure, which failover treats like any other failed attempt.
#pragma once

#include <string>

#include "vor/channels/socket_channel.h"

namespace vor {

class TROTCPChannel : public TROCustomSocketChannel {
  VOR_CLASS(TROTCPChannel, TROCustomSocketChannel)
  static constexpr int32_t kDefaultPort = 8090;

  explicit TROTCPChannel(TComponent* aOwner = nullptr);
  ~TROTCPChannel() override;

  const std::string& Host() const { return NetClient()->Host(); }
  int32_t Port() const { return NetClient()->Port(); }

  VOR_PUBLISHED(VOR_PROPERTY(Host, Host, SetHost), VOR_PROPERTY(Port, Port, SetPort, kDefaultPort),
                VOR_FIELD(KeepAlive, false), VOR_FIELD(DisableNagle, false), VOR_READONLY(NetClient, NetClient))
};

}  // namespace vor
