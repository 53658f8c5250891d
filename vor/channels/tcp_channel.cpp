/*
 * Builds the TCP channel: the constructor makes the network client, and destruction stops probing
 * first.
 */
#include "vor/channels/tcp_channel.h"

namespace vor {

TROTCPChannel::TROTCPChannel(TComponent* aOwner) : TROCustomSocketChannel(aOwner) {
  SetupClient();
}

TROTCPChannel::~TROTCPChannel() {
  StopProbing();
}

}  // namespace vor
