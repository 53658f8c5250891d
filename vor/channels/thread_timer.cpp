#include "vor/channels/thread_timer.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "vor/platform/clock.h"
#include "vor/platform/host.h"
#include "vor/platform/main_thread.h"
#include "vor/platform/sync.h"
#include "vor/platform/thread.h"

namespace vor {

// Everything the timer thread touches lives here, shared between the object and the thread, so a
// thread that was let go can end after the object is gone.
struct TROThreadTimer::State {
  platform::Event wake{false, false};   // auto-reset: one wake-up per signal
  platform::Event done{true, false};    // end of the run
  platform::Event cancel{true, false};  // withdraws a tick that waits for the main thread
  std::atomic<int32_t> interval{kMinInterval};
  std::atomic<bool> synchronized{true};
  std::atomic<bool> terminated{false};
  std::atomic<bool> finished{false};
  std::atomic<platform::ThreadId> timerThread{0};
  std::atomic<platform::ThreadId> tickThread{0};  // the thread running a tick, 0 between ticks
  TROTimerEvent onTimer;
};

namespace {

using State = TROThreadTimer::State;

struct LiveTimers {
  std::mutex m;
  std::vector<TROThreadTimer*> timers;
};

LiveTimers& Live() {
  static LiveTimers* l = new LiveTimers;  // never destroyed: timers may outlive static destruction
  return *l;
}

// The library's life as a loadable module decides how ReleaseTimer lets a thread go.
bool RunningAsLibrary() {
  return platform::LoadedAsLibrary();
}

void RunTick(const std::shared_ptr<State>& s) {
  const auto tick = [&s] {
    if (s->terminated.load()) return;
    s->tickThread.store(platform::CurrentThreadId());
    try {
      if (s->onTimer) s->onTimer(platform::GetTickCount());
    } catch (...) {
      // A failing tick does not end the timer.
    }
    s->tickThread.store(0);
  };
  if (s->synchronized.load()) {
    platform::Synchronize(tick, s->cancel);
  } else {
    tick();
  }
}

void Body(const std::shared_ptr<State>& s) {
  s->timerThread.store(platform::CurrentThreadId());
  try {
    while (!s->terminated.load()) {
      s->wake.Wait(static_cast<uint32_t>(s->interval.load()));
      if (s->terminated.load()) break;
      RunTick(s);
    }
  } catch (...) {
    // Nothing may escape a thread; the timer simply ends.
  }
  s->finished.store(true);
  s->done.Set();
}

}  // namespace

TROThreadTimer::TROThreadTimer(int32_t AInterval, TROTimerEvent AOnTimer, bool ASynchronized, bool ACreateSuspended)
    : state_(std::make_shared<State>()) {
  state_->onTimer = std::move(AOnTimer);
  state_->synchronized.store(ASynchronized);
  SetInterval(AInterval);
  {
    LiveTimers& l = Live();
    std::lock_guard<std::mutex> g(l.m);
    l.timers.push_back(this);
  }
  if (!ACreateSuspended) Start();
}

void TROThreadTimer::Start() {
  if (started_) return;
  started_ = true;
  thread_ = std::make_unique<platform::Thread>([s = state_] { Body(s); });
}

TROThreadTimer::~TROThreadTimer() {
  {
    LiveTimers& l = Live();
    std::lock_guard<std::mutex> g(l.m);
    std::erase(l.timers, this);
  }
  if (thread_) LetGo(TTimerRelease::Join);
}

int32_t TROThreadTimer::Interval() const {
  return state_->interval.load();
}
void TROThreadTimer::SetInterval(int32_t aValue) {
  state_->interval.store(std::max(aValue, kMinInterval));
}
bool TROThreadTimer::Synchronized() const {
  return state_->synchronized.load();
}
void TROThreadTimer::SetSynchronized(bool aValue) {
  state_->synchronized.store(aValue);
}
bool TROThreadTimer::Finished() const {
  return state_->finished.load();
}
bool TROThreadTimer::Terminated() const {
  return state_->terminated.load();
}
void TROThreadTimer::Terminate() {
  state_->terminated.store(true);
}

bool TROThreadTimer::InOwnTick() const {
  const platform::ThreadId self = platform::CurrentThreadId();
  return state_->tickThread.load() == self || state_->timerThread.load() == self;
}

void TROThreadTimer::Signal() {
  state_->wake.Set();
  state_->cancel.Set();
}

void TROThreadTimer::Stop() {
  Terminate();
  StopAndWait();
}

void TROThreadTimer::StopAndWait() {
  if (Finished()) return;
  Terminate();
  Signal();
  if (!started_) {
    state_->finished.store(true);
    return;
  }
  if (InOwnTick()) return;
  state_->done.Wait();
  platform::Sleep(10);
}

void TROThreadTimer::LetGo(TTimerRelease aHow) {
  Terminate();
  Signal();
  if (!thread_) return;
  if (InOwnTick() || aHow == TTimerRelease::SignalOnly) {
    thread_->Detach();
  } else if (aHow == TTimerRelease::SignalWait) {
    state_->done.Wait();
    thread_->Detach();
    // The end-of-run signal comes just before the thread leaves the library's code; on the unload
    // path that code is about to go, so give the thread the moment it needs.
    platform::Sleep(10);
  } else {
    thread_->Join();
  }
  thread_.reset();
}

void TROThreadTimer::ReleaseTimer(TROThreadTimer* aTimer) {
  if (!aTimer) return;
  if (RunningAsLibrary() && !aTimer->Finished()) aTimer->LetGo(TTimerRelease::SignalWait);
  delete aTimer;
}

void TROThreadTimer::ReleaseAllTimers(TTimerRelease aHow) {
  // Shutdown runs while nothing else uses the library, so the objects stay alive while the list
  // is worked through without the lock (a tick may create or free timers of its own).
  std::vector<TROThreadTimer*> timers;
  {
    LiveTimers& l = Live();
    std::lock_guard<std::mutex> g(l.m);
    timers = l.timers;
  }
  for (TROThreadTimer* t : timers) t->LetGo(aHow);
}

}  // namespace vor
