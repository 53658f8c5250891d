/*
 * Registers the six network component classes listed in kClasses with the class registry, and
 * removes them again. Unregistering also releases the socket library, so it belongs after the last
 * use of the network stack.
 */
#include "vor/net/net_classes.h"

#include "vor/core/streaming.h"
#include "vor/net/anti_freeze.h"
#include "vor/net/cookies.h"
#include "vor/net/http.h"
#include "vor/net/ssl_io_handler.h"
#include "vor/net/stack.h"

namespace vor {

namespace {
// The one list both functions walk, so registration and unregistration always cover the same
// classes.
const TClass* const kClasses[] = {&TIdTCPClient::StaticClass(),       &TIdHTTP::StaticClass(),
                                  &TIdIOHandlerSocket::StaticClass(), &TIdSSLIOHandlerSocket::StaticClass(),
                                  &TIdCookieManager::StaticClass(),   &TIdAntiFreeze::StaticClass()};
}  // namespace

void RegisterNetClasses() {
  for (const TClass* c : kClasses) RegisterClass(c);
}

void UnregisterNetClasses() {
  for (const TClass* c : kClasses) UnRegisterClass(c);
  // Released after the classes are removed from the registry.
  TIdStack::ReleaseSocketLibrary();
}

}  // namespace vor
