// Test exports of the instrumented copy of the DLL: they act inside the DLL's own copy of the
// library, which a test program's statically linked copy cannot reach.
#include "vor/core/component.h"
#include "vor/startup.h"

extern "C" {

void* VorTestCreateComponent() { return new vor::TComponent(nullptr); }

void VorTestFreeComponent(void* component) { delete static_cast<vor::TComponent*>(component); }

void VorTestLockModule(int lock) {
  if (lock) {
    vor::LockModule();
  } else {
    vor::UnlockModule();
  }
}

// Bit 0: the library is started; bit 1: it knows it runs as the DLL.
int VorTestState() { return (vor::IsStarted() ? 1 : 0) | (vor::LoadedAsLibrary() ? 2 : 0); }

}
