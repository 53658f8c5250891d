// Threads over the C runtime's _beginthreadex (CreateThread with the runtime's per-thread data set
// up). Thread ids are the system's thread ids.
#include "vor/platform/thread.h"

#include <windows.h>

#include <process.h>

#include <system_error>

namespace vor::platform {

namespace {
// The body belongs to the new thread: a detached thread may outlive its Thread object.
unsigned __stdcall ThreadStart(void* arg) noexcept {
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();  // an escaping exception ends the process (noexcept), as with std::thread
  return 0;
}
}  // namespace

ThreadId CurrentThreadId() {
  return ::GetCurrentThreadId();
}

struct Thread::Impl {
  HANDLE handle = nullptr;
  ThreadId id = 0;
};

Thread::Thread(std::function<void()> body) : impl_(std::make_unique<Impl>()) {
  auto arg = std::make_unique<std::function<void()>>(std::move(body));
  unsigned id = 0;
  const uintptr_t h = ::_beginthreadex(nullptr, 0, &ThreadStart, arg.get(), 0, &id);
  if (h == 0) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "cannot create thread");
  }
  arg.release();
  impl_->handle = reinterpret_cast<HANDLE>(h);
  impl_->id = id;
}

Thread::~Thread() {
  if (!impl_->handle) return;
  if (impl_->id == ::GetCurrentThreadId()) {
    Detach();
  } else {
    Join();
  }
}

void Thread::Join() {
  if (!impl_->handle) return;
  ::WaitForSingleObject(impl_->handle, INFINITE);
  ::CloseHandle(impl_->handle);
  impl_->handle = nullptr;
}

void Thread::Detach() {
  if (!impl_->handle) return;
  ::CloseHandle(impl_->handle);
  impl_->handle = nullptr;
}

bool Thread::Joinable() const {
  return impl_->handle != nullptr;
}
ThreadId Thread::Id() const {
  return impl_->id;
}

}  // namespace vor::platform
