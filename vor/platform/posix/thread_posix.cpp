/*
 * Gives every thread a small number from one process-wide counter: threads made by Thread get
 * theirs before they start, any other thread on its first CurrentThreadId call.
 */
#include <pthread.h>

#include <atomic>
#include <thread>

#include "vor/platform/thread.h"

namespace vor::platform {

namespace {
std::atomic<ThreadId> nextId{1};
thread_local ThreadId tlsId = 0;
}  // namespace

ThreadId CurrentThreadId() {
  // 0 means not yet numbered; the counter starts at 1, so 0 never becomes an id.
  if (tlsId == 0) tlsId = nextId.fetch_add(1);
  return tlsId;
}

struct Thread::Impl {
  std::thread t;
  std::atomic<ThreadId> id{0};
};

Thread::Thread(std::function<void()> body) : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  const ThreadId id = nextId.fetch_add(1);
  impl->id = id;
  impl->t = std::thread([id, fn = std::move(body)] {
    tlsId = id;
    fn();
  });
}

Thread::~Thread() {
  if (impl_->t.joinable()) {
    // Joining a thread from itself would fail, so the destructor detaches instead.
    if (impl_->t.get_id() == std::this_thread::get_id()) {
      impl_->t.detach();
    } else {
      impl_->t.join();
    }
  }
}

void Thread::Join() {
  if (impl_->t.joinable()) impl_->t.join();
}
void Thread::Detach() {
  if (impl_->t.joinable()) impl_->t.detach();
}
bool Thread::Joinable() const {
  return impl_->t.joinable();
}
ThreadId Thread::Id() const {
  return impl_->id;
}

}  // namespace vor::platform
