// The ASPI for Win32 library: LoadLibraryA("WNASPI32.DLL"), its two C-convention entry points,
// and kernel32 events. The library's request blocks carry 32-bit addresses, so it exists only in
// 32-bit processes; a 64-bit build reports it missing.
#include <windows.h>

#include <cstring>
#include <string>

#include "vor/platform/aspi.h"

namespace vor::platform {

namespace {

using GetSupportInfoFn = DWORD(__cdecl*)();
using SendCommandFn = DWORD(__cdecl*)(void* srb);

class Win32AspiEvent : public AspiEvent {
 public:
  explicit Win32AspiEvent(HANDLE h) : handle_(h) {}
  ~Win32AspiEvent() override { ::CloseHandle(handle_); }
  void Reset() override { ::ResetEvent(handle_); }
  bool Wait(uint32_t timeoutMs) override { return ::WaitForSingleObject(handle_, timeoutMs) == WAIT_OBJECT_0; }
  HANDLE Handle() const { return handle_; }

 private:
  HANDLE handle_;
};

class Win32Aspi : public AspiService {
 public:
  uintptr_t LoadLibrary(std::string_view name) override {
    if (sizeof(void*) != 4) return 0;
    const std::string n(name);
    return reinterpret_cast<uintptr_t>(::LoadLibraryA(n.c_str()));
  }

  GetASPI32SupportInfoProc FindSupportInfo(uintptr_t module, std::string_view name) override {
    const auto fn = reinterpret_cast<GetSupportInfoFn>(reinterpret_cast<void (*)()>(Find(module, name)));
    if (fn == nullptr) return {};
    return [fn] { return static_cast<uint32_t>(fn()); };
  }

  SendASPI32CommandProc FindSendCommand(uintptr_t module, std::string_view name) override {
    const auto fn = reinterpret_cast<SendCommandFn>(reinterpret_cast<void (*)()>(Find(module, name)));
    if (fn == nullptr) return {};
    return [fn](AspiRequest& r) {
      // SC_EXEC_SCSI_CMD: the data buffer and the post-processing event go into the block's
      // 32-bit address fields.
      if (r.Block.size() >= 28 && r.Block[0] == 2) {
        const auto buffer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r.Data.data()));
        const auto* event = static_cast<Win32AspiEvent*>(r.Event);
        const auto post =
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(event != nullptr ? event->Handle() : nullptr));
        std::memcpy(&r.Block[16], &buffer, 4);
        std::memcpy(&r.Block[24], &post, 4);
      }
      return static_cast<uint32_t>(fn(r.Block.data()));
    };
  }

  std::unique_ptr<AspiEvent> CreateEvent() override {
    const HANDLE h = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (h == nullptr) return nullptr;
    return std::make_unique<Win32AspiEvent>(h);
  }

  void Sleep(uint32_t ms) override { ::Sleep(ms); }

 private:
  static FARPROC Find(uintptr_t module, std::string_view name) {
    if (module == 0) return nullptr;
    const std::string n(name);
    return ::GetProcAddress(reinterpret_cast<HMODULE>(module), n.c_str());
  }
};

}  // namespace

AspiService& SystemAspi() {
  static Win32Aspi aspi;
  return aspi;
}

}  // namespace vor::platform
