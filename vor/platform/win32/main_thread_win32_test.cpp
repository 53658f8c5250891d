// The main-thread queue on Windows: queued work wakes the main thread's message loop, so a host
// that only dispatches window messages runs it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "vor/platform/main_thread.h"
#include "vor/platform/thread.h"

namespace vor::platform {
namespace {

// A host's message loop, bounded: dispatches window messages until `done`.
bool DispatchMessagesUntil(const std::atomic<bool>& done) {
  const DWORD start = ::GetTickCount();
  while (!done && ::GetTickCount() - start < 10000) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return done;
}

TEST(MainThreadWin32, MessageLoopRunsSynchronizedWork) {
  ASSERT_TRUE(IsMainThread());
  const DWORD mainId = ::GetCurrentThreadId();
  std::atomic<int> ranInMain{0};
  std::atomic<bool> workerDone{false};
  Thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      Synchronize([&] {
        if (::GetCurrentThreadId() == mainId) ++ranInMain;
      });
    }
    workerDone = true;
  });
  EXPECT_TRUE(DispatchMessagesUntil(workerDone)) << "the message loop never ran the queued work";
  worker.Join();
  EXPECT_EQ(ranInMain.load(), 3);
}

TEST(MainThreadWin32, CallsQueuedTogetherPostOneWakeUp) {
  // Eight workers queue while the main thread does not pump: one wake-up message must be waiting
  // (not none, which would leave the work to CheckSynchronize, and not one per call, which floods
  // the queue of a host that does not pump).
  std::atomic<int> started{0}, ran{0};
  std::vector<std::unique_ptr<Thread>> workers;
  for (int i = 0; i < 8; ++i) {
    workers.push_back(std::make_unique<Thread>([&] {
      ++started;
      Synchronize([&] { ++ran; });
    }));
  }
  while (started < 8) ::Sleep(1);
  ::Sleep(500);  // the last ones to start may still be on their way into Synchronize on a busy machine
  std::vector<MSG> pending;
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) pending.push_back(msg);
  const auto wakeUps = std::count_if(pending.begin(), pending.end(),
                                     [](const MSG& m) { return m.hwnd != nullptr && m.message >= WM_APP; });
  EXPECT_EQ(wakeUps, 1);
  for (const MSG& m : pending) ::DispatchMessageW(&m);
  for (int i = 0; i < 1000 && ran < 8; ++i) CheckSynchronize(10);
  workers.clear();
  EXPECT_EQ(ran.load(), 8);
}

TEST(MainThreadWin32, CheckSynchronizeStillWorksWhenTheHostPumpsIt) {
  std::atomic<bool> workerDone{false};
  bool ran = false;
  Thread worker([&] {
    Synchronize([&] { ran = true; });
    workerDone = true;
  });
  for (int i = 0; i < 1000 && !workerDone; ++i) CheckSynchronize(10);
  worker.Join();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace vor::platform
