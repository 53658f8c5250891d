// TThread: a thread object in the system's style (Execute, Terminate, FreeOnTerminate, Synchronize).
//
// Contract:
// - A descendant overrides Execute and starts the thread with Start() once it is fully constructed
//   (a C++ constructor cannot run a descendant's Execute safely, so nothing starts by itself).
// - Terminate only sets the flag that Execute polls (Terminated()).
// - When Execute returns (or throws: the exception is kept in FatalException's text), DoTerminate
//   runs in the thread, then Finished() becomes true, then, with FreeOnTerminate, the thread
//   deletes the object itself. Such an object must not be deleted or waited for by anyone else.
// - WaitFor blocks until Finished; in the host's main thread it keeps running synchronized work.
// - The destructor (from another thread) terminates and waits for a started thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "vor/core/object.h"
#include "vor/platform/sync.h"
#include "vor/platform/thread.h"

namespace vor {

class TThread : public TObject {
  VOR_CLASS(TThread, TObject)
  TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  ~TThread() override;

  void Start();
  bool Started() const { return started_; }
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  bool Finished() const { return finished_; }
  void WaitFor();

  std::atomic<bool> FreeOnTerminate{false};
  std::function<void(TThread*)> OnTerminate;  // runs in the thread, from DoTerminate
  const std::string& FatalException() const { return fatal_; }

  // Runs `fn` in the host's main thread and waits for it (see vor/platform/main_thread.h).
  static void Synchronize(const std::function<void()>& fn);

 protected:
  virtual void Execute() = 0;
  virtual void DoTerminate();

 private:
  void Run();

  std::atomic<bool> started_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  platform::Event done_{true, false};
  std::unique_ptr<platform::Thread> thread_;
  std::string fatal_;
};

}  // namespace vor
