/*
 * Exercises the NT drive-query methods against a TFakeDisk whose FakeDeviceIo records every open
 * and control request. Each test builds a fresh disk, scripts replies or failures by device path
 * and control code, runs a method on disk.Context, and then checks three things: the recorded
 * requests byte by byte, the identify block decoded with the context's RawType flag, and the
 * thrown message captured by MessageOf. Nearly every test also checks that OpenHandles() is back
 * to zero, so success and failure paths alike must close the device handle.
 */
#include <gtest/gtest.h>

#include "tests/support/message_of.h"

#include <string>
#include <vector>

#include "vor/core/exceptions.h"
#include "vor/diskinfo/disk_methods.h"
#include "vor/diskinfo/fake_disk.h"

namespace vor {
namespace {

namespace fd = platform::fake_disk;
using Bytes = std::vector<uint8_t>;
using namespace std::string_literals;

// The drive-0 device path, used to script replies and failures where only drive 0 is under test.
const std::string kDrive0 = "\\\\.\\PhysicalDrive0";

// Decodes the context's identify bytes with its own RawType flag, so ATA and raw layouts are read
// the way the method stored them.
std::string ModelOf(const TDiskContext& c) {
  return DecodeIdentify(c.Identify, c.RawType).ModelNumber;
}

using vortest::MessageOf;

// The LBA count 976773168 times 512 gives 500107862016 bytes, the same figure the "500 GB disk"
// geometry case expects.
Bytes SampleIdentify() {
  fd::IdentifyFields f;
  f.Serial = "SN123";
  f.Firmware = "FW01";
  f.Model = "ACME DISK 1000";
  f.Cylinders = 16383;
  f.Heads = 16;
  f.SectorsPerTrack = 63;
  f.LbaSectors = 976773168;
  return fd::RawIdentify(f);
}

TEST(GetDevInfoNT, SendsIdentifyThroughSmartForEveryDrive) {
  // The expected byte 9 of the SMART_RCV_DRIVE_DATA input for each drive number, indexed by n.
  const uint8_t driveHead[8] = {0xB0, 0xA0, 0xB0, 0xE0, 0xF0, 0xE0, 0xF0, 0xA0};
  for (int n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    TFakeDisk disk;
    disk.AddSmartDrive(n, SampleIdentify());
    GetDevInfoNT(disk.Context, n);
    ASSERT_EQ(disk.Devices.Opens().size(), 1u);
    EXPECT_EQ(disk.Devices.Opens()[0].Path, "\\\\.\\PhysicalDrive" + std::to_string(n));
    // The SMART path opens with generic read and write rights (0xC0000000), unlike the zero-rights
    // method below, which opens with 0.
    EXPECT_EQ(disk.Devices.Opens()[0].Access, 0xC0000000u);
    const auto version = disk.Devices.RequestsOf(platform::kSmartGetVersion);
    ASSERT_EQ(version.size(), 1u);
    EXPECT_TRUE(version[0].Input.empty());
    EXPECT_EQ(version[0].OutSize, 24u);
    const auto rcv = disk.Devices.RequestsOf(platform::kSmartRcvDriveData);
    ASSERT_EQ(rcv.size(), 1u);
    Bytes expected(32);
    expected[0] = 0x00;
    expected[1] = 0x02;  // cBufferSize 512
    expected[5] = 1;
    expected[6] = 1;
    expected[9] = driveHead[n];
    expected[10] = 0xEC;
    expected[12] = static_cast<uint8_t>(n);
    EXPECT_EQ(rcv[0].Input, expected);
    // 528 is 16 bytes more than the 512-byte buffer size placed in bytes 0-1 of the input.
    EXPECT_EQ(rcv[0].OutSize, 528u);
    EXPECT_EQ(disk.Devices.OpenHandles(), 0);
    const TIdentifyInfo info = DecodeIdentify(disk.Context.Identify, disk.Context.RawType);
    EXPECT_EQ(info.ModelNumber, "ACME DISK 1000");
    EXPECT_EQ(info.SerialNumber, "SN123");
    EXPECT_EQ(info.FirmwareRevision, "FW01");
    EXPECT_EQ(info.LBASectors, 976773168u);
    // False means the block holds ATA IDENTIFY data, decoded with its words byte-swapped in the
    // string fields.
    EXPECT_FALSE(disk.Context.RawType);
  }
}

// Every failure must still close the handle it opened, and must never close one that was not
// opened, which BadCloses counts.
TEST(GetDevInfoNT, FailuresCloseTheHandle) {
  struct Case {
    const char* label;
    void (*script)(platform::FakeDeviceIo&);
    const char* message;
  };
  const Case cases[] = {
      {"no device", [](platform::FakeDeviceIo&) {}, "Can't create device handle!"},
      {"SMART_GET_VERSION fails",
       [](platform::FakeDeviceIo& d) {
         // The data reply is scripted, so the error can only come from the failed version request.
         d.SetFailure(kDrive0, platform::kSmartGetVersion);
         d.SetReply(kDrive0, platform::kSmartRcvDriveData, fd::SendCmdOutParams(SampleIdentify()));
       },
       "DeviceIoControl filed!"},
      {"SMART_RCV_DRIVE_DATA fails",
       [](platform::FakeDeviceIo& d) {
         d.SetReply(kDrive0, platform::kSmartGetVersion, fd::GetVersionOutParams());
         d.SetFailure(kDrive0, platform::kSmartRcvDriveData);
       },
       "DeviceIoControl filed!"},
      {"driver error",
       [](platform::FakeDeviceIo& d) {
         d.SetReply(kDrive0, platform::kSmartGetVersion, fd::GetVersionOutParams());
         // The nonzero second argument makes an otherwise complete reply report a driver error,
         // which gets its own message.
         d.SetReply(kDrive0, platform::kSmartRcvDriveData, fd::SendCmdOutParams(SampleIdentify(), 1));
       },
       "DeviceIoControl returned error!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TFakeDisk disk;
    c.script(disk.Devices);
    EXPECT_EQ(MessageOf([&] { GetDevInfoNT(disk.Context, 0); }), c.message);
    EXPECT_EQ(disk.Devices.OpenHandles(), 0);
    EXPECT_EQ(disk.Devices.BadCloses(), 0);
  }
}

// The prefix matches in any case and is followed by exactly one character; any other shape, a
// two-digit number included, gives 255.
TEST(DriveNumberFromName, OnlyPhysicalDriveNames) {
  EXPECT_EQ(DriveNumberFromName("PhysicalDrive0"), 0);
  EXPECT_EQ(DriveNumberFromName("PHYSICALDRIVE3"), 3);
  EXPECT_EQ(DriveNumberFromName("physicaldrive7"), 7);
  EXPECT_EQ(DriveNumberFromName("PhysicalDrive12"), 255);
  EXPECT_EQ(DriveNumberFromName("Scsi0:"), 255);
  EXPECT_EQ(DriveNumberFromName(""), 255);
  EXPECT_EQ(DriveNumberFromName("PhysicalDriveA"), 17);
}

// The full 44-byte INQUIRY pass-through input, compared as a whole so that any change to the
// request layout fails the test.
const Bytes kPassThroughRequest = [] {
  Bytes b(44);
  b[0] = 44;
  b[4] = 1;
  b[6] = 6;
  b[7] = 24;
  b[8] = 1;
  b[12] = 192;
  b[16] = 2;
  b[20] = 76;
  b[24] = 44;
  b[28] = 0x12;
  b[32] = 0xC0;
  return b;
}();

TEST(GetDevInfoNTScsibyName, InquiryByName) {
  TFakeDisk disk;
  // The s suffix keeps the embedded NULs in the reply, and the expectations show that text ends at
  // the first NUL ("R2", "SER-42").
  const std::string path = "\\\\.\\Tape0";
  disk.Devices.SetReply(
      path, platform::kIoctlScsiPassThrough,
      fd::ScsiPassThroughInquiryReply(fd::InquiryData(1, "AC\x01ME", "TAPE 9000", "R2\0x"s, "SER-42\0junk"s)));
  GetDevInfoNTScsibyName(disk.Context, "Tape0");
  const auto pt = disk.Devices.RequestsOf(platform::kIoctlScsiPassThrough);
  ASSERT_EQ(pt.size(), 1u);
  EXPECT_EQ(pt[0].Input, kPassThroughRequest);
  EXPECT_EQ(pt[0].OutSize, 268u);
  EXPECT_EQ(disk.Devices.Opens()[0].Access, 0xC0000000u);
  // Tape0 gets only the INQUIRY, so RawType stays true and the block is decoded in the raw layout.
  EXPECT_TRUE(disk.Devices.RequestsOf(platform::kSmartGetVersion).empty());  // not a PhysicalDrive0-3 name
  const TIdentifyInfo info = DecodeIdentify(disk.Context.Identify, disk.Context.RawType);
  EXPECT_TRUE(disk.Context.RawType);
  // Peripheral type 1 in the INQUIRY data decodes as dkTape.
  EXPECT_EQ(info.DeviceKind, dkTape);
  // The model is the vendor and the product joined by one blank, with the vendor's control byte
  // dropped.
  EXPECT_EQ(info.ModelNumber, "ACME TAPE 9000");  // control character left out, one blank between
  EXPECT_EQ(info.FirmwareRevision, "R2");
  EXPECT_EQ(info.SerialNumber, "SER-42");
  EXPECT_EQ(disk.Devices.OpenHandles(), 0);
}

TEST(GetDevInfoNTScsibyName, EmptyVendorStillGetsTheBlank) {
  TFakeDisk disk;
  disk.Devices.SetReply("\\\\.\\Cd0", platform::kIoctlScsiPassThrough,
                        fd::ScsiPassThroughInquiryReply(fd::InquiryData(5, "", "DVD-ROM", "1.0")));
  GetDevInfoNTScsibyName(disk.Context, "Cd0");
  // With an empty vendor, the blank still sits at the start of the model field; decoding trims it,
  // leaving "DVD-ROM".
  EXPECT_EQ(disk.Context.Identify[kModelOffset], ' ');
  EXPECT_EQ(ModelOf(disk.Context), "DVD-ROM");
}

TEST(GetDevInfoNTScsibyName, PhysicalDriveNamesPreferAtaData) {
  // SMART answers: the IDENTIFY data replaces the INQUIRY results and the flag turns to ATA.
  TFakeDisk disk;
  disk.AddSmartDrive(2, SampleIdentify());
  disk.Devices.SetReply("\\\\.\\PhysicalDrive2", platform::kIoctlScsiPassThrough,
                        fd::ScsiPassThroughInquiryReply(fd::InquiryData(0, "ATA", "ACME DISK")));
  GetDevInfoNTScsibyName(disk.Context, "physicaldrive2");
  EXPECT_FALSE(disk.Context.RawType);
  EXPECT_EQ(ModelOf(disk.Context), "ACME DISK 1000");
  // Byte 12 of the SMART request carries the drive number parsed from the name, here 2.
  EXPECT_EQ(disk.Devices.RequestsOf(platform::kSmartRcvDriveData).at(0).Input[12], 2);
  EXPECT_EQ(disk.Devices.OpenHandles(), 0);
}

TEST(GetDevInfoNTScsibyName, Failures) {
  struct Case {
    const char* label;
    std::string name;
    bool inquiry;         // the pass-through answers with a model
    bool smartVersion;    // SMART_GET_VERSION succeeds
    bool smartData;       // SMART_RCV_DRIVE_DATA succeeds
    std::string message;  // "" : success
    std::string model;
  };
  // Read these rows as a table. SMART is tried only for PhysicalDrive0 to 3, so drive 7 keeps its
  // INQUIRY model and drive 12, with no INQUIRY reply, fails. A SMART data failure after a good
  // version request propagates even though the INQUIRY succeeded.
  const Case cases[] = {
      {"unknown name, no inquiry", "Thing", false, false, false, "GetDevInfoNTScsibyName filed!", ""},
      {"drive 7 is not a SMART name", "PhysicalDrive7", true, true, true, "", "VEND PROD"},
      {"PhysicalDrive12 is not either", "PhysicalDrive12", false, true, true, "GetDevInfoNTScsibyName filed!", ""},
      {"no SMART, inquiry model kept", "PhysicalDrive0", true, false, false, "", "VEND PROD"},
      {"no SMART and no inquiry", "PhysicalDrive0", false, false, false, "GetDevInfoNTScsibyName filed!", ""},
      {"SMART data fails after the version", "PhysicalDrive0", true, true, false, "DeviceIoControl filed!", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TFakeDisk disk;
    const std::string path = "\\\\.\\" + c.name;
    // The device is registered so that the open succeeds even in cases with no replies scripted.
    disk.Devices.AddDevice(path);
    if (c.inquiry) {
      disk.Devices.SetReply(path, platform::kIoctlScsiPassThrough,
                            fd::ScsiPassThroughInquiryReply(fd::InquiryData(0, "VEND", "PROD")));
    }
    if (c.smartVersion) disk.Devices.SetReply(path, platform::kSmartGetVersion, fd::GetVersionOutParams());
    if (c.smartData) disk.Devices.SetReply(path, platform::kSmartRcvDriveData, fd::SendCmdOutParams(SampleIdentify()));
    EXPECT_EQ(MessageOf([&] { GetDevInfoNTScsibyName(disk.Context, c.name); }), c.message);
    // The model is checked only on success; failed calls leave nothing to decode.
    if (c.message.empty()) {
      EXPECT_EQ(ModelOf(disk.Context), c.model);
    }
    EXPECT_EQ(disk.Devices.OpenHandles(), 0);
  }
  // With no device registered at all, the open itself fails before any request is sent.
  TFakeDisk none;
  EXPECT_EQ(MessageOf([&] { GetDevInfoNTScsibyName(none.Context, "Nothing"); }), "Can't create device handle!");
}

TEST(GetDevInfoZeroRights, DescriptorAndGeometry) {
  TFakeDisk disk;
  fd::StorageDescriptorFields f;
  f.DeviceType = 0;
  f.Vendor = "ATA";
  // The bell byte is dropped and no second blank is added, giving "ACME SSD 2TB".
  f.Product = "ACME\x07 SSD 2TB";
  f.Revision = "REV12345X";
  // The serial arrives as hex text for the characters 1 to 8 and decodes with each pair of
  // characters swapped, giving "21436587".
  f.Serial = "3132333435363738";
  disk.Devices.SetReply(kDrive0, platform::kIoctlStorageQueryProperty, fd::StorageDeviceDescriptor(f));
  disk.Devices.SetReply(kDrive0, platform::kIoctlDiskGetDriveGeometryEx,
                        fd::DiskGeometryEx(243201, fd::kFixedMedia, 255, 63, 512, 2000398934016));
  // An empty name selects the device by drive number, here PhysicalDrive0.
  GetDevInfoZeroRights(disk.Context, 0, "");
  ASSERT_EQ(disk.Devices.Opens().size(), 1u);
  EXPECT_EQ(disk.Devices.Opens()[0].Access, 0u);
  const auto query = disk.Devices.RequestsOf(platform::kIoctlStorageQueryProperty);
  ASSERT_EQ(query.size(), 1u);
  // The storage property query is 18 zero bytes; both requests offer a 10000-byte output buffer.
  EXPECT_EQ(query[0].Input, Bytes(18, 0));
  EXPECT_EQ(query[0].OutSize, 10000u);
  const auto geometry = disk.Devices.RequestsOf(platform::kIoctlDiskGetDriveGeometryEx);
  ASSERT_EQ(geometry.size(), 1u);
  EXPECT_TRUE(geometry[0].Input.empty());
  EXPECT_EQ(geometry[0].OutSize, 10000u);

  const TIdentifyInfo info = DecodeIdentify(disk.Context.Identify, disk.Context.RawType);
  EXPECT_FALSE(disk.Context.RawType);
  EXPECT_EQ(info.DeviceKind, dkFixed);
  EXPECT_EQ(info.ModelNumber, "ACME SSD 2TB");
  EXPECT_EQ(info.FirmwareRevision, "REV12345");
  EXPECT_EQ(info.SerialNumber, "21436587");
  // The cylinder count is kept in 16 bits, so 243201 is stored as 243201 - 196608 = 46593.
  EXPECT_EQ(info.Cylinders, static_cast<uint16_t>(243201));
  EXPECT_EQ(info.Heads, 255);
  EXPECT_EQ(info.SectorsPerTrack, 63);
  EXPECT_EQ(info.BytesPerSector, 512);
  // 63 sectors per track times 512 bytes gives 32256.
  EXPECT_EQ(info.BytesPerTrack, 32256);
  // The LBA count is the disk size over the bytes per sector: 2000398934016 / 512 = 3907029168.
  EXPECT_EQ(info.LBASectors, 3907029168u);
  EXPECT_EQ(info.Capacity, 2000398934016);
  EXPECT_EQ(disk.Devices.OpenHandles(), 0);
}

// The LBA count is the disk size divided by bytes per sector, for example 1 MiB / 512 = 2048 and
// 4000787030016 / 4096 = 976754646. A zero sector size leaves it 0, and raw cases never ask for
// geometry. A zero capacity in a row means capacity is not checked.
TEST(GetDevInfoZeroRights, GeometryCases) {
  struct Case {
    const char* label;
    int n;
    std::string name;
    std::string product;
    bool geometryOk;
    uint32_t mediaType;
    uint32_t bytesPerSector;
    int64_t diskSize;
    std::string message;
    bool raw;
    uint32_t lba;
    int64_t capacity;
  };
  const Case cases[] = {
      {"500 GB disk", 0, "", "P", true, fd::kFixedMedia, 512, 500107862016, "", false, 976773168, 500107862016},
      {"removable media", 1, "", "P", true, fd::kRemovableMedia, 512, 1024 * 1024, "", false, 2048, 0},
      {"other media keeps the device type", 1, "", "P", true, 0, 512, 0, "", false, 0, 0},
      {"drive 5 without name: storage query only", 5, "", "P", true, fd::kFixedMedia, 512, 1 << 30, "", true, 0, 0},
      {"name selects drive 3", 0, "PhysicalDrive3", "P", true, fd::kFixedMedia, 512, 1 << 20, "", false, 2048, 0},
      {"name selecting no drive", 0, "Cd0", "P", true, fd::kFixedMedia, 512, 1 << 20, "", true, 0, 0},
      {"geometry fails, model known", 0, "", "P", false, 0, 0, 0, "", true, 0, 0},
      {"geometry fails, no model", 0, "", "", false, 0, 0, 0, "GetDevInfoZeroRights filed!", true, 0, 0},
      {"zero bytes per sector", 0, "", "P", true, fd::kFixedMedia, 0, 1 << 20, "", false, 0, 0},
      {"4096-byte sectors", 0, "", "P", true, fd::kFixedMedia, 4096, 4000787030016, "", false, 976754646,
       4000787030016},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TFakeDisk disk;
    // An empty name opens by drive number; otherwise the name itself is the device path.
    const std::string path = c.name.empty() ? "\\\\.\\PhysicalDrive" + std::to_string(c.n) : "\\\\.\\" + c.name;
    fd::StorageDescriptorFields f;
    f.DeviceType = 5;
    f.Product = c.product;
    disk.Devices.SetReply(path, platform::kIoctlStorageQueryProperty, fd::StorageDeviceDescriptor(f));
    if (c.geometryOk) {
      disk.Devices.SetReply(path, platform::kIoctlDiskGetDriveGeometryEx,
                            fd::DiskGeometryEx(100, c.mediaType, 16, 63, c.bytesPerSector, c.diskSize));
    }
    EXPECT_EQ(MessageOf([&] { GetDevInfoZeroRights(disk.Context, c.n, c.name); }), c.message);
    EXPECT_EQ(disk.Devices.OpenHandles(), 0);
    if (!c.message.empty()) continue;
    EXPECT_EQ(disk.Context.RawType, c.raw);
    // Geometry is requested only for drive numbers 0 to 3, and only when the name does not select
    // another kind of device such as Cd0.
    EXPECT_EQ(disk.Devices.RequestsOf(platform::kIoctlDiskGetDriveGeometryEx).size(),
              (c.n <= 3 && c.name != "Cd0") ? 1u : 0u);
    const TIdentifyInfo info = DecodeIdentify(disk.Context.Identify, disk.Context.RawType);
    EXPECT_EQ(info.LBASectors, c.lba);
    if (c.capacity != 0) {
      EXPECT_EQ(info.Capacity, c.capacity);
    }
    // Word 0 holds 0x0040 for fixed media and 0x0080 for removable media; otherwise it holds the
    // descriptor's device type, 5 here.
    const uint16_t w0 = IdentifyWord(disk.Context.Identify, 0);
    if (c.raw) {
      EXPECT_EQ(w0, 5);
    }
    if (!c.raw && c.mediaType == fd::kFixedMedia) {
      EXPECT_EQ(w0, 0x0040);
    }
    if (!c.raw && c.mediaType == fd::kRemovableMedia) {
      EXPECT_EQ(w0, 0x0080);
    }
    if (!c.raw && c.mediaType == 0) {
      EXPECT_EQ(w0, 5);
    }
  }
}

TEST(GetDevInfoZeroRights, HostileDescriptorOffsets) {
  // Offsets of zero mean an absent text; offsets past the received bytes point nowhere.
  TFakeDisk disk;
  // The descriptor is edited in place so that its offsets point at zero, far past the data, and at
  // the last received byte.
  Bytes desc = fd::StorageDeviceDescriptor({});
  desc[8] = 0x41;  // 'A' as device type: would be the model if offset 0 were read as text
  desc[16] = 0;    // ProductIdOffset 0
  desc[20] = 0xF0;
  desc[21] = 0xFF;  // ProductRevisionOffset far outside
  desc[24] = 39;    // SerialNumberOffset: the last byte received
  // The reply succeeds but reports only 40 bytes received, which bounds where any offset may
  // point.
  platform::FakeDeviceIo::Reply reply{true, desc, 40};
  disk.Devices.SetReply(kDrive0, platform::kIoctlStorageQueryProperty, reply);
  // Only drive 0 is scripted so far, so opening drive 9 fails.
  EXPECT_EQ(MessageOf([&] { GetDevInfoZeroRights(disk.Context, 9, ""); }), "Can't create device handle!");
  disk.Devices.SetReply("\\\\.\\PhysicalDrive9", platform::kIoctlStorageQueryProperty, reply);
  GetDevInfoZeroRights(disk.Context, 9, "");
  // All three strings come back empty, showing that a zero offset is not read as text and that
  // out-of-range offsets yield nothing.
  const TIdentifyInfo info = DecodeIdentify(disk.Context.Identify, true);
  EXPECT_EQ(info.ModelNumber, "");
  EXPECT_EQ(info.FirmwareRevision, "");
  EXPECT_EQ(info.SerialNumber, "");
  disk.Devices.SetFailure(kDrive0, platform::kIoctlStorageQueryProperty);
  // A failed storage query on drive 0 ends the method with its own failure message.
  EXPECT_EQ(MessageOf([&] { GetDevInfoZeroRights(disk.Context, 0, ""); }), "GetDevInfoZeroRights filed!");
  EXPECT_EQ(disk.Devices.OpenHandles(), 0);
}

}  // namespace
}  // namespace vor
