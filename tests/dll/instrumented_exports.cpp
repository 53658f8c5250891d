// Test exports of the instrumented copy of the DLL: they act inside the DLL's own copy of the
// library, which a test program's statically linked copy cannot reach.
#include <atomic>

#include "vor/channels/thread_timer.h"
#include "vor/core/component.h"
#include "vor/platform/host.h"
#include "vor/startup.h"

extern "C" {

void* VorTestCreateComponent() {
  return new vor::TComponent(nullptr);
}

void VorTestFreeComponent(void* component) {
  delete static_cast<vor::TComponent*>(component);
}

void VorTestLockModule(int lock) {
  if (lock) {
    vor::LockModule();
  } else {
    vor::UnlockModule();
  }
}

namespace {
std::atomic<int> timerTicks{0};
}

// A probing timer that nobody stops: the host unloads the DLL (or ends) while it runs.
void* VorTestStartTimer(int synchronized) {
  return new vor::TROThreadTimer(
      100, [](uint32_t) { ++timerTicks; }, synchronized != 0);
}

int VorTestTimerTicks() {
  return timerTicks.load();
}

// Bit 0: the library is started; bit 1: it knows it runs as the DLL.
int VorTestState() {
  return (vor::IsStarted() ? 1 : 0) | (vor::platform::LoadedAsLibrary() ? 2 : 0);
}
}
