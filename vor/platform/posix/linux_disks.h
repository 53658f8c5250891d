// The Linux side of the disk reader's device facilities: which whole disk a Windows device path
// means, what sysfs tells about it, and how each of the reader's device requests is answered.
//
// Device paths ("\\.\" + name, letter case ignored):
// - "PhysicalDriveN" is the Nth whole disk: the entries of <sys>/block except loop*, ram* and
//   zram* devices, ordered by name length, then by name (sda, sdb, ..., sdz, sdaa, then vda,
//   nvme0n1...: the order the kernel hands out names within a family, with shorter families first);
// - any other name that is an entry of <sys>/block (e.g. "sda", "nvme0n1") is that disk;
// - SCSI port devices ("ScsiN:") do not exist: opening them fails.
// Requests:
// - SMART_GET_VERSION succeeds only when the disk answers ATA IDENTIFY; SMART_RCV_DRIVE_DATA with
//   IDENTIFY DEVICE (or IDENTIFY PACKET DEVICE) is sent as SG_IO ATA PASS-THROUGH (16), falling
//   back to HDIO_GET_IDENTITY, whose text fields are put back into the drive's byte order;
// - IOCTL_SCSI_PASS_THROUGH carries INQUIRY only (any other command fails), as SG_IO;
// - IOCTL_STORAGE_QUERY_PROPERTY (the standard device descriptor) is built from sysfs: the SCSI
//   device's vendor, model, rev and type, or an NVMe/MMC device's model, serial and firmware, the
//   disk's own serial attribute, or the unit serial number page;
// - IOCTL_DISK_GET_DRIVE_GEOMETRY_EX from HDIO_GETGEO (255 heads and 63 sectors per track when
//   the driver has none), BLKGETSIZE64 and BLKSSZGET;
// - everything else fails, as a driver that does not know the request would.
// A device opened with access 0 works without permission on the node, as Windows opens any disk
// with access 0: sysfs then answers the storage query and the geometry query (size and logical
// block size, with 255 heads and 63 sectors per track); the requests that need the node fail.
//
// The sysfs and /dev roots are parameters so that the mapping can be tested on a fake tree.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vor/platform/device_io.h"

namespace vor::platform {

// What sysfs tells about one whole disk.
struct LinuxDiskFacts {
  std::string Name;  // kernel name
  std::string Bus;   // "scsi", "nvme", "virtio", "mmc", ... ("" when unknown)
  std::string Vendor, Model, Revision, Serial;
  uint8_t ScsiType = 0;  // peripheral device type (0 on buses without one)
  bool Removable = false;
  uint64_t Sectors512 = 0;  // the size attribute, in 512-byte units
  uint32_t LogicalBlockSize = 512;
};

// A disk's geometry as the geometry query reports it.
struct LinuxDiskGeometry {
  uint64_t Cylinders = 0;
  uint32_t Heads = 0, SectorsPerTrack = 0, BytesPerSector = 0;
  uint64_t DiskSize = 0;
};

class LinuxDisks {
 public:
  explicit LinuxDisks(std::string sysRoot = "/sys", std::string devRoot = "/dev");

  // Kernel names of the whole disks, in PhysicalDrive order.
  std::vector<std::string> WholeDisks() const;
  // The kernel name a device path stands for, "" when none.
  std::string Resolve(std::string_view path) const;
  LinuxDiskFacts Facts(const std::string& name) const;
  std::string DeviceNode(const std::string& name) const { return devRoot_ + "/" + name; }

 private:
  std::string ReadAttribute(const std::string& relative) const;
  std::string sysRoot_;
  std::string devRoot_;
};

// The STORAGE_DEVICE_DESCRIPTOR image of a disk (texts appended NUL-terminated, absent ones with
// offset 0).
std::vector<uint8_t> StorageDescriptorFor(const LinuxDiskFacts& facts);
// Geometry from an open node: false when the node tells no size.
bool QueryGeometry(int fd, LinuxDiskGeometry& geometry);
// Geometry from sysfs alone (size and logical block size, 255 heads, 63 sectors per track): false
// when sysfs tells no size.
bool GeometryFromFacts(const LinuxDiskFacts& facts, LinuxDiskGeometry& geometry);
// Exchanges the bytes of every word of the identify text fields (words 10-19 and 23-46).
void SwapIdentifyTextWords(uint8_t* identify);

class LinuxDeviceIo : public DeviceIo {
 public:
  explicit LinuxDeviceIo(LinuxDisks disks = LinuxDisks());
  ~LinuxDeviceIo() override;
  DeviceHandle Open(std::string_view path, uint32_t access) override;
  bool Control(DeviceHandle handle, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
               uint32_t* bytesReturned) override;
  bool Close(DeviceHandle handle) override;
  std::string LastOpenFailure() const override;
  const LinuxDisks& Disks() const { return disks_; }

 private:
  struct Open_ {
    int Fd = -1;
    std::string Name;
  };
  bool Identify(int fd, uint8_t command, uint8_t* data);
  LinuxDisks disks_;
  std::mutex mutex_;
  std::map<DeviceHandle, Open_> handles_;
  DeviceHandle next_ = 1;
};

}  // namespace vor::platform
