// Disk device I/O on Windows: the kernel32 calls themselves.
#include <windows.h>

#include <string>

#include "vor/platform/device_io.h"
#include "vor/platform/win32/system_error.h"

namespace vor::platform {

namespace {

// Each thread sees the failure of its own last Open, so opens on different threads do not
// overwrite each other's text.
thread_local std::string lastOpenFailure;

class Win32DeviceIo : public DeviceIo {
 public:
  DeviceHandle Open(std::string_view path, uint32_t access) override {
    const std::string p(path);
    // access goes to CreateFileA unchanged as the desired access, and shared read and write let
    // other handles to the same device stay open.
    const HANDLE h =
        ::CreateFileA(p.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      lastOpenFailure = "cannot open " + p + ": " + SystemErrorText(::GetLastError());
      return kInvalidDeviceHandle;
    }
    // A successful Open clears the text, so LastOpenFailure is empty after it.
    lastOpenFailure.clear();
    return reinterpret_cast<DeviceHandle>(h);
  }

  std::string LastOpenFailure() const override { return lastOpenFailure; }

  bool Control(DeviceHandle handle, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
               uint32_t* bytesReturned) override {
    DWORD returned = 0;
    const BOOL ok = ::DeviceIoControl(reinterpret_cast<HANDLE>(handle), code, const_cast<void*>(in), inSize, out,
                                      outSize, &returned, nullptr);
    // bytesReturned is optional, and it receives the count even when the call fails.
    if (bytesReturned != nullptr) *bytesReturned = returned;
    return ok != FALSE;
  }

  bool Close(DeviceHandle handle) override { return ::CloseHandle(reinterpret_cast<HANDLE>(handle)) != FALSE; }
};

}  // namespace

DeviceIo& SystemDeviceIo() {
  // A single function-local instance is made on the first call and returned to every caller.
  static Win32DeviceIo io;
  return io;
}

}  // namespace vor::platform
