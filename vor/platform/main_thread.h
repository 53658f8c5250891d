// The host's main thread (platform layer).
//
// Work that must run in the host's main thread (synchronized probing passes) is queued with
// Synchronize from any thread and run when the host pumps CheckSynchronize in its main thread
// (its message loop does this on Windows). While a library call blocks the main thread, the
// process-messages hook lets the host's message loop run (the network client's anti-freeze).
//
// Contract:
// - The main thread is the thread that started the library (vor::Startup), unless the host names
//   another with SetMainThread.
// - On Windows, queued work also wakes the main thread's message loop (a message to a hidden
//   window that the main thread owns), so a host that only dispatches window messages runs it
//   too; pumping CheckSynchronize works on every system.
// - Synchronize(fn) called in the main thread runs fn at once; from another thread it queues fn
//   and blocks until the main thread has run it. An exception thrown by fn is caught in the main
//   thread and rethrown in the calling thread.
// - Synchronize with a `cancel` event gives up waiting when that event is set before fn started
//   (fn is then dropped from the queue) and returns false; it returns true when fn ran.
// - CheckSynchronize runs every queued function, in queue order, and answers whether it ran one;
//   with a timeout it first waits up to that long for work. It does nothing outside the main
//   thread.
// - WaitPumping waits for an event in the main thread while still running queued work, so a
//   main thread that waits for a worker which is itself inside Synchronize cannot deadlock.
#pragma once

#include <cstdint>
#include <functional>

#include "vor/platform/sync.h"

namespace vor::platform {

void SetMainThread();
bool IsMainThread();
// Undoes what SetMainThread set up to wake the main thread (library shutdown calls it, in the
// main thread). Queued work is then run only by CheckSynchronize.
void ReleaseMainThread();

void Synchronize(const std::function<void()>& fn);
bool Synchronize(const std::function<void()>& fn, Event& cancel);
bool CheckSynchronize(uint32_t timeoutMs = 0);
WaitResult WaitPumping(Event& event, uint32_t timeoutMs = kInfinite);

using ProcessMessagesHook = std::function<void()>;
// Installs the host's process-messages hook (empty: none); returns the previous one.
ProcessMessagesHook SetProcessMessagesHook(ProcessMessagesHook hook);
// Runs the hook when one is installed; on Linux hosts also pumps CheckSynchronize.
void ProcessMessages();

}  // namespace vor::platform
