// Contract tests of the synchronisation primitives, run against the backend of each target.
#include "vor/platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "vor/platform/clock.h"
#include "vor/platform/thread.h"

namespace vor::platform {
namespace {

// The section is probed from a new Thread after each step, and each probe is joined before its
// result is checked, so otherGotIn is only read after the probing thread wrote it. Entered twice,
// the section stays owned until the second Leave.
TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  CriticalSection cs;
  cs.Enter();
  ASSERT_TRUE(cs.TryEnter());  // the owner may enter again
  bool otherGotIn = true;
  Thread([&] { otherGotIn = cs.TryEnter(); }).Join();
  EXPECT_FALSE(otherGotIn);
  cs.Leave();
  Thread([&] { otherGotIn = cs.TryEnter(); }).Join();
  EXPECT_FALSE(otherGotIn) << "entered twice, left once: still owned";
  cs.Leave();
  Thread([&] {
    otherGotIn = cs.TryEnter();
    // The probing thread leaves what it entered, so that cs is not destroyed while still held by a
    // thread that has ended.
    if (otherGotIn) cs.Leave();
  }).Join();
  EXPECT_TRUE(otherGotIn);
}

TEST(CriticalSection, SerialisesReadModifyWrite) {
  CriticalSection cs;
  long counter = 0;
  constexpr int kThreads = 4, kRounds = 20000;
  {
    // The threads are destroyed at the closing brace, and their destructors join them, so counter
    // is read below only after every thread has finished.
    std::vector<std::unique_ptr<Thread>> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.push_back(std::make_unique<Thread>([&] {
        for (int i = 0; i < kRounds; ++i) {
          ScopedLock lock(cs);
          // Reading and writing the counter in two steps, with a possible switch between them,
          // makes a lost update show: two threads that both saw 41 would both write 42.
          const long seen = counter;
          if (i % 1000 == 0) Sleep(0);  // invites a switch inside the section
          counter = seen + 1;
        }
      }));
    }
  }
  // 4 threads × 20000 rounds = 80000; any lost update leaves the total short of that.
  EXPECT_EQ(counter, long{kThreads} * kRounds);
}

TEST(Event, AutoResetAndManualResetStates) {
  // The arguments are manualReset and initialState, so this event is auto-reset and starts
  // signalled.
  Event autoReset(false, true);
  EXPECT_EQ(autoReset.Wait(0), WaitResult::Signaled);
  EXPECT_EQ(autoReset.Wait(0), WaitResult::Timeout) << "a successful wait resets an auto-reset event";
  autoReset.Set();
  autoReset.Set();
  EXPECT_EQ(autoReset.Wait(0), WaitResult::Signaled);
  // Sets do not count: a second Set on an already signalled event adds nothing.
  EXPECT_EQ(autoReset.Wait(0), WaitResult::Timeout) << "two Sets without a waiter release one wait";

  Event manual(true, false);
  EXPECT_EQ(manual.Wait(0), WaitResult::Timeout);
  manual.Set();
  EXPECT_EQ(manual.Wait(0), WaitResult::Signaled);
  EXPECT_EQ(manual.Wait(10), WaitResult::Signaled) << "a manual-reset event stays signalled";
  manual.Reset();
  EXPECT_EQ(manual.Wait(10), WaitResult::Timeout);
}

TEST(Event, ReleasesWaitersInOtherThreads) {
  Event manual(true, false);
  std::atomic<int> released{0};
  {
    // Set may run before some waiters have started waiting; the manual-reset event stays
    // signalled, so late waiters are released too.
    std::vector<std::unique_ptr<Thread>> waiters;
    for (int i = 0; i < 3; ++i) {
      waiters.push_back(std::make_unique<Thread>([&] {
        if (manual.Wait() == WaitResult::Signaled) ++released;
      }));
    }
    manual.Set();
  }
  EXPECT_EQ(released.load(), 3);

  Event autoReset(false, false);
  WaitResult got = WaitResult::Error;
  // The waiter may start waiting after Set has run; the auto-reset event holds the signal until
  // one wait takes it, so either order gives Signaled.
  Thread waiter([&] { got = autoReset.Wait(kInfinite); });
  autoReset.Set();
  waiter.Join();
  EXPECT_EQ(got, WaitResult::Signaled);
  EXPECT_EQ(autoReset.Wait(0), WaitResult::Timeout) << "the waiter consumed the signal";
}

TEST(Event, TimedWaitTimesOutAfterTheTimeout) {
  Event e(false, false);
  // Real time, not the tick count: the count may lag behind on a busy machine under wine.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(e.Wait(60), WaitResult::Timeout);
  // The lower bound of 40 ms, against a 60 ms timeout, leaves 20 ms of tolerance.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
}

TEST(ReadWriteLock, ReadersShareWritersExclude) {
  ReadWriteLock lock;
  // The main thread keeps this read section open across both checks below.
  lock.BeginRead();
  Event otherReaderIn(true, false);
  Thread reader([&] {
    ReadGuard g(lock);
    otherReaderIn.Set();
  });
  // The 10 s limit makes a blocked reader fail the test instead of hanging it.
  EXPECT_EQ(otherReaderIn.Wait(10000), WaitResult::Signaled) << "a second reader must not wait for the first";
  reader.Join();

  std::atomic<bool> writerIn{false};
  Thread writer([&] {
    WriteGuard g(lock);
    writerIn = true;
  });
  // A passing check only shows that the writer did not get in within these 50 ms.
  Sleep(50);
  EXPECT_FALSE(writerIn.load()) << "a writer entered while a reader was inside";
  // Ending the only read section lets the waiting writer in, and Join then waits for its guard to
  // close.
  lock.EndRead();
  writer.Join();
  EXPECT_TRUE(writerIn.load());
}

TEST(ReadWriteLock, NestedReadDoesNotQueueBehindAWaitingWriter) {
  ReadWriteLock lock;
  lock.BeginRead();
  std::atomic<bool> writerIn{false};
  Thread writer([&] {
    WriteGuard g(lock);
    writerIn = true;
  });
  Sleep(50);         // lets the writer start waiting
  lock.BeginRead();  // would deadlock if it queued behind the writer
  EXPECT_FALSE(writerIn.load());
  lock.EndRead();
  EXPECT_FALSE(writerIn.load()) << "the outer read section is still open";
  // This EndRead matches the first BeginRead; only now does the writer get in.
  lock.EndRead();
  writer.Join();
  EXPECT_TRUE(writerIn.load());
}

}  // namespace
}  // namespace vor::platform
