// Waking the host's main thread through its message loop: a message-only window owned by the main
// thread receives a private message whenever work is queued and runs the queue from its window
// procedure. At most one wake-up message is in flight, so a host that does not pump messages
// (and calls CheckSynchronize instead) does not fill its message queue.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "vor/platform/main_thread.h"
#include "vor/platform/main_thread_backend.h"

namespace vor::platform::detail {

namespace {
constexpr UINT kWakeMessage = WM_APP + 0x2A;
constexpr wchar_t kClassName[] = L"VorMainThreadWakeup";

std::mutex windowMutex;  // creation and destruction of the window and its class
std::atomic<HWND> wakeWindow{nullptr};
std::atomic<bool> wakePending{false};
bool classRegistered = false;

LRESULT CALLBACK WakeWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case kWakeMessage:
      // Cleared before the queue runs: work queued from now on needs a new message.
      wakePending = false;
      CheckSynchronize(0);
      return 0;
    case WM_CLOSE:
      ::DestroyWindow(hwnd);
      return 0;
    default:
      return ::DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// The module that holds the window procedure: the DLL, or the program the library is linked into.
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&WakeWindowProc), &module);
  return module;
}

// A window can only be destroyed by its own thread; another thread asks it to close itself.
void DropWindow(HWND hwnd) {
  if (!hwnd) return;
  if (::GetWindowThreadProcessId(hwnd, nullptr) == ::GetCurrentThreadId()) {
    ::DestroyWindow(hwnd);
  } else {
    ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
  }
}
}  // namespace

void AttachMainThreadWakeup() {
  std::lock_guard<std::mutex> g(windowMutex);
  DropWindow(wakeWindow.exchange(nullptr));
  const HINSTANCE module = ThisModule();
  if (!classRegistered) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &WakeWindowProc;
    wc.hInstance = module;
    wc.lpszClassName = kClassName;
    classRegistered = ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }
  wakePending = false;
  wakeWindow = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
}

void WakeMainThread() {
  const HWND hwnd = wakeWindow.load();
  if (!hwnd || wakePending.exchange(true)) return;
  if (!::PostMessageW(hwnd, kWakeMessage, 0, 0)) wakePending = false;
}

void DetachMainThreadWakeup() {
  std::lock_guard<std::mutex> g(windowMutex);
  DropWindow(wakeWindow.exchange(nullptr));
  // Fails while a window of the class still exists (one closing in another thread); the class
  // then stays registered, which is harmless.
  if (classRegistered && ::UnregisterClassW(kClassName, ThisModule())) classRegistered = false;
}

}  // namespace vor::platform::detail
