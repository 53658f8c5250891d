// Threads (platform layer).
//
// Thread runs a function on a new operating-system thread, started by the constructor.
// Contract:
// - Join waits for the function to return; Detach lets it run on alone (its resources are freed
//   when it ends). One of the two must happen before destruction; the destructor joins a thread
//   that was neither joined nor detached, unless it is the calling thread itself, which it
//   detaches (a thread object deleted by its own thread must not deadlock).
// - An exception escaping the function terminates the process, as with std::thread: callers
//   catch inside.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace vor::platform {

using ThreadId = uint64_t;

ThreadId CurrentThreadId();

class Thread {
 public:
  explicit Thread(std::function<void()> body);
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  void Join();
  void Detach();
  bool Joinable() const;
  ThreadId Id() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vor::platform
