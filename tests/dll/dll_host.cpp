// A host program of vorirudore.dll: loads it from its own directory, calls the four exports
// through GetProcAddress, and ends without unloading it, so that the library's shutdown runs on the
// process-exit path. Exit code 0 when every answer was right; a hang or a crash at exit fails too.
// With the argument "timer" it loads the instrumented copy of the DLL instead and leaves a probing
// timer running at exit.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {
using GetClassObjectFn = HRESULT(__stdcall*)(REFCLSID, REFIID, void**);
using NoArgFn = HRESULT(__stdcall*)();

template <class Fn>
Fn ProcAs(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

int Fail(const char* what) {
  std::fprintf(stderr, "vor_dll_host: %s\n", what);
  return 1;
}
}  // namespace

int main(int argc, char** argv) {
  const bool withTimer = argc > 1 && std::strcmp(argv[1], "timer") == 0;
  const HMODULE dll = ::LoadLibraryA(withTimer ? "vorirudore_instrumented.dll" : "vorirudore.dll");
  if (!dll) return Fail("LoadLibrary failed");
  const auto getClassObject = ProcAs<GetClassObjectFn>(dll, "DllGetClassObject");
  const auto canUnloadNow = ProcAs<NoArgFn>(dll, "DllCanUnloadNow");
  const auto registerServer = ProcAs<NoArgFn>(dll, "DllRegisterServer");
  const auto unregisterServer = ProcAs<NoArgFn>(dll, "DllUnregisterServer");
  if (!getClassObject || !canUnloadNow || !registerServer || !unregisterServer) return Fail("an export is missing");

  const CLSID someClass = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  const IID classFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  void* factory = &factory;
  if (getClassObject(someClass, classFactory, &factory) != CLASS_E_CLASSNOTAVAILABLE) {
    return Fail("DllGetClassObject served a class");
  }
  if (factory != nullptr) return Fail("DllGetClassObject left the out pointer set");
  if (canUnloadNow() != S_OK) return Fail("DllCanUnloadNow refused with nothing alive");
  if (registerServer() != S_OK) return Fail("DllRegisterServer failed");
  if (unregisterServer() != S_OK) return Fail("DllUnregisterServer failed");
  if (withTimer) {
    const auto startTimer = ProcAs<void* (*)(int)>(dll, "VorTestStartTimer");
    if (!startTimer || !startTimer(0)) return Fail("cannot start a timer");
    ::Sleep(250);
  }
  std::puts("vor_dll_host: all exports answered as expected");
  return 0;
}
