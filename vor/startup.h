// Library start-up and shutdown.
//
// Startup() fills the process-wide class registries in a fixed order (message classes, channel
// classes, complex types, exception classes, then the rest) and records the calling thread as the
// host's main thread. It runs once per process, before first use: hosts call it (or create a
// StartupGuard), the Windows DLL calls it when it is loaded. Shutdown() clears the registries and
// releases what start-up created; a later Startup() starts afresh.
//
// Both are idempotent and thread-safe; they must not run while other threads use the library.
#pragma once

namespace vor {

void Startup();
void Shutdown();
bool IsStarted();

// Runs Startup on construction and Shutdown on destruction.
class StartupGuard {
 public:
  StartupGuard() { Startup(); }
  ~StartupGuard() { Shutdown(); }
  StartupGuard(const StartupGuard&) = delete;
  StartupGuard& operator=(const StartupGuard&) = delete;
};

}  // namespace vor
