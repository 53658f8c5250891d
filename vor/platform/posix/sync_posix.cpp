// Synchronisation primitives over the C++ standard library (pthreads underneath).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "vor/platform/sync.h"

namespace vor::platform {

struct CriticalSection::Impl {
  std::recursive_mutex m;
};
CriticalSection::CriticalSection() : impl_(std::make_unique<Impl>()) {}
CriticalSection::~CriticalSection() = default;
void CriticalSection::Enter() {
  impl_->m.lock();
}
void CriticalSection::Leave() {
  impl_->m.unlock();
}
bool CriticalSection::TryEnter() {
  return impl_->m.try_lock();
}

struct Event::Impl {
  std::mutex m;
  std::condition_variable cv;
  bool manual;
  bool state;
};
Event::Event(bool manualReset, bool initialState) : impl_(std::make_unique<Impl>()) {
  impl_->manual = manualReset;
  impl_->state = initialState;
}
Event::~Event() = default;
// Notifies while holding the lock: a waiter released by this Set may destroy the event as soon as
// its wait returns, which it cannot do before the lock is released (as with a system event, Set
// must not touch the object after the waiter can see it signalled).
void Event::Set() {
  std::lock_guard<std::mutex> g(impl_->m);
  impl_->state = true;
  if (impl_->manual) {
    impl_->cv.notify_all();
  } else {
    impl_->cv.notify_one();
  }
}
void Event::Reset() {
  std::lock_guard<std::mutex> g(impl_->m);
  impl_->state = false;
}
WaitResult Event::Wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> l(impl_->m);
  const auto ready = [this] { return impl_->state; };
  if (timeoutMs == kInfinite) {
    impl_->cv.wait(l, ready);
  } else if (!impl_->cv.wait_for(l, std::chrono::milliseconds(timeoutMs), ready)) {
    return WaitResult::Timeout;
  }
  if (!impl_->manual) impl_->state = false;
  return WaitResult::Signaled;
}

struct ReadWriteLock::Impl {
  std::shared_mutex m;
};
ReadWriteLock::ReadWriteLock() : impl_(std::make_unique<Impl>()) {}
ReadWriteLock::~ReadWriteLock() = default;
void ReadWriteLock::LockShared() {
  impl_->m.lock_shared();
}
void ReadWriteLock::UnlockShared() {
  impl_->m.unlock_shared();
}
void ReadWriteLock::LockExclusive() {
  impl_->m.lock();
}
void ReadWriteLock::UnlockExclusive() {
  impl_->m.unlock();
}

}  // namespace vor::platform
