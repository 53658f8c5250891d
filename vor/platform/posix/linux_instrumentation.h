// The instrumentation facility on Linux: the two disk queries the reader makes, answered from the
// same facts as the device backend (vor/platform/posix/linux_disks.h), under the property names
// and CIM types of the Win32_DiskDrive and Win32_PhysicalMedia classes.
//
// Accepted: ConnectServer to "." (or "", "localhost") and the namespace root\CIMV2; ExecQuery in
// WQL of the form SELECT <anything> FROM <class> WHERE <property> = '<value>' with the class
// Win32_DiskDrive (property DeviceID) or Win32_PhysicalMedia (property Tag) and the value
// \\.\PHYSICALDRIVE<n> (WQL escapes doubled). An unknown drive yields an empty set; any other
// query, class or namespace raises, as the service would.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vor/platform/instrumentation.h"
#include "vor/platform/posix/linux_disks.h"

namespace vor::platform {

// Properties of disk `index` in the service's delivery order (by name); `geometry` may be null
// when the node cannot be opened (sizes then come from sysfs, with 255 heads and 63 sectors per
// track).
std::vector<WbemProperty> DiskDriveProperties(int index, const LinuxDiskFacts& facts,
                                              const LinuxDiskGeometry* geometry);

class LinuxInstrumentation : public Instrumentation {
 public:
  explicit LinuxInstrumentation(LinuxDisks disks = LinuxDisks()) : disks_(std::move(disks)) {}
  std::unique_ptr<WbemLocator> CreateLocator() override;

 private:
  LinuxDisks disks_;
};

}  // namespace vor::platform
