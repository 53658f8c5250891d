// The one place that registers the library's built-in classes, in a fixed order: message classes,
// channel classes, complex types, exception classes, then the rest. Each subsystem offers a
// register/unregister pair; this file calls them.
#include "vor/startup.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "vor/channels/registration.h"
#include "vor/channels/thread_timer.h"
#include "vor/core/component.h"
#include "vor/core/interfaces.h"
#include "vor/core/streaming.h"
#include "vor/crypto/registration.h"
#include "vor/diskinfo/hdd_info.h"
#include "vor/net/net_classes.h"
#include "vor/platform/main_thread.h"
#include "vor/remoting/registration.h"

namespace vor {

namespace {
std::mutex startupMutex;
bool started = false;
// A lock of its own: layers add their hooks while Startup holds startupMutex.
std::mutex hooksMutex;
std::vector<ShutdownHook> shutdownHooks;
std::atomic<int32_t> moduleLocks{0};

void RegisterCoreClasses() {
  RegisterClass(&TComponent::StaticClass());
}

// Probing timers still running when the library stops: joined when a host shuts the library down,
// stopped and let go without a join when the DLL is unloaded (the loader lock is held), told to stop
// without any wait when the process ends (their threads are already gone).
void ReleaseChannelThreads(ShutdownReason reason) {
  TROThreadTimer::ReleaseAllTimers(reason == ShutdownReason::HostCall        ? TTimerRelease::Join
                                   : reason == ShutdownReason::LibraryUnload ? TTimerRelease::SignalWait
                                                                             : TTimerRelease::SignalOnly);
}
}  // namespace

void Startup() {
  std::lock_guard<std::mutex> g(startupMutex);
  if (started) return;
  platform::SetMainThread();
  RegisterMessageClasses();
  RegisterChannelClasses();
  AddShutdownHook(&ReleaseChannelThreads);
  RegisterRemotingTypes();
  RegisterCoreClasses();
  RegisterCryptoClasses();
  RegisterNetClasses();
  RegisterDiskInfoClasses();
  started = true;
}

void Shutdown(ShutdownReason reason) {
  std::vector<ShutdownHook> hooks;
  {
    std::lock_guard<std::mutex> g(startupMutex);
    if (!started) return;
  }
  {
    std::lock_guard<std::mutex> g(hooksMutex);
    hooks.swap(shutdownHooks);
  }
  // Outside the lock: a hook may stop threads that call into the library on their way out.
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)(reason);
  std::lock_guard<std::mutex> g(startupMutex);
  if (!started) return;
  UnregisterChannelClasses();
  UnregisterRemotingClasses();
  UnregisterCryptoClasses();
  UnregisterNetClasses();
  UnregisterDiskInfoClasses();
  ClearClassRegistry();
  // When the process exits the window system may already be gone with the other threads.
  if (reason != ShutdownReason::ProcessExit) platform::ReleaseMainThread();
  started = false;
}

bool IsStarted() {
  std::lock_guard<std::mutex> g(startupMutex);
  return started;
}

void AddShutdownHook(ShutdownHook hook) {
  std::lock_guard<std::mutex> g(hooksMutex);
  if (hook && std::find(shutdownHooks.begin(), shutdownHooks.end(), hook) == shutdownHooks.end()) {
    shutdownHooks.push_back(hook);
  }
}

void RemoveShutdownHook(ShutdownHook hook) {
  std::lock_guard<std::mutex> g(hooksMutex);
  shutdownHooks.erase(std::remove(shutdownHooks.begin(), shutdownHooks.end(), hook), shutdownHooks.end());
}

void LockModule() {
  ++moduleLocks;
}
void UnlockModule() {
  // An unbalanced unlock must not leave a negative count that hides a later lock.
  int32_t n = moduleLocks.load();
  while (n > 0 && !moduleLocks.compare_exchange_weak(n, n - 1)) {
  }
}
int32_t ModuleLockCount() {
  return moduleLocks.load();
}
bool CanUnloadModule() {
  return LiveObjectCount() == 0 && moduleLocks.load() == 0;
}

}  // namespace vor
