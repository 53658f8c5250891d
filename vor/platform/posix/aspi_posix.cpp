// Linux has no ASPI library: loading it fails, so the reader's ASPI method reports that ASPI is
// not supported.
#include "vor/platform/aspi.h"
#include "vor/platform/clock.h"
#include "vor/platform/sync.h"

namespace vor::platform {

namespace {

class PosixAspiEvent : public AspiEvent {
 public:
  void Reset() override { event_.Reset(); }
  bool Wait(uint32_t timeoutMs) override { return event_.Wait(timeoutMs) == WaitResult::Signaled; }

 private:
  Event event_{true, false};
};

class PosixAspi : public AspiService {
 public:
  uintptr_t LoadLibrary(std::string_view) override { return 0; }
  GetASPI32SupportInfoProc FindSupportInfo(uintptr_t, std::string_view) override { return {}; }
  SendASPI32CommandProc FindSendCommand(uintptr_t, std::string_view) override { return {}; }
  std::unique_ptr<AspiEvent> CreateEvent() override { return std::make_unique<PosixAspiEvent>(); }
  void Sleep(uint32_t ms) override { platform::Sleep(ms); }
};

}  // namespace

AspiService& SystemAspi() {
  static PosixAspi aspi;
  return aspi;
}

}  // namespace vor::platform
