// Synchronisation primitives over kernel32: critical sections, event objects and a slim
// reader/writer lock.
#include "vor/platform/sync.h"

#include <windows.h>

namespace vor::platform {

struct CriticalSection::Impl {
  CRITICAL_SECTION cs;
};
CriticalSection::CriticalSection() : impl_(std::make_unique<Impl>()) {
  ::InitializeCriticalSection(&impl_->cs);
}
CriticalSection::~CriticalSection() {
  ::DeleteCriticalSection(&impl_->cs);
}
void CriticalSection::Enter() {
  ::EnterCriticalSection(&impl_->cs);
}
void CriticalSection::Leave() {
  ::LeaveCriticalSection(&impl_->cs);
}
bool CriticalSection::TryEnter() {
  return ::TryEnterCriticalSection(&impl_->cs) != FALSE;
}

struct Event::Impl {
  HANDLE handle = nullptr;
};
Event::Event(bool manualReset, bool initialState) : impl_(std::make_unique<Impl>()) {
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
  if (!impl_->handle) return WaitResult::Error;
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

// An SRW lock is not recursive: a nested shared acquire queues behind a waiting writer and
// deadlocks. A per-thread count lets read sections of one lock nest, as the contract allows.
struct ReadWriteLock::Impl {
  SRWLOCK lock = SRWLOCK_INIT;
};
namespace {
thread_local int tlsReadDepth = 0;
thread_local const void* tlsReadLock = nullptr;
}  // namespace
ReadWriteLock::ReadWriteLock() : impl_(std::make_unique<Impl>()) {}
ReadWriteLock::~ReadWriteLock() = default;
void ReadWriteLock::BeginRead() {
  if (tlsReadLock == this && tlsReadDepth > 0) {
    ++tlsReadDepth;
    return;
  }
  ::AcquireSRWLockShared(&impl_->lock);
  tlsReadLock = this;
  tlsReadDepth = 1;
}
void ReadWriteLock::EndRead() {
  if (tlsReadLock == this && --tlsReadDepth > 0) return;
  tlsReadLock = nullptr;
  tlsReadDepth = 0;
  ::ReleaseSRWLockShared(&impl_->lock);
}
void ReadWriteLock::BeginWrite() {
  ::AcquireSRWLockExclusive(&impl_->lock);
}
void ReadWriteLock::EndWrite() {
  ::ReleaseSRWLockExclusive(&impl_->lock);
}

}  // namespace vor::platform
