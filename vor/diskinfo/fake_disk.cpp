#include "vor/diskinfo/fake_disk.h"

namespace vor {

namespace {
TDiskPlatform PlatformOf(TFakeDisk& d) {
  TDiskPlatform p;
  p.Devices = &d.Devices;
  p.Aspi = &d.Aspi;
  p.Instrumentation = &d.Instrumentation;
  p.Ports = &d.Ports;
  p.Os = &d.Os;
  return p;
}
}  // namespace

// Context is declared after the fakes, so they exist when it takes their addresses.
TFakeDisk::TFakeDisk(uint32_t platformId) : Os(platformId), Context(PlatformOf(*this)) {
  Aspi.LibraryPresent = false;
}

void TFakeDisk::AddSmartDrive(int n, std::span<const uint8_t> identify) {
  const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(n);
  Devices.SetReply(path, platform::kSmartGetVersion, platform::fake_disk::GetVersionOutParams());
  Devices.SetReply(path, platform::kSmartRcvDriveData, platform::fake_disk::SendCmdOutParams(identify));
}

}  // namespace vor
