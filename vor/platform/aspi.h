// The ASPI for Win32 library (platform layer): loading "WNASPI32.DLL", its two entry points, and
// the completion events and pauses its asynchronous requests need.
//
// Request blocks are passed as their packed byte image, laid out as the ASPI interface defines
// them. Their two address fields (the data buffer of an SC_EXEC_SCSI_CMD block at offset 16 and
// its post-processing event at offset 24) are 32 bits wide, which cannot hold an address on every
// target, so callers leave them zero and hand the buffer and event beside the block; a backend
// that talks to the real library writes them into the block before the call.
//
// Contract:
// - LoadLibrary answers 0 when the library is missing. The library is never unloaded.
// - An entry point that the library does not export comes back empty.
// - SendASPI32Command returns the library's immediate status (0 = pending); the library may
//   complete the block (its status byte at offset 1, the data buffer) later, until it has
//   signalled the event, so the block, buffer and event must stay alive until then.
// - Backends: win32 the real library; posix has none (LoadLibrary answers 0); fake a scripted
//   library (vor/platform/fake/fake_aspi.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace vor::platform {

// A manual-reset completion event.
class AspiEvent {
 public:
  virtual ~AspiEvent() = default;
  virtual void Reset() = 0;
  // Answers true when the event was signalled within `timeoutMs`.
  virtual bool Wait(uint32_t timeoutMs) = 0;
};

struct AspiRequest {
  std::span<uint8_t> Block;    // the request block image
  std::span<uint8_t> Data;     // SC_EXEC_SCSI_CMD: the data buffer, else empty
  AspiEvent* Event = nullptr;  // SC_EXEC_SCSI_CMD with event notification: the event
};

using GetASPI32SupportInfoProc = std::function<uint32_t()>;
using SendASPI32CommandProc = std::function<uint32_t(AspiRequest& request)>;

class AspiService {
 public:
  virtual ~AspiService() = default;
  // LoadLibraryA(name): a module handle, 0 when the library cannot be loaded.
  virtual uintptr_t LoadLibrary(std::string_view name) = 0;
  // GetProcAddress(module, name) for the two entry points; empty when absent.
  virtual GetASPI32SupportInfoProc FindSupportInfo(uintptr_t module, std::string_view name) = 0;
  virtual SendASPI32CommandProc FindSendCommand(uintptr_t module, std::string_view name) = 0;
  // CreateEventA(no attributes, manual reset, not signalled, no name); nullptr when that fails.
  virtual std::unique_ptr<AspiEvent> CreateEvent() = 0;
  virtual void Sleep(uint32_t ms) = 0;
};

AspiService& SystemAspi();

}  // namespace vor::platform
