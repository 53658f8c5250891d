// The one place that registers the library's built-in classes, in a fixed order: message classes,
// channel classes, complex types, exception classes, then the rest. Each subsystem offers a
// register/unregister pair; this file calls them.
#include "vor/startup.h"

#include <mutex>

#include "vor/channels/registration.h"
#include "vor/core/component.h"
#include "vor/core/streaming.h"
#include "vor/crypto/registration.h"
#include "vor/net/net_classes.h"
#include "vor/diskinfo/hdd_info.h"
#include "vor/platform/main_thread.h"
#include "vor/remoting/registration.h"

namespace vor {

namespace {
std::mutex startupMutex;
bool started = false;

void RegisterCoreClasses() {
  RegisterClass(&TComponent::StaticClass());
}
}  // namespace

void Startup() {
  std::lock_guard<std::mutex> g(startupMutex);
  if (started) return;
  platform::SetMainThread();
  RegisterMessageClasses();
  RegisterChannelClasses();
  RegisterRemotingTypes();
  RegisterCoreClasses();
  RegisterCryptoClasses();
  RegisterNetClasses();
  RegisterDiskInfoClasses();
  started = true;
}

void Shutdown() {
  std::lock_guard<std::mutex> g(startupMutex);
  if (!started) return;
  UnregisterChannelClasses();
  UnregisterRemotingClasses();
  UnregisterCryptoClasses();
  UnregisterNetClasses();
  UnregisterDiskInfoClasses();
  ClearClassRegistry();
  started = false;
}

bool IsStarted() {
  std::lock_guard<std::mutex> g(startupMutex);
  return started;
}

}  // namespace vor
