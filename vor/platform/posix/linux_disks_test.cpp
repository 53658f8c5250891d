/*
 * Tests the Linux disk backend against a fake sysfs and /dev tree that each test builds in a
 * temporary directory: five whole disks on four buses, plus loop, ram and zram devices that must
 * stay out of the PhysicalDrive list. The cases check drive numbering and path resolution, the
 * facts read per bus and the storage descriptor built from them, and how LinuxDeviceIo answers
 * requests when the nodes are not disks or are missing. They also cover the instrumentation
 * queries built on the same facts, and the byte swap of the identify text words.
 */
#include "vor/platform/posix/linux_disks.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "vor/platform/failure.h"
#include "vor/platform/posix/fake_sysfs.h"
#include "vor/platform/posix/linux_instrumentation.h"

namespace vor::platform {
namespace {

using namespace std::string_literals;

// Reads a little-endian 32-bit field of a descriptor or geometry image; e.g. the bytes 2C 01 00 00
// give 300.
uint32_t Get32(const std::vector<uint8_t>& b, std::size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
// Offset 0 marks a text the descriptor leaves out; any other offset is read up to its NUL, so the
// image must keep every text NUL-terminated.
std::string TextAt(const std::vector<uint8_t>& b, uint32_t offset) {
  if (offset == 0) return "<absent>";
  return std::string(reinterpret_cast<const char*>(&b[offset]));
}

class LinuxDisksTest : public ::testing::Test {
 protected:
  // The disks are added out of name order (sdb before sda), so the expected drive order has to
  // come from sorting; nvme0n1 is the disk the device test later finds without a node.
  LinuxDisksTest() : tree(dir.Path() + "root") {
    tree.AddDisk("sdb", "scsi", 2048);
    tree.AddDisk("sda", "scsi", 976773168);
    tree.AddDisk("sdaa", "scsi", 100);
    tree.AddDisk("vda", "virtio", 536870912);
    tree.AddDisk("nvme0n1", "nvme", 1000215216, false);
    tree.AddDisk("loop0", "", 0);
    tree.AddDisk("ram0", "", 0);
    tree.AddDisk("zram0", "", 0);
    tree.Attr("sda", "device/vendor", "ATA     \n");
    tree.Attr("sda", "device/model", "ACME SSD 500    \n");
    tree.Attr("sda", "device/rev", "1.0 \n");
    tree.Attr("sda", "device/type", "0\n");
    // The s suffix makes a std::string, so the zero bytes of the page header are kept; a plain
    // literal would end at the first NUL.
    tree.Attr("sda", "device/vpd_pg80", "\x00\x80\x00\x0A  SER12345"s);
    tree.Attr("sdb", "device/vendor", "HL-DT-ST\n");
    tree.Attr("sdb", "device/model", "DVDRAM GH24NSD1 \n");
    tree.Attr("sdb", "device/rev", "LG00\n");
    tree.Attr("sdb", "device/type", "5\n");
    tree.Attr("sdb", "removable", "1\n");
    tree.Attr("vda", "device/vendor", "0x1af4\n");
    tree.Attr("vda", "serial", "overlayblk\n");
    tree.Attr("nvme0n1", "device/model", "NVME MODEL 1TB                          \n");
    tree.Attr("nvme0n1", "device/serial", "  NVSER01  \n");
    tree.Attr("nvme0n1", "device/firmware_rev", "FW9     \n");
  }
  // Each call builds a fresh LinuxDisks over the fixture's roots, which LinuxDeviceIo and
  // LinuxInstrumentation then take by value.
  LinuxDisks Disks() const { return LinuxDisks(tree.Sys(), tree.Dev()); }

  // dir is declared before tree because members are built in declaration order and tree's root
  // lies inside dir.
  vortest::TempDir dir;
  fake_sysfs::FakeSysfs tree;
};

TEST_F(LinuxDisksTest, PhysicalDriveOrderAndNames) {
  const LinuxDisks disks = Disks();
  // The three-letter names come first in name order (sda, sdb, vda), then sdaa, then nvme0n1;
  // loop0, ram0 and zram0 are dropped.
  EXPECT_EQ(disks.WholeDisks(), (std::vector<std::string>{"sda", "sdb", "vda", "sdaa", "nvme0n1"}));
  struct Case {
    std::string path, name;
  };
  const Case cases[] = {
      {"\\\\.\\PhysicalDrive0", "sda"},
      {"\\\\.\\PHYSICALDRIVE4", "nvme0n1"},
      {"\\\\.\\physicaldrive3", "sdaa"},
      {"\\\\.\\PhysicalDrive5", ""},
      {"\\\\.\\PhysicalDrive", ""},
      {"\\\\.\\PhysicalDrive-1", ""},
      {"\\\\.\\PhysicalDrive0001", ""},
      {"\\\\.\\sdb", "sdb"},
      {"\\\\.\\loop0", "loop0"},
      {"\\\\.\\Scsi0:", ""},
      {"\\\\.\\..", ""},
      {"\\\\.\\sda/../sdb", ""},
      {"PhysicalDrive0", ""},
      {"\\\\.\\", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(disks.Resolve(c.path), c.name);
  }
}

TEST_F(LinuxDisksTest, FactsPerBus) {
  const LinuxDisks disks = Disks();
  const LinuxDiskFacts sda = disks.Facts("sda");
  EXPECT_EQ(sda.Bus, "scsi");
  EXPECT_EQ(sda.Vendor, "ATA");
  EXPECT_EQ(sda.Model, "ACME SSD 500");
  EXPECT_EQ(sda.Revision, "1.0");
  // The serial comes from the unit serial number page, with its header skipped and its leading
  // spaces trimmed.
  EXPECT_EQ(sda.Serial, "SER12345");
  EXPECT_EQ(sda.ScsiType, 0);
  EXPECT_EQ(sda.Sectors512, 976773168u);
  EXPECT_FALSE(sda.Removable);
  const LinuxDiskFacts sdb = disks.Facts("sdb");
  EXPECT_EQ(sdb.ScsiType, 5);
  EXPECT_TRUE(sdb.Removable);
  // sdb has neither a serial attribute nor the page, so its serial stays empty.
  EXPECT_EQ(sdb.Serial, "");
  const LinuxDiskFacts vda = disks.Facts("vda");
  EXPECT_EQ(vda.Bus, "virtio");
  EXPECT_EQ(vda.Vendor, "");  // the bus id is not a vendor text
  EXPECT_EQ(vda.Model, "");
  EXPECT_EQ(vda.Serial, "overlayblk");
  const LinuxDiskFacts nvme = disks.Facts("nvme0n1");
  EXPECT_EQ(nvme.Model, "NVME MODEL 1TB");
  EXPECT_EQ(nvme.Serial, "NVSER01");
  EXPECT_EQ(nvme.Revision, "FW9");

  const std::vector<uint8_t> desc = StorageDescriptorFor(sda);
  // The size field at offset 4 must cover the whole image, texts included.
  EXPECT_EQ(Get32(desc, 4), desc.size());
  EXPECT_EQ(desc[8], 0);
  EXPECT_EQ(TextAt(desc, Get32(desc, 12)), "ATA");
  EXPECT_EQ(TextAt(desc, Get32(desc, 16)), "ACME SSD 500");
  EXPECT_EQ(TextAt(desc, Get32(desc, 20)), "1.0");
  EXPECT_EQ(TextAt(desc, Get32(desc, 24)), "SER12345");
  EXPECT_EQ(Get32(desc, 28), 0x0Bu);  // SATA
  const std::vector<uint8_t> vdesc = StorageDescriptorFor(vda);
  // vda has no model, so its model offset is 0 rather than pointing at an empty string.
  EXPECT_EQ(TextAt(vdesc, Get32(vdesc, 16)), "<absent>");
}

TEST_F(LinuxDisksTest, RequestsOnNodesThatAreNoDisks) {
  LinuxDeviceIo io(Disks());
  // The fixture's nodes open but are not block devices, so every request that needs the node
  // fails, while the storage query, answered from sysfs, succeeds on the same handle.
  const DeviceHandle rw = io.Open("\\\\.\\PhysicalDrive0", kGenericRead | kGenericWrite);
  ASSERT_NE(rw, kInvalidDeviceHandle);
  std::vector<uint8_t> out(10000);
  uint32_t n = 0;
  EXPECT_FALSE(io.Control(rw, kSmartGetVersion, nullptr, 0, out.data(), 24, &n));
  std::vector<uint8_t> smartIn(32);
  smartIn[10] = 0xEC;
  EXPECT_FALSE(io.Control(rw, kSmartRcvDriveData, smartIn.data(), 32, out.data(), 528, &n));
  std::vector<uint8_t> pt(312);
  pt[0] = 44;
  pt[6] = 6;
  pt[7] = 24;
  pt[8] = 1;
  pt[12] = 192;
  pt[20] = 76;
  pt[24] = 44;
  pt[28] = 0x12;
  pt[32] = 0xC0;
  EXPECT_FALSE(io.Control(rw, kIoctlScsiPassThrough, pt.data(), 44, pt.data(), 268, &n));
  EXPECT_FALSE(io.Control(rw, kIoctlDiskGetDriveGeometryEx, nullptr, 0, out.data(), 10000, &n));
  // A request the backend does not handle fails whatever the node is.
  EXPECT_FALSE(io.Control(rw, kIoctlScsiMiniport, nullptr, 0, out.data(), 556, &n));
  std::vector<uint8_t> query(18);
  ASSERT_TRUE(io.Control(rw, kIoctlStorageQueryProperty, query.data(), 18, out.data(), 10000, &n));
  out.resize(n);
  EXPECT_EQ(TextAt(out, Get32(out, 16)), "ACME SSD 500");
  // A buffer too small for the texts: the header, with the texts that do not fit marked absent.
  std::vector<uint8_t> small(44);
  // With 44 bytes, the 40-byte header and "ATA" with its NUL fill the buffer exactly; the model no
  // longer fits, so its offset is 0 and n reports 44.
  ASSERT_TRUE(io.Control(rw, kIoctlStorageQueryProperty, query.data(), 18, small.data(), 44, &n));
  EXPECT_EQ(n, 44u);
  EXPECT_EQ(Get32(small, 12), 40u);  // "ATA" starts at 40 and its bytes were copied
  EXPECT_EQ(Get32(small, 16), 0u);
  EXPECT_TRUE(io.Close(rw));
  // The first close forgets the handle, so closing it again fails.
  EXPECT_FALSE(io.Close(rw));

  // No node: only access 0 opens, and the storage query still answers from sysfs. A failed open
  // keeps the system's reason for the thread; a good one clears it.
  EXPECT_EQ(io.Open("\\\\.\\PhysicalDrive4", kGenericRead | kGenericWrite), kInvalidDeviceHandle);
  // The failure text names the node under the fake /dev root, followed by the system's error text.
  EXPECT_EQ(io.LastOpenFailure().rfind("cannot open " + tree.Dev() + "/", 0), 0u) << io.LastOpenFailure();
  EXPECT_NE(io.LastOpenFailure().find(": No such file or directory"), std::string::npos) << io.LastOpenFailure();
  // Access 0 needs no node, so the same drive now opens.
  const DeviceHandle zero = io.Open("\\\\.\\PhysicalDrive4", kNoDataAccess);
  ASSERT_NE(zero, kInvalidDeviceHandle);
  EXPECT_EQ(io.LastOpenFailure(), "");
  out.assign(10000, 0);
  ASSERT_TRUE(io.Control(zero, kIoctlStorageQueryProperty, query.data(), 18, out.data(), 10000, &n));
  EXPECT_EQ(TextAt(out, Get32(out, 16)), "NVME MODEL 1TB");
  out.assign(10000, 0);
  // Geometry also works without the node, from the sysfs size: 1000215216 sectors / (255 * 63 =
  // 16065) gives 62260 cylinders. n is 32: 24 bytes of geometry plus the 8-byte disk size.
  ASSERT_TRUE(io.Control(zero, kIoctlDiskGetDriveGeometryEx, nullptr, 0, out.data(), 10000, &n));
  EXPECT_EQ(n, 32u);
  EXPECT_EQ(Get32(out, 0), 1000215216ull / (255 * 63));  // cylinders
  EXPECT_EQ(Get32(out, 8), 12u);                         // fixed media
  EXPECT_EQ(Get32(out, 12), 255u);
  EXPECT_EQ(Get32(out, 16), 63u);
  EXPECT_EQ(Get32(out, 20), 512u);
  EXPECT_EQ(Get32(out, 24) | uint64_t{Get32(out, 28)} << 32, 1000215216ull * 512);
  EXPECT_TRUE(io.Close(zero));
  // A SCSI port name never opens, and the failure text quotes the path as given.
  EXPECT_EQ(io.Open("\\\\.\\Scsi0:", kGenericRead | kGenericWrite), kInvalidDeviceHandle);
  EXPECT_EQ(io.LastOpenFailure(), "no disk answers to \\\\.\\Scsi0:");
}

TEST_F(LinuxDisksTest, InstrumentationQueries) {
  LinuxInstrumentation wmi(Disks());
  auto locator = wmi.CreateLocator();
  // Only root\CIMV2 is served; any other namespace raises.
  EXPECT_THROW(locator->ConnectServer(".", "root\\default", "", "", "", "", 0), Failure);
  auto services = locator->ConnectServer(".", "root\\CIMV2", "", "", "", "", 0);
  // A class other than the two disk classes raises rather than giving an empty set.
  EXPECT_THROW(services->ExecQuery("SELECT * FROM Win32_Process WHERE Handle = '1'", "WQL", 16), Failure);
  // A drive number past the end gives an empty set, not an error.
  EXPECT_EQ(services->ExecQuery(R"(SELECT * FROM Win32_DiskDrive WHERE DeviceID = '\\\\.\\PHYSICALDRIVE9')", "WQL", 16)
                ->Count(),
            0);
  // The class name matches without regard to case, and the raw literal doubles each backslash as
  // WQL escaping needs. PhysicalDrive0 is sda, whose fake node is no disk, so the geometry comes
  // from sysfs: 976773168 / 16065 gives 60801 cylinders.
  auto set =
      services->ExecQuery(R"(SELECT * FROM Win32_DIskDrive WHERE DeviceID = '\\\\.\\PHYSICALDRIVE0')", "WQL", 16);
  ASSERT_EQ(set->Count(), 1);
  auto drive = set->FirstItem();
  ASSERT_TRUE(drive);
  std::map<std::string, WbemProperty> props;
  std::string previous;
  for (const WbemProperty& p : drive->Properties()) {
    // Properties must arrive sorted by name, so a new property has to be placed in name order.
    EXPECT_LT(previous, p.Name);  // delivered by name
    previous = p.Name;
    props[p.Name] = p;
  }
  EXPECT_EQ(props.at("Model").Value.Text, "ACME SSD 500");
  EXPECT_EQ(props.at("Model").CIMType, 8);
  EXPECT_EQ(props.at("SerialNumber").Value.Text, "SER12345");
  EXPECT_EQ(props.at("FirmwareRevision").Value.Text, "1.0");
  EXPECT_EQ(props.at("BytesPerSector").CIMType, 19);
  EXPECT_EQ(props.at("BytesPerSector").Value.Integer, 512);
  EXPECT_EQ(props.at("TotalSectors").CIMType, 21);
  EXPECT_EQ(props.at("TotalSectors").Value.Text, "976773168");
  EXPECT_EQ(props.at("Size").Value.Text, std::to_string(976773168ull * 512));
  EXPECT_EQ(props.at("TotalHeads").Value.Integer, 255);
  EXPECT_EQ(props.at("SectorsPerTrack").Value.Integer, 63);
  EXPECT_EQ(props.at("TotalCylinders").Value.Text, std::to_string(976773168ull * 512 / (255 * 63 * 512)));
  EXPECT_EQ(props.at("DeviceID").Value.Text, "\\\\.\\PHYSICALDRIVE0");

  // Drive 2 is vda, which has no model: an empty text arrives as Null, not as an empty string.
  auto vda = services->ExecQuery(R"(SELECT * FROM Win32_DiskDrive WHERE DeviceID = '\\\\.\\PHYSICALDRIVE2')", "WQL", 16)
                 ->FirstItem();
  for (const WbemProperty& p : vda->Properties()) {
    if (p.Name == "Model") {
      EXPECT_TRUE(p.Value.Type == WbemValue::Kind::Null);
    }
  }
  auto media = services->ExecQuery(
      R"(SELECT SerialNumber FROM Win32_PhysicalMedia  WHERE Tag = '\\\\.\\PHYSICALDRIVE2')", "WQL", 16);
  ASSERT_EQ(media->Count(), 1);
  EXPECT_EQ(media->FirstItem()->Properties().at(0).Value.Text, "overlayblk");
}

TEST(LinuxDisks, SwapIdentifyTextWordsRestoresDriveOrder) {
  std::vector<uint8_t> block(512);
  const std::string reading = "MODEL";
  // Byte 54 starts word 27, inside the 23-46 text range.
  std::copy(reading.begin(), reading.end(), block.begin() + 54);
  block[40] = 1;  // word 20 is not text
  SwapIdentifyTextWords(block.data());
  // Each byte pair is exchanged: MO becomes OM, DE becomes ED, and L with the zero after it
  // becomes the zero, then L.
  EXPECT_EQ(std::string(block.begin() + 54, block.begin() + 60), "OMED\0L"s);
  EXPECT_EQ(block[40], 1);
}

}  // namespace
}  // namespace vor::platform
