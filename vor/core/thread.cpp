/*
 * Runs TThread's Execute on a platform thread started by Start. Run captures any exception text,
 * runs DoTerminate, sets finished_, signals done_, and deletes the object if FreeOnTerminate was
 * set. The destructor terminates and waits for a running thread when called from elsewhere. It
 * then joins the thread, or detaches it when it runs on that same thread.
 */
#include "vor/core/thread.h"

#include "vor/core/exceptions.h"
#include "vor/platform/main_thread.h"

namespace vor {

TThread::TThread() = default;

TThread::~TThread() {
  if (started_ && !finished_ && thread_ && thread_->Id() != platform::CurrentThreadId()) {
    terminated_ = true;
    WaitFor();
  }
  if (thread_) {
    // This is the case where Run deletes the object itself, and a thread cannot join itself.
    if (thread_->Id() == platform::CurrentThreadId()) {
      thread_->Detach();
    } else {
      thread_->Join();
    }
  }
}

void TThread::Start() {
  // exchange makes a second Start throw, even when two calls race.
  if (started_.exchange(true)) throw EThread("Thread already started");
  thread_ = std::make_unique<platform::Thread>([this] { Run(); });
}

void TThread::Run() {
  try {
    Execute();
  } catch (const std::exception& e) {
    fatal_ = e.what();
  } catch (...) {
    fatal_ = "unknown exception";
  }
  // FreeOnTerminate is read once before DoTerminate, so a change made by OnTerminate does not
  // decide the deletion.
  const bool freeThread = FreeOnTerminate;
  // Exceptions from DoTerminate are swallowed, so finished_ and done_ are always reached.
  try {
    DoTerminate();
  } catch (...) {
  }
  finished_ = true;
  done_.Set();
  if (freeThread) delete this;
}

void TThread::DoTerminate() {
  if (OnTerminate) OnTerminate(this);
}

void TThread::WaitFor() {
  if (!started_) return;
  platform::WaitPumping(done_);
}

void TThread::Synchronize(const std::function<void()>& fn) {
  platform::Synchronize(fn);
}

}  // namespace vor
