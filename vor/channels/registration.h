// Start-up registrations of the transport-channel layer, called by vor/startup.cpp only, between the
// message classes and the complex types.
//
// RegisterChannelClasses enters TROHTTPChannel and TROTCPChannel into the channel-class list (which
// also registers them with component streaming) and registers TRORemoteService with component
// streaming. UnregisterChannelClasses removes them and empties the proxy class registry.
#pragma once

namespace vor {

void RegisterChannelClasses();
void UnregisterChannelClasses();

}  // namespace vor
