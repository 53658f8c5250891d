// The library as a module: the unload rule that DllCanUnloadNow reports, and the shutdown hooks
// through which layers owning threads learn how they may stop them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "vor/core/component.h"
#include "vor/core/interfaces.h"
#include "vor/core/streaming.h"
#include "vor/platform/host.h"
#include "vor/startup.h"

namespace {

// Unloading is allowed only when LiveObjectCount and the lock count are both zero. The first
// ASSERT catches objects leaked by earlier tests in the same process.
TEST(Module, CanUnloadOnlyWithoutLiveObjectsAndLocks) {
  ASSERT_TRUE(vor::CanUnloadModule()) << vor::LiveObjectCount() << " objects alive before the test";
  {
    auto owner = std::make_unique<vor::TComponent>();
    // The child is not leaked: the owner frees it, so leaving the scope takes the count from 2
    // back to 0.
    new vor::TComponent(owner.get());  // owned: freed with its owner
    EXPECT_EQ(vor::LiveObjectCount(), 2);
    EXPECT_FALSE(vor::CanUnloadModule());
  }
  EXPECT_TRUE(vor::CanUnloadModule());
  {
    // A reference-counted object counts as live for as long as the ComPtr holds it.
    vor::ComPtr<vor::IInterface> ref(new vor::TInterfacedObject);
    EXPECT_FALSE(vor::CanUnloadModule()) << "a host holds a reference-counted object";
  }
  EXPECT_TRUE(vor::CanUnloadModule());

  vor::LockModule();
  vor::LockModule();
  EXPECT_FALSE(vor::CanUnloadModule());
  vor::UnlockModule();
  EXPECT_FALSE(vor::CanUnloadModule()) << "one lock is still held";
  vor::UnlockModule();
  EXPECT_TRUE(vor::CanUnloadModule());
  // If this unbalanced unlock went below zero, the next LockModule would bring the count back to 0
  // and wrongly report the module as unloadable.
  vor::UnlockModule();  // unbalanced: ignored, so that the next lock still counts
  vor::LockModule();
  EXPECT_FALSE(vor::CanUnloadModule());
  vor::UnlockModule();
  EXPECT_EQ(vor::ModuleLockCount(), 0);
}

// Records each hook call as (hook number, reason) in call order.
std::vector<std::pair<int, vor::ShutdownReason>> hookCalls;
bool registryFilledDuringHook = false;
void FirstHook(vor::ShutdownReason reason) {
  hookCalls.emplace_back(1, reason);
}
void SecondHook(vor::ShutdownReason reason) {
  hookCalls.emplace_back(2, reason);
  registryFilledDuringHook = vor::GetClass("TComponent") != nullptr;
}

TEST(Module, ShutdownRunsHooksNewestFirstBeforeClearingAndForgetsThem) {
  ASSERT_TRUE(vor::IsStarted());
  hookCalls.clear();
  vor::AddShutdownHook(&FirstHook);
  vor::AddShutdownHook(&SecondHook);
  // Adding FirstHook again is ignored, so it runs once. The expected order is newest first:
  // SecondHook, then FirstHook.
  vor::AddShutdownHook(&FirstHook);  // already there
  vor::Shutdown(vor::ShutdownReason::LibraryUnload);
  EXPECT_FALSE(vor::IsStarted());
  EXPECT_EQ(vor::GetClass("TComponent"), nullptr);
  const std::vector<std::pair<int, vor::ShutdownReason>> expected = {{2, vor::ShutdownReason::LibraryUnload},
                                                                     {1, vor::ShutdownReason::LibraryUnload}};
  EXPECT_EQ(hookCalls, expected);
  EXPECT_TRUE(registryFilledDuringHook) << "hooks must run while the registries are still filled";

  // After a restart, hooks from the earlier run are forgotten and a removed hook does not run. The
  // final Startup leaves the library started for later tests.
  vor::Startup();
  EXPECT_NE(vor::GetClass("TComponent"), nullptr);
  hookCalls.clear();
  vor::AddShutdownHook(&FirstHook);
  vor::RemoveShutdownHook(&FirstHook);
  vor::Shutdown();
  vor::Startup();
  EXPECT_TRUE(hookCalls.empty()) << "hooks of an earlier run or removed hooks ran";
}

TEST(Module, AProgramIsNotTheLibraryModule) {
  // A test program links the library statically, so it is not loaded as the library module.
  EXPECT_FALSE(vor::platform::LoadedAsLibrary());
}

}  // namespace
