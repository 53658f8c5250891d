/*
 * Registers the HTTP and TCP channel classes and the remote service class at start-up. It removes
 * them again in reverse order at shutdown, then empties the proxy registry.
 */
#include "vor/channels/registration.h"

#include "vor/channels/http_channel.h"
#include "vor/channels/remote_service.h"
#include "vor/channels/tcp_channel.h"
#include "vor/core/streaming.h"

namespace vor {

void RegisterChannelClasses() {
  AddChannelClass(&TROHTTPChannel::StaticClass());
  AddChannelClass(&TROTCPChannel::StaticClass());
  RegisterClass(&TRORemoteService::StaticClass());
}

void UnregisterChannelClasses() {
  // Removal runs in the reverse order of registration.
  UnRegisterClass(&TRORemoteService::StaticClass());
  RemoveChannelClass(&TROTCPChannel::StaticClass());
  RemoveChannelClass(&TROHTTPChannel::StaticClass());
  ClearProxyClasses();
}

}  // namespace vor
