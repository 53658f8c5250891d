// Contract tests of the platform thread, run against the backend of each target.
#include "vor/platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "vor/platform/clock.h"
#include "vor/platform/sync.h"

namespace vor::platform {
namespace {

TEST(Thread, RunsTheBodyOnItsOwnThread) {
  ThreadId seen = 0;
  // seen is written by the body and read only after Join, which orders the write before the
  // checks.
  Thread t([&] { seen = CurrentThreadId(); });
  const ThreadId id = t.Id();
  EXPECT_TRUE(t.Joinable());
  t.Join();
  EXPECT_FALSE(t.Joinable());
  EXPECT_NE(seen, 0u);
  EXPECT_EQ(seen, id);
  EXPECT_NE(seen, CurrentThreadId());
  EXPECT_EQ(CurrentThreadId(), CurrentThreadId());
}

TEST(Thread, DestructorWaitsForTheBody) {
  std::atomic<bool> finished{false};
  {
    // The thread is neither joined nor detached, so its destructor must join it; finished can only
    // be true below if it waited out the 30 ms body.
    Thread t([&] {
      Sleep(30);
      finished = true;
    });
  }
  EXPECT_TRUE(finished.load());
}

TEST(Thread, DetachedThreadRunsOn) {
  Event go(true, false), done(true, false);
  {
    Thread t([&] {
      // The body blocks until after t is destroyed, so done is set only if a detached thread
      // outlives its object.
      go.Wait();
      done.Set();
    });
    t.Detach();
    EXPECT_FALSE(t.Joinable());
  }
  go.Set();
  EXPECT_EQ(done.Wait(10000), WaitResult::Signaled);
}

TEST(Thread, ObjectDeletedByItsOwnThreadDoesNotDeadlock) {
  Event handedOver(true, false), deleted(true, false);
  Thread* self = nullptr;
  self = new Thread([&] {
    // The body must not read self before new has returned and stored it; handedOver is set only
    // after that store.
    handedOver.Wait();
    // The destructor runs on the thread it owns, so it detaches instead of joining itself.
    delete self;
    deleted.Set();
  });
  handedOver.Set();
  EXPECT_EQ(deleted.Wait(10000), WaitResult::Signaled);
}

}  // namespace
}  // namespace vor::platform
