// The entry points of vorirudore.dll, the library as a host loads it in-process.
//
// The four exports are those of an in-process COM server. The library serves no class through
// them: hosts use its components directly. What a COM host may still rely on:
// - DllGetClassObject answers CLASS_E_CLASSNOTAVAILABLE (and clears the out pointer);
// - DllCanUnloadNow answers S_OK only while no object of the library is alive and no module lock
//   is held, S_FALSE otherwise;
// - DllRegisterServer / DllUnregisterServer have nothing to write and succeed.
// Loading runs the library's start-up; unloading runs its shutdown, which tells thread-owning
// layers (through their shutdown hooks) whether threads may still be waited for.
//
// This file is linked into the DLL only, never into the static library.
#include <windows.h>

#include <objbase.h>

#include "vor/platform/host.h"
#include "vor/startup.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID reserved) {
  try {
    switch (reason) {
      case DLL_PROCESS_ATTACH:
        vor::platform::SetLoadedAsLibrary(true);
        vor::Startup();
        break;
      case DLL_PROCESS_DETACH:
        // A non-null `reserved` means the process is exiting rather than the DLL being freed.
        vor::Shutdown(reserved ? vor::ShutdownReason::ProcessExit : vor::ShutdownReason::LibraryUnload);
        break;
      default:
        break;
    }
  } catch (...) {
    return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID /*clsid*/, REFIID /*iid*/, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
  return vor::CanUnloadModule() ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() {
  return S_OK;
}

STDAPI DllUnregisterServer() {
  return S_OK;
}
