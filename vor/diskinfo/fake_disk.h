// A disk context over fake backends: every platform facility of the disk reader scripted in
// memory. Tests drive the access methods through it; `vor hddinfo --from-file` and the demo use
// it to decode a captured IDENTIFY block exactly as a live read would, without touching a device.
#pragma once

#include <span>
#include <string>

#include "vor/diskinfo/disk_context.h"
#include "vor/platform/fake/disk_structures.h"
#include "vor/platform/fake/fake_aspi.h"
#include "vor/platform/fake/fake_device_io.h"
#include "vor/platform/fake/fake_instrumentation.h"
#include "vor/platform/fake/fake_port_io.h"

namespace vor {

class TFakeDisk {
 public:
  // `platformId`: the operating-system family the fake reports (NT by default).
  explicit TFakeDisk(uint32_t platformId = platform::kVerPlatformWin32Nt);
  TFakeDisk(const TFakeDisk&) = delete;
  TFakeDisk& operator=(const TFakeDisk&) = delete;

  platform::FakeDeviceIo Devices;
  platform::FakeAspi Aspi;
  platform::FakeInstrumentation Instrumentation;
  platform::FakePortIo Ports;
  platform::FakeOsVersion Os;
  TDiskContext Context;

  // "\\.\PhysicalDriveN" answering the SMART requests with `identify` (512 bytes as the drive
  // sends them).
  void AddSmartDrive(int n, std::span<const uint8_t> identify);
};

}  // namespace vor
