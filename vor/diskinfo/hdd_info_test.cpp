/*
 * Tests THDDInfo over TFakeDisk contexts by scripting device replies, ASPI units, port sequences
 * and the OS family. They then check the decoded fields, the thrown messages, the order of opened
 * device paths, and that no handle stays open. Identify builds a raw 512-byte IDENTIFY block with
 * a fixed serial, firmware and CHS geometry; OpenedPaths lists the fake's open log in order.
 */
#include "vor/diskinfo/hdd_info.h"

#include <gtest/gtest.h>

#include "tests/support/message_of.h"

#include <string>
#include <vector>

#include "vor/core/exceptions.h"
#include "vor/diskinfo/fake_disk.h"

namespace vor {
namespace {

namespace fd = platform::fake_disk;

using vortest::MessageOf;

// With the default 1000000 sectors the reads expect the CHS capacity 16383*16*63*512 = 8455200768
// bytes; with 20000000 sectors, above the CHS product of 16514064, they expect 20000000*512 bytes.
std::vector<uint8_t> Identify(const std::string& model, uint32_t lba = 1000000) {
  fd::IdentifyFields f;
  f.Model = model;
  f.Serial = "SER";
  f.Firmware = "1.0";
  f.Cylinders = 16383;
  f.Heads = 16;
  f.SectorsPerTrack = 63;
  f.LbaSectors = lba;
  return fd::RawIdentify(f);
}

std::vector<std::string> OpenedPaths(const TFakeDisk& disk) {
  std::vector<std::string> paths;
  for (const auto& o : disk.Devices.Opens()) paths.push_back(o.Path);
  return paths;
}

// With one ASPI unit on adapter 0, construction must load the library and list the unit yet open
// no device. Every property starts at its default, and DeviceKind starts as dkFixed.
TEST(THDDInfo, ConstructionReadsNothing) {
  TFakeDisk disk;
  disk.Aspi.LibraryPresent = true;
  disk.Aspi.Adapters = {{0}};
  disk.Aspi.AddUnit(0, 0, 0, {});
  THDDInfo info(nullptr, disk.Context);
  EXPECT_TRUE(info.IsNT());
  EXPECT_NE(info.AspiLibrary(), 0u);
  EXPECT_EQ(disk.Context.AspiDevices.size(), 1u);
  EXPECT_TRUE(disk.Devices.Opens().empty());
  EXPECT_EQ(info.Method(), gimAuto);
  EXPECT_EQ(info.Drive(), dPrimaryMaster);
  EXPECT_EQ(info.DeviceName(), "");
  EXPECT_FALSE(info.CanonicalScsiAddressing());
  EXPECT_EQ(info.ModelNumber(), "");
  EXPECT_EQ(info.Capacity(), 0);
  EXPECT_FALSE(info.HasAtaConfig());
  EXPECT_EQ(info.DeviceKind(), dkFixed);

  info.SetMethod(gimWMI);
  info.SetCanonicalScsiAddressing(true);
  EXPECT_TRUE(disk.Devices.Opens().empty());
  EXPECT_TRUE(disk.Instrumentation.Queries().empty());

  TFakeDisk nine(platform::kVerPlatformWin32Windows);
  EXPECT_FALSE(THDDInfo(nullptr, nine.Context).IsNT());
  TFakeDisk unknown;
  // A failed version query also gives IsNT false.
  unknown.Os.Fails = true;
  EXPECT_FALSE(THDDInfo(nullptr, unknown.Context).IsNT());
}

// THDDInfo's four properties are the class's last four, after the inherited ones.
TEST(THDDInfo, PublishedProperties) {
  const auto props = THDDInfo::StaticClass().Properties();
  ASSERT_GE(props.size(), 4u);
  const std::size_t k = props.size() - 4;
  EXPECT_EQ(props[k]->Name, "Drive");
  EXPECT_TRUE(props[k]->HasDefault);
  EXPECT_EQ(props[k]->Default, dPrimaryMaster);
  EXPECT_EQ(props[k + 1]->Name, "DeviceName");
  EXPECT_EQ(props[k + 2]->Name, "Method");
  EXPECT_EQ(props[k + 2]->Default, gimAuto);
  EXPECT_EQ(props[k + 3]->Name, "CanonicalScsiAddressing");
  EXPECT_FALSE(props[k + 3]->HasDefault);
  EXPECT_EQ(GetEnumName(TypeInfoOf<TGetInfoMethod>(), gimZeroRights), "gimZeroRights");
  EXPECT_EQ(GetEnumName(TypeInfoOf<TDeviceKind>(), dkArray), "dkArray");
}

TEST(THDDInfo, DriveSetsTheDeviceNameAndReads) {
  TFakeDisk disk;
  disk.AddSmartDrive(3, Identify("THIRD DISK"));
  THDDInfo info(nullptr, disk.Context);
  info.SetMethod(gimNT);
  info.SetDrive(dSecondarySlave);
  EXPECT_EQ(info.DeviceName(), "PhysicalDrive3");
  EXPECT_EQ(info.ModelNumber(), "THIRD DISK");
  EXPECT_EQ(info.SerialNumber(), "SER");
  EXPECT_EQ(info.FirmwareRevision(), "1.0");
  EXPECT_EQ(info.Capacity(), 16383ll * 16 * 63 * 512);
  EXPECT_TRUE(info.HasAtaConfig());
  EXPECT_EQ(info.DeviceKind(), dkFixed);
  // Writing the same value reads again.
  info.SetDrive(dSecondarySlave);
  // Two opens: each SetDrive reads, even when the value is unchanged.
  EXPECT_EQ(disk.Devices.Opens().size(), 2u);
  // By name: the name the Drive write left.
  disk.Devices.SetReply("\\\\.\\PhysicalDrive3", platform::kIoctlScsiPassThrough,
                        fd::ScsiPassThroughInquiryReply(fd::InquiryData(0, "V", "P")));
  // The pass-through inquiry is scripted, yet the model stays THIRD DISK: for PhysicalDrive0-3 the
  // SMART IDENTIFY data replaces the INQUIRY data.
  info.SetMethod(gimByName);
  info.SetDeviceName(info.DeviceName());
  EXPECT_EQ(OpenedPaths(disk).back(), "\\\\.\\PhysicalDrive3");
  EXPECT_EQ(info.ModelNumber(), "THIRD DISK");
  // Writing the name leaves Drive as it was.
  EXPECT_EQ(info.Drive(), dSecondarySlave);
  EXPECT_EQ(disk.Devices.OpenHandles(), 0);
}

// Each case turns off one more backend, so gimAuto falls from SMART to the miniport IDENTIFY, then
// to the port driver's inquiry data, then to zero rights on PhysicalDrive0 again. Only the
// zero-rights failure message reaches the caller.
TEST(THDDInfo, AutoOnTheNtFamily) {
  struct Case {
    const char* label;
    bool smart, miniport, miniportModel, portInquiry, storage;
    std::string message;
    std::string model;
    std::vector<std::string> opened;
  };
  const std::string d0 = "\\\\.\\PhysicalDrive0", s0 = "\\\\.\\Scsi0:";
  const Case cases[] = {
      {"SMART answers", true, true, true, true, true, "", "SMART DISK", {d0}},
      {"miniport after SMART", false, true, true, true, true, "", "MINIPORT DISK", {d0, s0}},
      {"miniport reply without model ends the read", false, true, false, true, true, "", "", {d0, s0}},
      {"port inquiry after the miniport", false, false, false, true, true, "", "VENDPROD", {d0, s0}},
      {"zero rights last", false, false, false, false, true, "", "STORAGE DISK", {d0, s0, d0}},
      {"all fail: the zero-rights message",
       false,
       false,
       false,
       false,
       false,
       "GetDevInfoZeroRights filed!",
       "",
       {d0, s0, d0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TFakeDisk disk;
    disk.Devices.AddDevice(d0);
    disk.Devices.AddDevice(s0);
    if (c.smart) disk.AddSmartDrive(0, Identify("SMART DISK"));
    // A miniport reply with no model still ends the chain, so later backends are never asked and
    // the fields stay empty.
    if (c.miniport) {
      disk.Devices.SetReply(
          s0, platform::kIoctlScsiMiniport,
          fd::MiniportIdentifyReply(c.miniportModel ? Identify("MINIPORT DISK") : std::vector<uint8_t>(512)));
    }
    // The vendor VEND and product PROD come back joined as the model VENDPROD.
    if (c.portInquiry) {
      disk.Devices.SetReply(s0, platform::kIoctlScsiGetInquiryData,
                            fd::ScsiAdapterBusInfo({{0, 0, 0, true, fd::InquiryData(0, "VEND", "PROD")}}));
    }
    if (c.storage) {
      fd::StorageDescriptorFields f;
      f.Product = "STORAGE DISK";
      disk.Devices.SetReply(d0, platform::kIoctlStorageQueryProperty, fd::StorageDeviceDescriptor(f));
    }
    THDDInfo info(nullptr, disk.Context);
    EXPECT_EQ(MessageOf([&] { info.SetDrive(dPrimaryMaster); }), c.message);
    EXPECT_EQ(info.ModelNumber(), c.model);
    EXPECT_EQ(OpenedPaths(disk), c.opened);
    // Every path, failing or not, must close the handles it opened.
    EXPECT_EQ(disk.Devices.OpenHandles(), 0);
    if (c.message.empty() && c.model.empty()) {
      EXPECT_EQ(info.Cylinders(), 0);
      EXPECT_EQ(info.Capacity(), 0);
    }
  }
}

// On the 9x family the ports method runs first and ASPI is its fallback. The model is the INQUIRY
// vendor field, ASPI padded by four zero bytes, followed by DISK.
TEST(THDDInfo, AutoOnThe9xFamily) {
  TFakeDisk disk(platform::kVerPlatformWin32Windows);
  disk.Aspi.LibraryPresent = true;
  disk.Aspi.Adapters = {{0}};
  platform::FakeAspi::Unit unit;
  unit.Inquiry = fd::InquiryData(0, "ASPI", "DISK");
  disk.Aspi.AddUnit(0, 0, 0, unit);
  THDDInfo info(nullptr, disk.Context);
  disk.Ports.SetSequence(0x1F7, {0x80});  // no controller answers: the ASPI fallback reads
  info.SetDrive(dPrimaryMaster);
  EXPECT_EQ(info.ModelNumber(), std::string("ASPI\0\0\0\0DISK", 12));
  EXPECT_EQ(info.DeviceKind(), dkFixed);
  EXPECT_TRUE(disk.Devices.Opens().empty());
  // Past the ASPI list: the ASPI message reaches the caller; results stay.
  EXPECT_EQ(MessageOf([&] { info.SetDrive(dPrimarySlave); }), "Wrong devno!");
  EXPECT_EQ(info.ModelNumber(), std::string("ASPI\0\0\0\0DISK", 12));
  // Drive is stored before the read, so it changes even though the read fails.
  EXPECT_EQ(info.Drive(), dPrimarySlave);
  // With the canonical switch, the ASPI address follows the drive number.
  info.SetCanonicalScsiAddressing(true);
  EXPECT_EQ(MessageOf([&] { info.SetDrive(dSecondaryMaster); }), "ASPI error!");  // 1/0/0 has no unit
  // A controller that answers makes the ports method win.
  disk.Ports.SetSequence(0x1F7, {0x58});
  // The 20 model words of 0x4141 read from the data port give 40 'A' characters.
  disk.Ports.SetSequence(0x1F0, std::vector<uint32_t>(256, 0x4141));
  info.SetDrive(dPrimaryMaster);
  EXPECT_EQ(info.ModelNumber(), std::string(40, 'A'));
}

// Only PhysicalDrive0 answers, and only with a storage descriptor, so just the zero-rights
// fallback can succeed here.
TEST(THDDInfo, ByNameFallsBackToZeroRightsOfDrive0) {
  TFakeDisk disk;
  fd::StorageDescriptorFields f;
  f.Product = "ZERO";
  disk.Devices.SetReply("\\\\.\\PhysicalDrive0", platform::kIoctlStorageQueryProperty, fd::StorageDeviceDescriptor(f));
  THDDInfo info(nullptr, disk.Context);
  info.SetMethod(gimByName);
  // The name PhysicalDrive2 does not exist: both attempts use it and the last one's message stays.
  EXPECT_EQ(MessageOf([&] { info.SetDrive(dSecondaryMaster); }), "Can't create device handle!");
  EXPECT_EQ(OpenedPaths(disk), (std::vector<std::string>{"\\\\.\\PhysicalDrive2", "\\\\.\\PhysicalDrive2"}));
  info.SetDeviceName("");
  // "\\.\" does not open; the zero-rights fallback gets no name and drive number 0.
  EXPECT_EQ(OpenedPaths(disk).back(), "\\\\.\\PhysicalDrive0");
  EXPECT_EQ(info.ModelNumber(), "ZERO");
  // A storage descriptor carries no ATA configuration, so HasAtaConfig stays false.
  EXPECT_FALSE(info.HasAtaConfig());
}

// A successful gimNT read of drive 0 sets the baseline. Each method then fails on drive 5
// (dTertiarySlave), which nothing scripts, and must leave every result unchanged while Drive still
// moves.
TEST(THDDInfo, SingleMethodsAndFailedReads) {
  TFakeDisk disk;
  disk.AddSmartDrive(0, Identify("FIRST", 20000000));
  THDDInfo info(nullptr, disk.Context);
  info.SetMethod(gimNT);
  info.SetDrive(dPrimaryMaster);
  ASSERT_EQ(info.ModelNumber(), "FIRST");
  const int64_t capacity = info.Capacity();
  // 20000000 sectors * 512 = 10240000000 bytes, from the LBA count.
  EXPECT_EQ(capacity, 20000000ll * 512);

  struct Case {
    TGetInfoMethod method;
    std::string message;
  };
  const Case cases[] = {
      {gimNT, "Can't create device handle!"},
      {gimScsi, "Can't create device handle!"},
      {gim9x, "No device!"},
      {gimASPI, "Wrong devno!"},
      {gimZeroRights, "Can't create device handle!"},
      {gimWMI, "GetDevInfoWMI filed!"},
      {gimByName, "Can't create device handle!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetEnumName(TypeInfoOf<TGetInfoMethod>(), c.method));
    info.SetMethod(c.method);
    // gimByName fails with the open error too, since the Drive write named PhysicalDrive5 and both
    // attempts use that name.
    EXPECT_EQ(MessageOf([&] { info.SetDrive(dTertiarySlave); }), c.message);
    EXPECT_EQ(info.ModelNumber(), "FIRST");
    EXPECT_EQ(info.Capacity(), capacity);
    EXPECT_EQ(info.SerialNumber(), "SER");
    EXPECT_EQ(info.Drive(), dTertiarySlave);
    EXPECT_EQ(disk.Devices.OpenHandles(), 0);
  }
  // gimNT tries no fallback.
  disk.Devices.ClearLog();
  info.SetMethod(gimNT);
  EXPECT_THROW(info.SetDrive(dPrimarySlave), Exception);
  EXPECT_EQ(OpenedPaths(disk), (std::vector<std::string>{"\\\\.\\PhysicalDrive1"}));
}

}  // namespace
}  // namespace vor
