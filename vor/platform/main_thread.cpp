// The main-thread queue. Portable: the queue itself needs only a mutex and condition variable;
// a backend that has a message loop additionally wakes it (main_thread_backend.h).
#include "vor/platform/main_thread.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

#include "vor/platform/clock.h"
#include "vor/platform/main_thread_backend.h"
#include "vor/platform/thread.h"

namespace vor::platform {

namespace {

struct Job {
  std::function<void()> fn;
  std::exception_ptr error;
  bool done = false;
};

struct Queue {
  std::mutex m;
  std::condition_variable workArrived;  // main thread waits for work
  std::condition_variable jobDone;      // callers wait for their job
  std::deque<std::shared_ptr<Job>> jobs;
  std::atomic<ThreadId> mainThread{0};
  std::mutex hookMutex;
  ProcessMessagesHook hook;
};

Queue& Q() {
  static Queue* q = new Queue;  // never destroyed: worker threads may outlive static destruction
  return *q;
}

bool RunPending() {
  Queue& q = Q();
  bool ran = false;
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::lock_guard<std::mutex> g(q.m);
      if (q.jobs.empty()) break;
      job = q.jobs.front();
      q.jobs.pop_front();
    }
    try {
      job->fn();
    } catch (...) {
      job->error = std::current_exception();
    }
    {
      // The caller owns the job from here on: it is dropped under the lock so that the caller,
      // not this thread, destroys it together with any exception it carries back.
      std::lock_guard<std::mutex> g(q.m);
      job->done = true;
      job.reset();
    }
    q.jobDone.notify_all();
    ran = true;
  }
  return ran;
}

}  // namespace

void SetMainThread() {
  Q().mainThread = CurrentThreadId();
  detail::AttachMainThreadWakeup();
}

void ReleaseMainThread() {
  if (IsMainThread()) detail::DetachMainThreadWakeup();
}

bool IsMainThread() {
  const ThreadId main = Q().mainThread.load();
  return main == 0 || main == CurrentThreadId();
}

void Synchronize(const std::function<void()>& fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  Queue& q = Q();
  auto job = std::make_shared<Job>();
  job->fn = fn;
  {
    std::lock_guard<std::mutex> g(q.m);
    q.jobs.push_back(job);
  }
  q.workArrived.notify_all();
  detail::WakeMainThread();
  std::unique_lock<std::mutex> l(q.m);
  q.jobDone.wait(l, [&] { return job->done; });
  if (job->error) std::rethrow_exception(job->error);
}

bool Synchronize(const std::function<void()>& fn, Event& cancel) {
  if (IsMainThread()) {
    fn();
    return true;
  }
  Queue& q = Q();
  auto job = std::make_shared<Job>();
  job->fn = fn;
  {
    std::lock_guard<std::mutex> g(q.m);
    q.jobs.push_back(job);
  }
  q.workArrived.notify_all();
  detail::WakeMainThread();
  for (;;) {
    {
      std::unique_lock<std::mutex> l(q.m);
      if (q.jobDone.wait_for(l, std::chrono::milliseconds(10), [&] { return job->done; })) break;
      if (cancel.Wait(0) == WaitResult::Signaled) {
        for (auto it = q.jobs.begin(); it != q.jobs.end(); ++it) {
          if (*it == job) {
            q.jobs.erase(it);
            return false;
          }
        }
        // Already taken by the main thread: wait for it to finish.
        q.jobDone.wait(l, [&] { return job->done; });
        break;
      }
    }
  }
  if (job->error) std::rethrow_exception(job->error);
  return true;
}

bool CheckSynchronize(uint32_t timeoutMs) {
  if (!IsMainThread()) return false;
  Queue& q = Q();
  if (timeoutMs > 0) {
    std::unique_lock<std::mutex> l(q.m);
    if (timeoutMs == kInfinite) {
      q.workArrived.wait(l, [&] { return !q.jobs.empty(); });
    } else {
      q.workArrived.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return !q.jobs.empty(); });
    }
  }
  return RunPending();
}

WaitResult WaitPumping(Event& event, uint32_t timeoutMs) {
  if (!IsMainThread()) return event.Wait(timeoutMs);
  const uint32_t start = GetTickCount();
  for (;;) {
    RunPending();
    uint32_t slice = 5;
    if (timeoutMs != kInfinite) {
      const uint32_t elapsed = GetTickCount() - start;
      if (elapsed >= timeoutMs) return event.Wait(0);
      if (timeoutMs - elapsed < slice) slice = timeoutMs - elapsed;
    }
    if (event.Wait(slice) == WaitResult::Signaled) return WaitResult::Signaled;
  }
}

ProcessMessagesHook SetProcessMessagesHook(ProcessMessagesHook hook) {
  Queue& q = Q();
  std::lock_guard<std::mutex> g(q.hookMutex);
  std::swap(q.hook, hook);
  return hook;
}

void ProcessMessages() {
  Queue& q = Q();
  ProcessMessagesHook hook;
  {
    std::lock_guard<std::mutex> g(q.hookMutex);
    hook = q.hook;
  }
  if (hook) hook();
  CheckSynchronize(0);
}

}  // namespace vor::platform
