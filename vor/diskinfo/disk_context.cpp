#include "vor/diskinfo/disk_context.h"

#include <algorithm>

#include "vor/diskinfo/disk_methods.h"
#include "vor/platform/device_io.h"
#include "vor/platform/instrumentation.h"
#include "vor/platform/os_version.h"
#include "vor/platform/port_io.h"

namespace vor {

TDiskPlatform SystemDiskPlatform() {
  TDiskPlatform p;
  p.Devices = &platform::SystemDeviceIo();
  p.Aspi = &platform::SystemAspi();
  p.Instrumentation = &platform::SystemInstrumentation();
  p.Ports = &platform::SystemPortIo();
  p.Os = &platform::SystemOsVersion();
  return p;
}

TDiskContext::~TDiskContext() {
  // Requests still owned by a library are deliberately leaked (see AbandonedAspi); a context
  // whose library can no longer complete them (a fake that goes away with it) frees them.
  FreeAbandonedAspiRequests(*this);
}

void TDiskContext::ClearIdentifyHead() {
  std::fill_n(Identify.begin(), 256, uint8_t{0});
}

TDiskContext& ProcessDiskContext() {
  // Never destroyed: the system's ASPI library may still complete a parked request at exit.
  static TDiskContext* context = new TDiskContext(SystemDiskPlatform());
  return *context;
}

}  // namespace vor
