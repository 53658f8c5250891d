// The component over the Linux backends, on a fake sysfs tree whose device nodes answer no ioctl:
// the fallbacks of gimAuto run down to the storage descriptor, and the instrumentation method
// reads the same facts.
#ifdef __linux__
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "vor/core/exceptions.h"
#include "vor/diskinfo/disk_context.h"
#include "vor/diskinfo/hdd_info.h"
#include "vor/platform/fake/fake_aspi.h"
#include "vor/platform/fake/fake_port_io.h"
#include "vor/platform/posix/fake_sysfs.h"
#include "vor/platform/posix/linux_disks.h"
#include "vor/platform/posix/linux_instrumentation.h"

namespace vor {
namespace {

using namespace std::string_literals;

TEST(LinuxBackends, ReadThroughTheFallbacks) {
  vortest::TempDir dir;
  platform::fake_sysfs::FakeSysfs tree(dir.Path() + "root");
  tree.AddDisk("sda", "scsi", 976773168);
  tree.AddDisk("nvme0n1", "nvme", 7814037168ull, false);
  tree.Attr("sda", "device/vendor", "ATA     \n");
  tree.Attr("sda", "device/model", "ACME SSD 500    \n");
  tree.Attr("sda", "device/rev", "1.0 \n");
  tree.Attr("sda", "device/type", "0\n");
  tree.Attr("sda", "device/vpd_pg80", "\x00\x80\x00\x08SER12345"s);
  tree.Attr("nvme0n1", "device/model", "NVME 4TB\n");
  tree.Attr("nvme0n1", "device/serial", "NV-1\n");

  platform::LinuxDisks disks(tree.Sys(), tree.Dev());
  platform::LinuxDeviceIo io(disks);
  platform::LinuxInstrumentation wmi(disks);
  platform::FakeAspi aspi;
  aspi.LibraryPresent = false;
  platform::FakePortIo ports;
  platform::FakeOsVersion os;
  TDiskContext context({&io, &aspi, &wmi, &ports, &os});

  THDDInfo info(nullptr, context);
  info.SetDrive(dPrimaryMaster);  // SMART and the SCSI port fail; the storage descriptor answers
  EXPECT_EQ(info.ModelNumber(), "ACME SSD 500");
  EXPECT_EQ(info.FirmwareRevision(), "1.0");
  EXPECT_EQ(info.SerialNumber(), "SER12345");
  EXPECT_FALSE(info.HasAtaConfig());  // no geometry: word 0 is the SCSI device type
  EXPECT_EQ(info.DeviceKind(), dkFixed);

  info.SetMethod(gimWMI);
  info.SetDrive(dPrimarySlave);
  EXPECT_EQ(info.ModelNumber(), "NVME 4TB");
  EXPECT_EQ(info.SerialNumber(), "NV-1");
  EXPECT_EQ(info.Heads(), 255);
  EXPECT_EQ(info.LBASectors(), 0u);  // beyond a signed 32-bit integer
  EXPECT_EQ(info.Capacity(), 7814037168ll * 512);

  info.SetMethod(gimNT);
  try {
    info.SetDrive(dPrimarySlave);
    ADD_FAILURE() << "no node: the open must fail";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Can't create device handle!");
  }
  EXPECT_EQ(info.ModelNumber(), "NVME 4TB");
}

}  // namespace
}  // namespace vor
#endif
