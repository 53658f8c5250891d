// TROThreadTimer: the thread that drives a channel's server probing.
//
// The thread starts running at construction, waits Interval milliseconds (at least 100) on its wake
// event, runs the tick (OnTimer with the millisecond tick count) and waits again, until termination
// is requested. With Synchronized the tick runs in the host's main thread (through the main-thread
// queue of vor/platform/main_thread.h) while the timer thread waits for it; otherwise it runs in
// the timer thread. Interval and Synchronized may be changed from any thread; they take effect at
// the next wait and tick. An exception escaping a tick is dropped and the timer goes on.
//
// Stopping and releasing (the rules a channel relies on):
// - StopAndWait requests termination, wakes the thread and waits until its run has ended (its
//   end-of-run signal, not a join). A tick that waits for the main thread is withdrawn from the
//   queue, so a main thread that stops a timer never deadlocks with it. Called from inside one of
//   the timer's own ticks, it only requests termination: a thread cannot wait for itself.
// - Destroying the object requests termination and joins the thread, except from inside its own
//   tick or after ReleaseTimer let it go (then the thread ends on its own: everything it touches is
//   shared with it, not owned by the object).
// - ReleaseTimer: in a host program, or when the thread has already finished, destroys the object.
//   When the library runs as a loadable module, joining from the unload path could deadlock, so
//   the thread is marked to free what it uses itself, signalled, waited for (end-of-run signal) and
//   left alone.
// - ReleaseAllTimers stops the threads of every live timer for a library shutdown without
//   destroying the objects (their owners still hold them); see TTimerRelease.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "vor/core/object.h"

namespace vor {

namespace platform {
class Thread;
}

using TROTimerEvent = std::function<void(uint32_t CurrentTickCount)>;

// How the threads of a shutdown are let go.
enum class TTimerRelease {
  Join,        // the host shuts the library down: stop and join
  SignalWait,  // the library is being unloaded: stop, wait for the end-of-run signal, never join
  SignalOnly,  // the process is ending and other threads are gone: request the stop, wait for nothing
};

class TROThreadTimer : public TObject {
  VOR_CLASS(TROThreadTimer, TObject)
  static constexpr int32_t kMinInterval = 100;

  // The thread starts at once, unless ACreateSuspended: then Start() starts it (an owner that stores
  // the timer before its first tick can run does so).
  TROThreadTimer(int32_t AInterval, TROTimerEvent AOnTimer, bool ASynchronized, bool ACreateSuspended = false);
  TROThreadTimer(const TROThreadTimer&) = delete;
  TROThreadTimer& operator=(const TROThreadTimer&) = delete;
  ~TROThreadTimer() override;

  int32_t Interval() const;
  // Values below 100 store 100.
  void SetInterval(int32_t aValue);
  bool Synchronized() const;
  void SetSynchronized(bool aValue);
  bool Finished() const;
  bool Terminated() const;
  void Terminate();
  // Whether the calling thread is running one of this timer's ticks right now.
  bool InOwnTick() const;

  // Starts a timer created suspended; does nothing once it has been started.
  void Start();
  // Requests termination, then StopAndWait.
  virtual void Stop();
  void StopAndWait();

  static void ReleaseTimer(TROThreadTimer* aTimer);
  static void ReleaseAllTimers(TTimerRelease aHow);

  struct State;

 private:
  void Signal();
  void LetGo(TTimerRelease aHow);

  std::shared_ptr<State> state_;
  std::unique_ptr<platform::Thread> thread_;
  bool started_ = false;
};

}  // namespace vor
