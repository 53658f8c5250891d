// The state the disk identity reader's access methods share, and the platform facilities they
// reach the operating system through.
//
// The methods write one identify buffer and one raw-type flag, and the ASPI method keeps its entry
// points and device list; all instances of the component that use the same context share them, as
// the system's process-wide variables are shared. The component uses ProcessDiskContext() (the
// backends of the system the library runs on) unless it is given another context, which is how
// tests and captured-block decoding put fake backends underneath.
//
// Contract: a context is used by one thread at a time (reads must not overlap); its facilities
// must outlive it.
#pragma once

#include <cstdint>
#include <vector>

#include "vor/diskinfo/identify.h"
#include "vor/platform/aspi.h"

namespace vor {

namespace platform {
class DeviceIo;
class Instrumentation;
class PortIo;
class OsVersion;
}  // namespace platform

struct TDiskPlatform {
  platform::DeviceIo* Devices = nullptr;
  platform::AspiService* Aspi = nullptr;
  platform::Instrumentation* Instrumentation = nullptr;
  platform::PortIo* Ports = nullptr;
  platform::OsVersion* Os = nullptr;
};

// The backends of the system the library runs on.
TDiskPlatform SystemDiskPlatform();

struct TAspiDevice {
  uint8_t HaId = 0;
  uint8_t Target = 0;
  uint8_t Lun = 0;
  bool operator==(const TAspiDevice&) const = default;
};

class TDiskContext {
 public:
  explicit TDiskContext(const TDiskPlatform& platform) : Platform(platform) {}
  TDiskContext(const TDiskContext&) = delete;
  TDiskContext& operator=(const TDiskContext&) = delete;
  ~TDiskContext();

  TDiskPlatform Platform;
  TIdentifyBuffer Identify{};
  // True when word 0 of Identify holds a SCSI peripheral device type.
  bool RawType = false;

  // ASPI entry points (kept once found, like the library, which is never unloaded) and devices.
  platform::GetASPI32SupportInfoProc GetASPI32SupportInfo;
  platform::SendASPI32CommandProc SendASPI32Command;
  std::vector<TAspiDevice> AspiDevices;

  // Clears words 0-127 of Identify (what a read does before it runs a method).
  void ClearIdentifyHead();

  // An INQUIRY that the library did not complete within the wait bound still owns its request
  // block, data buffer and event: they are parked here instead of freed, so a late completion
  // writes into live memory.
  struct AbandonedAspiRequest;
  std::vector<AbandonedAspiRequest*> AbandonedAspi;
};

// The context over the system's backends, one per process.
TDiskContext& ProcessDiskContext();

}  // namespace vor
