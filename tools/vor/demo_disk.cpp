// Demo section: disk identity. A recorded disk is read through the fake backends (one answering
// ATA IDENTIFY, one answering only the storage descriptor, so the gimAuto fallbacks show), then
// the machine's first disk through the system's backends. A local disk that cannot be read is
// reported with the reader's message and does not fail the demo.
#include <ostream>
#include <string>

#include "tools/vor/commands.h"
#include "vor/core/exceptions.h"
#include "vor/core/properties.h"
#include "vor/diskinfo/fake_disk.h"
#include "vor/diskinfo/hdd_info.h"

namespace vortool {

namespace {

namespace fd = vor::platform::fake_disk;

std::string Kind(vor::TDeviceKind k) {
  return std::string(vor::GetEnumName(vor::TypeInfoOf<vor::TDeviceKind>(), k));
}

void Show(std::ostream& out, const vor::THDDInfo& info) {
  out << "    model \"" << info.ModelNumber() << "\", serial \"" << info.SerialNumber() << "\", firmware \""
      << info.FirmwareRevision() << "\"\n"
      << "    " << Kind(info.DeviceKind()) << ", C/H/S " << info.Cylinders() << "/" << info.Heads() << "/"
      << info.SectorsPerTrack() << ", LBASectors " << info.LBASectors() << ", Capacity " << info.Capacity()
      << " bytes\n";
}

}  // namespace

bool DemoDisk(std::ostream& out) {
  bool ok = true;
  {
    // A 4 TB drive: words 60-61 saturate, the 48-bit count gives the capacity.
    vor::TFakeDisk disk;
    fd::IdentifyFields f;
    f.Model = "RECORDED 4TB DISK";
    f.Serial = "RX0123456789";
    f.Firmware = "01.01A01";
    f.Cylinders = 16383;
    f.Heads = 16;
    f.SectorsPerTrack = 63;
    f.LbaSectors = 0x0FFFFFFF;
    f.Lba48Sectors = 7814037168ull;
    disk.AddSmartDrive(0, fd::RawIdentify(f));
    fd::StorageDescriptorFields d;
    d.Vendor = "USB";
    d.Product = "FLASH STICK";
    d.Revision = "1.00";
    d.Serial = "FS-77";
    d.RemovableMedia = true;
    disk.Devices.SetReply("\\\\.\\PhysicalDrive1", vor::platform::kIoctlStorageQueryProperty,
                          fd::StorageDeviceDescriptor(d));
    disk.Devices.SetReply("\\\\.\\PhysicalDrive1", vor::platform::kIoctlDiskGetDriveGeometryEx,
                          fd::DiskGeometryEx(1958, fd::kRemovableMedia, 255, 63, 512, 16106127360));

    vor::THDDInfo info(nullptr, disk.Context);
    out << "  recorded drive 0 (answers SMART IDENTIFY), gimAuto:\n";
    info.SetDrive(vor::dPrimaryMaster);
    Show(out, info);
    ok = ok && info.ModelNumber() == "RECORDED 4TB DISK" && info.Capacity() == 7814037168ll * 512;
    out << "  recorded drive 1 (storage descriptor only), gimAuto falls back to the zero-rights method:\n";
    info.SetDrive(vor::dPrimarySlave);
    Show(out, info);
    ok = ok && info.ModelNumber() == "FLASH STICK" && info.DeviceKind() == vor::dkRemovable;
    out << "  handles left open: " << disk.Devices.OpenHandles() << "\n";
    ok = ok && disk.Devices.OpenHandles() == 0;
  }
  {
    vor::THDDInfo local;
    for (vor::TGetInfoMethod m : {vor::gimAuto, vor::gimWMI}) {
      local.SetMethod(m);
      out << "  this machine, drive 0, " << vor::GetEnumName(vor::TypeInfoOf<vor::TGetInfoMethod>(), m) << ":\n";
      try {
        local.SetDrive(vor::dPrimaryMaster);
        Show(out, local);
      } catch (const vor::Exception& e) {
        out << "    not readable here: " << e.Message() << "\n";
      }
    }
  }
  return ok;
}

}  // namespace vortool
