// Contract tests of the main-thread queue. The test program's main thread started the library, so
// it is the main thread here; it pumps the queue explicitly (CheckSynchronize, WaitPumping).
#include "vor/platform/main_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "vor/platform/thread.h"

namespace vor::platform {
namespace {

// Pumps the queue until `done` is set or about ten seconds have passed.
bool PumpUntil(const std::atomic<bool>& done) {
  for (int i = 0; i < 1000 && !done; ++i) CheckSynchronize(10);
  return done;
}

TEST(MainThread, SynchronizeRunsInTheMainThreadAndReturnsAfterIt) {
  ASSERT_TRUE(IsMainThread());
  const ThreadId mainId = CurrentThreadId();
  ThreadId ranIn = 0;
  std::atomic<bool> workerDone{false};
  Thread worker([&] {
    EXPECT_FALSE(IsMainThread());
    Synchronize([&] { ranIn = CurrentThreadId(); });
    EXPECT_EQ(ranIn, mainId) << "Synchronize returned before the main thread ran the function";
    workerDone = true;
  });
  EXPECT_TRUE(PumpUntil(workerDone));
  worker.Join();
  EXPECT_EQ(ranIn, mainId);
  EXPECT_FALSE(CheckSynchronize()) << "nothing left in the queue";
}

TEST(MainThread, SynchronizeInTheMainThreadRunsAtOnce) {
  bool ran = false;
  Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(MainThread, ExceptionReachesTheCallingThread) {
  std::string caught;
  std::atomic<bool> workerDone{false};
  Thread worker([&] {
    try {
      Synchronize([] { throw std::runtime_error("from the main thread"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    workerDone = true;
  });
  EXPECT_TRUE(PumpUntil(workerDone));
  worker.Join();
  EXPECT_EQ(caught, "from the main thread");
}

TEST(MainThread, CancelledBeforeItRanIsDropped) {
  Event cancel(true, true);
  std::atomic<bool> ran{false};
  bool result = true;
  Thread worker([&] { result = Synchronize([&] { ran = true; }, cancel); });
  worker.Join();  // the worker gives up without the main thread pumping
  EXPECT_FALSE(result);
  EXPECT_FALSE(CheckSynchronize());
  EXPECT_FALSE(ran.load());
}

TEST(MainThread, WaitPumpingRunsQueuedWorkWhileWaiting) {
  Event finished(true, false);
  std::atomic<bool> ran{false};
  Thread worker([&] {
    Synchronize([&] { ran = IsMainThread(); });
    finished.Set();
  });
  // Without pumping, the worker would wait for the main thread and the main thread for the worker.
  EXPECT_EQ(WaitPumping(finished, 10000), WaitResult::Signaled);
  worker.Join();
  EXPECT_TRUE(ran.load());
}

TEST(MainThread, ProcessMessagesRunsTheHookAndTheQueue) {
  int hookCalls = 0;
  const ProcessMessagesHook previous = SetProcessMessagesHook([&] { ++hookCalls; });
  ProcessMessages();
  EXPECT_EQ(hookCalls, 1);
  SetProcessMessagesHook(previous);
  ProcessMessages();
  EXPECT_EQ(hookCalls, 1);
}

}  // namespace
}  // namespace vor::platform
