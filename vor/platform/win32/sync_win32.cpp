// Synchronisation primitives over kernel32: critical sections, event objects and a slim
// reader/writer lock.
#include "vor/platform/sync.h"

#include <windows.h>

namespace vor::platform {

// A CRITICAL_SECTION must keep one address while in use; holding it behind impl_ keeps it fixed.
struct CriticalSection::Impl {
  CRITICAL_SECTION cs;
};
CriticalSection::CriticalSection() : impl_(std::make_unique<Impl>()) {
  ::InitializeCriticalSection(&impl_->cs);
}
CriticalSection::~CriticalSection() {
  ::DeleteCriticalSection(&impl_->cs);
}
// Entry is recursive: the owning thread may enter again, and each Enter needs its own Leave.
void CriticalSection::Enter() {
  ::EnterCriticalSection(&impl_->cs);
}
void CriticalSection::Leave() {
  ::LeaveCriticalSection(&impl_->cs);
}
// True when the section was taken (or already owned by this thread) without blocking; each true
// needs a matching Leave.
bool CriticalSection::TryEnter() {
  return ::TryEnterCriticalSection(&impl_->cs) != FALSE;
}

struct Event::Impl {
  HANDLE handle = nullptr;
};
Event::Event(bool manualReset, bool initialState) : impl_(std::make_unique<Impl>()) {
  // With manualReset the event stays signalled until Reset; otherwise one satisfied wait clears it
  // again.
  impl_->handle = ::CreateEventW(nullptr, manualReset ? TRUE : FALSE, initialState ? TRUE : FALSE, nullptr);
}
Event::~Event() {
  if (impl_->handle) ::CloseHandle(impl_->handle);
}
void Event::Set() {
  ::SetEvent(impl_->handle);
}
void Event::Reset() {
  ::ResetEvent(impl_->handle);
}
WaitResult Event::Wait(uint32_t timeoutMs) {
  // A null handle means CreateEventW failed in the constructor.
  if (!impl_->handle) return WaitResult::Error;
  // The caller's timeout goes to WaitForSingleObject unchanged, so kInfinite must equal INFINITE.
  static_assert(kInfinite == INFINITE);
  switch (::WaitForSingleObject(impl_->handle, timeoutMs)) {
    case WAIT_OBJECT_0:
      return WaitResult::Signaled;
    case WAIT_TIMEOUT:
      return WaitResult::Timeout;
    case WAIT_ABANDONED:
      return WaitResult::Abandoned;
    default:
      return WaitResult::Error;
  }
}

struct ReadWriteLock::Impl {
  // SRWLOCK_INIT needs no setup or teardown call, so the destructor is defaulted.
  SRWLOCK lock = SRWLOCK_INIT;
};
ReadWriteLock::ReadWriteLock() : impl_(std::make_unique<Impl>()) {}
ReadWriteLock::~ReadWriteLock() = default;
// SRW locks are not recursive: a thread holding the lock must not take it again, shared or
// exclusive.
void ReadWriteLock::LockShared() {
  ::AcquireSRWLockShared(&impl_->lock);
}
void ReadWriteLock::UnlockShared() {
  ::ReleaseSRWLockShared(&impl_->lock);
}
void ReadWriteLock::LockExclusive() {
  ::AcquireSRWLockExclusive(&impl_->lock);
}
void ReadWriteLock::UnlockExclusive() {
  ::ReleaseSRWLockExclusive(&impl_->lock);
}

}  // namespace vor::platform
