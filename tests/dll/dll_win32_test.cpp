// vorirudore.dll as a host loads it: LoadLibrary, GetProcAddress, FreeLibrary. The DLLs sit
// beside the test program (the build puts programs and DLLs in one folder).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "vor/platform/sync.h"
#include "vor/platform/thread.h"

namespace {

using GetClassObjectFn = HRESULT(__stdcall*)(REFCLSID, REFIID, void**);
using NoArgFn = HRESULT(__stdcall*)();

// GetProcAddress answers a generic function pointer; the detour through void (*)() tells the
// compiler the cast to the real signature is deliberate.
template <class Fn>
Fn ProcAs(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

std::string BesideThisProgram(const char* file) {
  char path[MAX_PATH * 4];
  const DWORD n = ::GetModuleFileNameA(nullptr, path, sizeof path);
  std::string dir(path, n);
  return dir.substr(0, dir.find_last_of("\\/") + 1) + file;
}

class Library {
 public:
  explicit Library(const char* file) : path_(BesideThisProgram(file)), module_(::LoadLibraryA(path_.c_str())) {}
  ~Library() { Free(); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool Loaded() const { return module_ != nullptr; }
  const std::string& Path() const { return path_; }
  bool Free() {
    const bool freed = module_ && ::FreeLibrary(module_);
    module_ = nullptr;
    return freed;
  }
  template <class Fn>
  Fn Proc(const char* name) const {
    return ProcAs<Fn>(module_, name);
  }

 private:
  std::string path_;
  HMODULE module_;
};

const CLSID kSomeClass = {0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};
const IID kIClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

TEST(Dll, ServesNoClassAllowsUnloadAndRegistersNothing) {
  Library dll("vorirudore.dll");
  ASSERT_TRUE(dll.Loaded()) << dll.Path() << ": error " << ::GetLastError();
  const auto getClassObject = dll.Proc<GetClassObjectFn>("DllGetClassObject");
  const auto canUnloadNow = dll.Proc<NoArgFn>("DllCanUnloadNow");
  const auto registerServer = dll.Proc<NoArgFn>("DllRegisterServer");
  const auto unregisterServer = dll.Proc<NoArgFn>("DllUnregisterServer");
  ASSERT_TRUE(getClassObject && canUnloadNow && registerServer && unregisterServer);

  void* out = &out;
  EXPECT_EQ(getClassObject(kSomeClass, kIClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr) << "a failed DllGetClassObject must clear its out pointer";
  EXPECT_EQ(getClassObject(kSomeClass, kIClassFactory, nullptr), E_POINTER);
  EXPECT_EQ(canUnloadNow(), S_OK) << "start-up left an object alive or a lock held";
  EXPECT_EQ(registerServer(), S_OK);
  EXPECT_EQ(unregisterServer(), S_OK);
  EXPECT_TRUE(dll.Free());
}

TEST(Dll, CanUnloadNowFollowsObjectsAndLocksInsideTheDll) {
  Library dll("vorirudore_instrumented.dll");
  ASSERT_TRUE(dll.Loaded()) << dll.Path() << ": error " << ::GetLastError();
  const auto canUnloadNow = dll.Proc<NoArgFn>("DllCanUnloadNow");
  const auto create = dll.Proc<void* (*)()>("VorTestCreateComponent");
  const auto destroy = dll.Proc<void (*)(void*)>("VorTestFreeComponent");
  const auto lock = dll.Proc<void (*)(int)>("VorTestLockModule");
  ASSERT_TRUE(canUnloadNow && create && destroy && lock);

  EXPECT_EQ(canUnloadNow(), S_OK);
  void* first = create();
  void* second = create();
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  destroy(first);
  EXPECT_EQ(canUnloadNow(), S_FALSE) << "one object is still alive";
  destroy(second);
  EXPECT_EQ(canUnloadNow(), S_OK);
  lock(1);
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  lock(0);
  EXPECT_EQ(canUnloadNow(), S_OK);
}

TEST(Dll, LoadingStartsTheLibraryAndItStartsAgainAfterAnUnload) {
  for (int round = 0; round < 3; ++round) {
    Library dll("vorirudore_instrumented.dll");
    ASSERT_TRUE(dll.Loaded()) << "round " << round;
    const auto state = dll.Proc<int (*)()>("VorTestState");
    ASSERT_TRUE(state);
    EXPECT_EQ(state(), 3) << "round " << round << ": started, and as the DLL";
    EXPECT_TRUE(dll.Free());
  }
}

// A host's message loop, bounded: dispatches window messages until `done` answers true.
template <class Done>
bool DispatchMessagesUntil(Done done) {
  const DWORD start = ::GetTickCount();
  while (!done() && ::GetTickCount() - start < 10000) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return done();
}

TEST(Dll, UnloadLetsARunningProbingTimerGoWithoutJoiningIt) {
  // The host frees the DLL while a timer thread of the library still runs (its channel was never
  // freed). The unload runs under the loader lock, where joining that thread would never return;
  // the thread must be stopped and released, and must not run on in the unloaded code.
  for (const int synchronized : {0, 1}) {
    Library dll("vorirudore_instrumented.dll");
    ASSERT_TRUE(dll.Loaded());
    const auto start = dll.Proc<void* (*)(int)>("VorTestStartTimer");
    const auto ticks = dll.Proc<int (*)()>("VorTestTimerTicks");
    ASSERT_TRUE(start && ticks);
    ASSERT_NE(start(synchronized), nullptr);
    // A synchronized tick runs in the thread that loaded the DLL, woken through its message loop.
    EXPECT_TRUE(DispatchMessagesUntil([&] { return ticks() >= 2; })) << "synchronized " << synchronized;
    EXPECT_TRUE(dll.Free()) << "synchronized " << synchronized;
    ::Sleep(250);  // a thread still running in the unloaded code would crash the process by now
  }
}

TEST(Dll, LoadedInOneThreadAndUnloadedInAnother) {
  // A host may load its plug-ins from a worker thread: that thread then owns what start-up made
  // for the main thread, and the unload runs elsewhere.
  HMODULE module = nullptr;
  const std::string path = BesideThisProgram("vorirudore.dll");
  vor::platform::Thread([&] { module = ::LoadLibraryA(path.c_str()); }).Join();
  ASSERT_NE(module, nullptr);
  const auto canUnloadNow = ProcAs<NoArgFn>(module, "DllCanUnloadNow");
  ASSERT_TRUE(canUnloadNow);
  EXPECT_EQ(canUnloadNow(), S_OK);
  EXPECT_TRUE(::FreeLibrary(module));

  Library again("vorirudore.dll");
  ASSERT_TRUE(again.Loaded());
  EXPECT_EQ(again.Proc<NoArgFn>("DllCanUnloadNow")(), S_OK);
}

}  // namespace
