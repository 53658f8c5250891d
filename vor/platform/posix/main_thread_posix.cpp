// Linux hosts have no message loop the library could wake: they pump CheckSynchronize.
#include "vor/platform/main_thread_backend.h"

namespace vor::platform::detail {

void AttachMainThreadWakeup() {}
void WakeMainThread() {}
void DetachMainThreadWakeup() {}

}  // namespace vor::platform::detail
