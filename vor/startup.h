// Library start-up and shutdown, and the library's life as a loadable module.
//
// Startup() fills the process-wide class registries in a fixed order (message classes, channel
// classes, complex types, exception classes, then the rest) and records the calling thread as the
// host's main thread. It runs once per process, before first use: hosts call it (or create a
// StartupGuard), the Windows DLL calls it when it is loaded. Shutdown() runs the shutdown hooks,
// clears the registries and releases what start-up created; a later Startup() starts afresh.
//
// Both are idempotent and thread-safe; they must not run while other threads use the library.
#pragma once

#include <cstdint>

namespace vor {

// Why the library stops.
// - HostCall: a host program called Shutdown; threads of the library may be joined.
// - LibraryUnload: the DLL is being unloaded (FreeLibrary). The loader lock is held, and a thread
//   cannot end without it: a library thread must be told to stop and released, never joined.
// - ProcessExit: the process is ending and every other thread is already gone: nothing may wait
//   for a thread of the library, not even for a signal from it.
enum class ShutdownReason { HostCall, LibraryUnload, ProcessExit };

void Startup();
void Shutdown(ShutdownReason reason = ShutdownReason::HostCall);
bool IsStarted();

// A layer that owns threads (the channels' probing timers) registers a hook while it starts; every
// Shutdown runs the hooks, newest first, before it clears the registries, and then forgets them.
// Adding a hook twice has no effect.
using ShutdownHook = void (*)(ShutdownReason reason);
void AddShutdownHook(ShutdownHook hook);
void RemoveShutdownHook(ShutdownHook hook);

// The unload rule of the DLL (DllCanUnloadNow): the module may go only while no object of the
// library is alive (LiveObjectCount, vor/core/interfaces.h) and no host holds a module lock
// (the COM server lock, IClassFactory::LockServer).
void LockModule();
void UnlockModule();
int32_t ModuleLockCount();
bool CanUnloadModule();

// Runs Startup on construction and Shutdown on destruction.
class StartupGuard {
 public:
  StartupGuard() { Startup(); }
  ~StartupGuard() { Shutdown(); }
  StartupGuard(const StartupGuard&) = delete;
  StartupGuard& operator=(const StartupGuard&) = delete;
};

}  // namespace vor
