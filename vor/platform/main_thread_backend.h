// What a platform backend adds to the portable main-thread queue (main_thread.cpp): a way to wake
// the host's main thread when work is queued for it. Internal to the platform layer.
//
// On Windows the host's message loop is the wake-up: a hidden window owned by the main thread
// receives a posted message and runs the queue, so a host that only pumps messages still runs
// synchronized work. On Linux the host pumps CheckSynchronize itself and these do nothing.
#pragma once

namespace vor::platform::detail {

// Runs in the thread that has just become the main thread (SetMainThread).
void AttachMainThreadWakeup();
// Runs in any thread after it queued work for the main thread; cheap when a wake-up is pending.
void WakeMainThread();
// Runs in the main thread when the main thread is released (ReleaseMainThread).
void DetachMainThreadWakeup();

}  // namespace vor::platform::detail
