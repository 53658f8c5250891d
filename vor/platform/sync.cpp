// The part of the read-write lock that is the same on every target: read sections that nest.
#include "vor/platform/sync.h"

namespace vor::platform {
namespace {
// The system locks are not recursive: a nested shared acquire would queue behind a waiting writer
// and deadlock. A per-thread count lets the read sections of one lock nest, as the contract allows.
thread_local int tlsReadDepth = 0;
thread_local const void* tlsReadLock = nullptr;
}  // namespace

void ReadWriteLock::BeginRead() {
  if (tlsReadLock == this && tlsReadDepth > 0) {
    ++tlsReadDepth;
    return;
  }
  LockShared();
  tlsReadLock = this;
  tlsReadDepth = 1;
}

void ReadWriteLock::EndRead() {
  if (tlsReadLock == this && --tlsReadDepth > 0) return;
  tlsReadLock = nullptr;
  tlsReadDepth = 0;
  UnlockShared();
}

void ReadWriteLock::BeginWrite() {
  LockExclusive();
}
void ReadWriteLock::EndWrite() {
  UnlockExclusive();
}

}  // namespace vor::platform
