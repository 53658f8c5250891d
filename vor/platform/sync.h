// Synchronisation primitives (platform layer): critical section, events, a multiple-reader
// single-writer lock, and the wait-result codes the system's waits report.
//
// Contract:
// - CriticalSection is recursive (the owning thread may enter again) and must be left as often as
//   it was entered.
// - Event is auto-reset (a successful wait resets it; one waiter is released per Set) or
//   manual-reset (stays signalled until Reset), as created.
// - ReadWriteLock admits many readers or one writer; a writer waits for current readers.
//   Read sections may nest on one thread; a write section must not be entered from a read section.
// - Objects are neither copyable nor movable; destroy them only when no thread waits on them.
#pragma once

#include <cstdint>
#include <memory>

namespace vor::platform {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

enum class WaitResult { Signaled, Timeout, Abandoned, Error };

class CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void Enter();
  void Leave();
  bool TryEnter();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class ScopedLock {
 public:
  explicit ScopedLock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~ScopedLock() { cs_.Leave(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  CriticalSection& cs_;
};

class Event {
 public:
  Event(bool manualReset, bool initialState);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  void Set();
  void Reset();
  // Waits at most `timeoutMs` milliseconds (kInfinite: no limit).
  WaitResult Wait(uint32_t timeoutMs = kInfinite);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class ReadWriteLock {
 public:
  ReadWriteLock();
  ~ReadWriteLock();
  ReadWriteLock(const ReadWriteLock&) = delete;
  ReadWriteLock& operator=(const ReadWriteLock&) = delete;
  void BeginRead();
  void EndRead();
  void BeginWrite();
  void EndWrite();

 private:
  // The system's shared/exclusive lock, supplied by each backend; it need not let a thread take
  // it shared twice (sync.cpp makes read sections nest on top of it).
  void LockShared();
  void UnlockShared();
  void LockExclusive();
  void UnlockExclusive();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class ReadGuard {
 public:
  explicit ReadGuard(ReadWriteLock& l) : l_(l) { l_.BeginRead(); }
  ~ReadGuard() { l_.EndRead(); }
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;

 private:
  ReadWriteLock& l_;
};

class WriteGuard {
 public:
  explicit WriteGuard(ReadWriteLock& l) : l_(l) { l_.BeginWrite(); }
  ~WriteGuard() { l_.EndWrite(); }
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;

 private:
  ReadWriteLock& l_;
};

}  // namespace vor::platform
