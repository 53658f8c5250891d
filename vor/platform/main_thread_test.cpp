/*
 * Checks the main-thread queue with the test runner's thread as the main thread. Worker threads
 * call Synchronize while the test body pumps CheckSynchronize or WaitPumping until they are done.
 * The tests check where queued work runs, that exceptions come back to the caller, that cancelled
 * work is dropped, and when the process-messages hook is called. A last test covers events,
 * recursive critical sections and nested read locks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "vor/platform/clock.h"
#include "vor/platform/main_thread.h"
#include "vor/platform/sync.h"
#include "vor/platform/thread.h"

namespace vor::platform {
namespace {

TEST(MainThread, SynchronizeFromSeveralThreadsRunsEverythingInTheMainThread) {
  // Every test here depends on the runner's thread being the main thread; otherwise
  // CheckSynchronize does nothing and each worker stays blocked inside Synchronize.
  ASSERT_TRUE(IsMainThread());
  const ThreadId mainId = CurrentThreadId();
  std::atomic<int> ran{0};
  std::atomic<int> wrongThread{0};
  std::atomic<int> finished{0};
  std::vector<std::unique_ptr<Thread>> workers;
  for (int t = 0; t < 4; ++t) {
    workers.push_back(std::make_unique<Thread>([&] {
      for (int i = 0; i < 25; ++i) {
        Synchronize([&] {
          if (CurrentThreadId() != mainId) ++wrongThread;
          ++ran;
        });
      }
      ++finished;
    }));
  }
  // Pump until all four workers have returned from their last call, capped at 10 seconds so a lost
  // wake-up fails the counts instead of hanging; 4 workers times 25 calls gives the expected 100.
  const uint32_t start = GetTickCount();
  while (finished < 4 && GetTickCount() - start < 10000) CheckSynchronize(10);
  for (auto& w : workers) w->Join();
  EXPECT_EQ(ran, 100);
  EXPECT_EQ(wrongThread, 0);
}

TEST(MainThread, ExceptionsTravelBackToTheCaller) {
  std::atomic<bool> caught{false};
  std::atomic<bool> done{false};
  Thread worker([&] {
    try {
      // The throw happens in the main thread while it pumps; Synchronize rethrows it here, so the
      // worker can check the message.
      Synchronize([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error& e) {
      caught = std::string(e.what()) == "boom";
    }
    done = true;
  });
  while (!done) CheckSynchronize(10);
  worker.Join();
  EXPECT_TRUE(caught);
}

TEST(MainThread, CancelledSynchronizeGivesUpWithoutRunning) {
  Event cancel(true, false);
  std::atomic<int> result{-1};
  std::atomic<bool> ran{false};
  Thread worker([&] { result = Synchronize([&] { ran = true; }, cancel) ? 1 : 0; });
  // The main thread sleeps rather than pumps, so the function is still queued when cancel is set.
  Sleep(30);
  cancel.Set();  // the main thread never pumped
  worker.Join();
  EXPECT_EQ(result, 0);
  // Pumping after the cancel must find nothing left to run, so ran stays false.
  CheckSynchronize(0);
  EXPECT_FALSE(ran);  // dropped from the queue
}

TEST(MainThread, WaitPumpingServesAWorkerThatIsInsideSynchronize) {
  Event done(true, false);
  Thread worker([&] {
    Synchronize([] {});
    done.Set();
  });
  // A plain Wait would deadlock here: the worker cannot set done until its Synchronize has run in
  // this thread.
  EXPECT_EQ(WaitPumping(done, 5000), WaitResult::Signaled);
  worker.Join();
}

TEST(MainThread, SynchronizeInTheMainThreadRunsAtOnce) {
  bool ran = false;
  Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(MainThread, ProcessMessagesRunsTheHookUntilItIsRemoved) {
  int hookCalls = 0;
  const ProcessMessagesHook previous = SetProcessMessagesHook([&] { ++hookCalls; });
  ProcessMessages();
  EXPECT_EQ(hookCalls, 1);
  // Restoring the previous hook, which may be empty, stops further calls to the counting one.
  SetProcessMessagesHook(previous);
  ProcessMessages();
  EXPECT_EQ(hookCalls, 1);
}

TEST(Sync, EventsAndTicks) {
  Event autoReset(false, true);
  EXPECT_EQ(autoReset.Wait(0), WaitResult::Signaled);
  EXPECT_EQ(autoReset.Wait(0), WaitResult::Timeout);  // reset by the first wait
  Event manual(true, false);
  // Real time, not the tick count: the count may lag behind on a busy machine under wine.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(manual.Wait(50), WaitResult::Timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(40));
  // The manual-reset event stays signaled across waits until Reset is called.
  manual.Set();
  EXPECT_EQ(manual.Wait(0), WaitResult::Signaled);
  EXPECT_EQ(manual.Wait(0), WaitResult::Signaled);
  manual.Reset();
  EXPECT_EQ(manual.Wait(0), WaitResult::Timeout);

  CriticalSection cs;
  cs.Enter();
  cs.Enter();  // recursive
  cs.Leave();
  cs.Leave();
  ReadWriteLock rw;
  rw.BeginRead();
  rw.BeginRead();  // nested reads on one thread
  rw.EndRead();
  rw.EndRead();
  rw.BeginWrite();
  rw.EndWrite();
}

}  // namespace
}  // namespace vor::platform
