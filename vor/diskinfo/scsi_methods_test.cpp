/*
 * Tests the SCSI port and ASPI methods against a fake disk whose device and ASPI layers record
 * every open, request block, reply size and pause, so the tests compare exact bytes sent as well
 * as the decoded identify data. GetDevInfoScsi is covered through the miniport request, the
 * empty-model reply, the port-inquiry fallback and malformed inquiry chains. The ASPI tests cover
 * scan order and its stop rules, pauses for pending requests, the support-info gates, set-up
 * without the library, and INQUIRY addressing and failure outcomes. MessageOf yields the thrown
 * message, and an empty text when the call returns.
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
using Completion = platform::FakeAspi::Completion;
using namespace std::string_literals;

using vortest::MessageOf;

// Decodes the identify buffer with the context's own RawType flag, as callers would.
TIdentifyInfo Decoded(const TDiskContext& c) {
  return DecodeIdentify(c.Identify, c.RawType);
}

// Builds a raw identify block with the given model, a fixed serial and 1000 cylinders, for
// wrapping in a miniport reply.
Bytes Identify(const std::string& model) {
  fd::IdentifyFields f;
  f.Model = model;
  f.Serial = "MPSERIAL";
  f.Cylinders = 1000;
  return fd::RawIdentify(f);
}

// n = 5 selects port 2 and the slave. The expected bytes are little-endian: 1000 is 0x03E8, 528 is
// 0x0210, and the control code's bytes are written low byte first.
TEST(GetDevInfoScsi, MiniportRequestForTheSlaveOfPort2) {
  TFakeDisk disk;
  disk.Devices.SetReply("\\\\.\\Scsi2:", platform::kIoctlScsiMiniport, fd::MiniportIdentifyReply(Identify("MP DISK")));
  GetDevInfoScsi(disk.Context, 5);
  ASSERT_EQ(disk.Devices.Opens().size(), 1u);
  EXPECT_EQ(disk.Devices.Opens()[0].Path, "\\\\.\\Scsi2:");
  EXPECT_EQ(disk.Devices.Opens()[0].Access, 0xC0000000u);
  const auto mp = disk.Devices.RequestsOf(platform::kIoctlScsiMiniport);
  ASSERT_EQ(mp.size(), 1u);
  Bytes expected(59);
  expected[0] = 28;
  std::copy_n("SCSIDISK", 8, &expected[4]);
  expected[12] = 0xE8;
  expected[13] = 0x03;  // 1000
  expected[16] = 0x01;
  expected[17] = 0x05;
  expected[18] = 0x1B;  // 0x001B0501
  expected[24] = 0x10;
  expected[25] = 0x02;  // 528
  expected[28] = 0x10;
  expected[29] = 0x02;
  expected[33] = 1;
  expected[34] = 1;
  expected[37] = 0xB0;
  expected[38] = 0xEC;
  expected[40] = 1;
  EXPECT_EQ(mp[0].Input, expected);
  EXPECT_EQ(mp[0].OutSize, 556u);
  EXPECT_EQ(Decoded(disk.Context).ModelNumber, "MP DISK");
  EXPECT_EQ(Decoded(disk.Context).SerialNumber, "MPSERIAL");
  EXPECT_EQ(Decoded(disk.Context).Cylinders, 1000);
  EXPECT_FALSE(disk.Context.RawType);
  EXPECT_EQ(disk.Devices.OpenHandles(), 0);

  // A second disk checks that n = 0 selects the master: drive-head 0xA0 and drive number 0.
  TFakeDisk master;
  master.Devices.SetReply("\\\\.\\Scsi0:", platform::kIoctlScsiMiniport, fd::MiniportIdentifyReply(Identify("M")));
  GetDevInfoScsi(master.Context, 0);
  EXPECT_EQ(master.Devices.RequestsOf(platform::kIoctlScsiMiniport)[0].Input[37], 0xA0);
  EXPECT_EQ(master.Devices.RequestsOf(platform::kIoctlScsiMiniport)[0].Input[40], 0);
}

// An all-zero 556-byte reply has a zero model byte, so Identify stays zeroed and the inquiry
// fallback is never queried.
TEST(GetDevInfoScsi, ReplyWithoutModelStoresNothing) {
  TFakeDisk disk;
  disk.Devices.SetReply("\\\\.\\Scsi0:", platform::kIoctlScsiMiniport, Bytes(556));
  disk.Context.Identify.fill(0);
  GetDevInfoScsi(disk.Context, 0);
  EXPECT_EQ(disk.Context.Identify, TIdentifyBuffer{});
  EXPECT_TRUE(disk.Devices.RequestsOf(platform::kIoctlScsiGetInquiryData).empty());
}

// Two units on bus 0: a type 0 disk whose vendor is NUL-padded, and a type 5 unit.
std::vector<fd::ScsiUnit> TwoUnits() {
  return {{0, 0, 0, true, fd::InquiryData(0, "ACME\0\0\0\0"s, "DISK1", "R1\0\0"s)},
          {0, 1, 0, true, fd::InquiryData(5, "CDVEND", "DRIVE", "2.00")}};
}

// Every case fails the miniport IOCTL to force the fallback. n = 2 asks port 1's master with one
// unit, which passes. n = 3 asks the slave of a one-unit bus, which fails the unit-count check.
TEST(GetDevInfoScsi, PortInquiryFallback) {
  struct Case {
    const char* label;
    int n;
    std::vector<fd::ScsiUnit> units;
    std::string message;
    std::string model;
    uint16_t word0;
  };
  const Case cases[] = {
      {"master: vendor and product joined without a blank", 0, TwoUnits(), "", "ACMEDISK1", 0x0040},
      {"slave: the second entry of the chain", 1, TwoUnits(), "", "CDVENDDRIVE", 0x8000},
      {"one unit satisfies the master", 2, {TwoUnits()[0]}, "", "ACMEDISK1", 0x0040},
      {"one unit is too few for the slave", 3, {TwoUnits()[0]}, "SCSI_GET_INQUIRY_DATA failed!", "", 0},
      {"tape", 0, {{0, 0, 0, true, fd::InquiryData(1, "T", "P")}}, "", "TP", 0x0080},
      {"optical", 0, {{0, 0, 0, true, fd::InquiryData(7, "O", "P")}}, "", "OP", 0x0080},
      {"other types leave word 0 clear", 0, {{0, 0, 0, true, fd::InquiryData(3, "X", "Y")}}, "", "XY", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TFakeDisk disk;
    const std::string port = "\\\\.\\Scsi" + std::to_string(c.n / 2) + ":";
    disk.Devices.SetFailure(port, platform::kIoctlScsiMiniport);
    disk.Devices.SetReply(port, platform::kIoctlScsiGetInquiryData, fd::ScsiAdapterBusInfo(c.units));
    EXPECT_EQ(MessageOf([&] { GetDevInfoScsi(disk.Context, c.n); }), c.message);
    EXPECT_EQ(disk.Devices.OpenHandles(), 0);
    const auto inq = disk.Devices.RequestsOf(platform::kIoctlScsiGetInquiryData);
    ASSERT_EQ(inq.size(), 1u);
    EXPECT_TRUE(inq[0].Input.empty());
    EXPECT_EQ(inq[0].OutSize, 2049u);
    // Failing cases stop after the request checks, since Identify holds nothing to compare.
    if (!c.message.empty()) continue;
    EXPECT_EQ(Decoded(disk.Context).ModelNumber, c.model);
    EXPECT_EQ(IdentifyWord(disk.Context.Identify, 0), c.word0);
    EXPECT_FALSE(disk.Context.RawType);
  }
}

TEST(GetDevInfoScsi, HostilePortInquiryData) {
  struct Case {
    const char* label;
    Bytes reply;
    std::string message;
  };
  Bytes pastEnd = fd::ScsiAdapterBusInfo(TwoUnits());
  pastEnd[8] = 0xF0;
  pastEnd[9] = 0x07;  // first entry at 2032: its INQUIRY bytes would run past the buffer
  // The count byte passes the check for the slave, so only entryFits can reject the zero next
  // offset.
  Bytes loopNext = fd::ScsiAdapterBusInfo({TwoUnits()[0]});
  loopNext[4] = 2;  // claims two units, but the first entry's next offset is 0
  // All three cases use n = 1, the slave, so the reply must carry a valid second entry to succeed.
  const Case cases[] = {
      {"first entry outside the reply", pastEnd, "SCSI_GET_INQUIRY_DATA failed!"},
      {"next offset zero", loopNext, "SCSI_GET_INQUIRY_DATA failed!"},
      {"short reply", Bytes(3), "SCSI_GET_INQUIRY_DATA failed!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TFakeDisk disk;
    disk.Devices.SetFailure("\\\\.\\Scsi0:", platform::kIoctlScsiMiniport);
    disk.Devices.SetReply("\\\\.\\Scsi0:", platform::kIoctlScsiGetInquiryData, c.reply);
    EXPECT_EQ(MessageOf([&] { GetDevInfoScsi(disk.Context, 1); }), c.message);
    EXPECT_EQ(disk.Devices.OpenHandles(), 0);
  }
  // A device with no reply configured fails the inquiry IOCTL. n = 2 opens \\.\Scsi1:, which the
  // fake does not have, so the open itself fails.
  TFakeDisk failing;
  failing.Devices.AddDevice("\\\\.\\Scsi0:");
  EXPECT_EQ(MessageOf([&] { GetDevInfoScsi(failing.Context, 0); }), "DeviceIoControl filed!");
  EXPECT_EQ(failing.Devices.OpenHandles(), 0);
  EXPECT_EQ(MessageOf([&] { GetDevInfoScsi(failing.Context, 2); }), "Can't create device handle!");
}

// ASPI

platform::FakeAspi::Unit UnitOf(uint8_t type, std::vector<uint8_t> inquiry = {}) {
  platform::FakeAspi::Unit u;
  u.DeviceType = type;
  u.Inquiry = std::move(inquiry);
  return u;
}

// Adapter fields as used here: the first is the highest target, with 0 becoming 8, and the third
// adapter's 0x04 makes its inquiry fail. On adapter 1, target 2 loses its LUN 0 to an error status
// and ends at LUN 1 with type 12. Only target 8 is listed, and target 9 is never asked.
TEST(ScanAspiDevices, ListsUnitsInOrder) {
  TFakeDisk disk;
  disk.Aspi.LibraryPresent = true;
  disk.Aspi.Adapters = {{15}, {0}, {0, 0x04}};  // the third adapter's inquiry fails
  disk.Aspi.AddUnit(0, 0, 0, UnitOf(0));
  disk.Aspi.AddUnit(0, 0, 1, UnitOf(5));
  disk.Aspi.AddUnit(0, 3, 0, UnitOf(11));  // type above 10 ends the target
  disk.Aspi.AddUnit(0, 3, 1, UnitOf(0));
  disk.Aspi.AddUnit(0, 15, 0, UnitOf(1));
  disk.Aspi.AddUnit(0, 14, 3, UnitOf(0));  // behind an absent LUN 0: never reached
  platform::FakeAspi::Unit busy = UnitOf(0);
  busy.DevTypeStatus = 0x04;  // an error status skips just this LUN
  disk.Aspi.AddUnit(1, 2, 0, busy);
  disk.Aspi.AddUnit(1, 2, 1, UnitOf(12));  // above 10
  disk.Aspi.AddUnit(1, 8, 0, UnitOf(0));
  disk.Aspi.AddUnit(1, 9, 0, UnitOf(0));  // target 9 is past the default highest target 8
  const uintptr_t module = AspiSetup(disk.Context);
  EXPECT_NE(module, 0u);
  const std::vector<TAspiDevice> expected = {{0, 0, 0}, {0, 0, 1}, {0, 15, 0}, {1, 8, 0}};
  EXPECT_EQ(disk.Context.AspiDevices, expected);

  // The first request: SC_HA_INQUIRY of adapter 0, a cleared 60-byte block.
  Bytes haInquiry(60);
  ASSERT_FALSE(disk.Aspi.Blocks().empty());
  EXPECT_EQ(disk.Aspi.Blocks()[0], haInquiry);
  // The first device-type query: adapter 0, target 0, LUN 0.
  EXPECT_EQ(disk.Aspi.Blocks()[1], (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Targets scanned per adapter: 0-15 on the first, 0-8 on the second, none on the third.
  int gdev[3] = {0, 0, 0};
  uint8_t maxTarget[3] = {0, 0, 0};
  for (const Bytes& b : disk.Aspi.Blocks()) {
    if (b[0] != 1) continue;
    ++gdev[b[2]];
    maxTarget[b[2]] = std::max(maxTarget[b[2]], b[8]);
    EXPECT_EQ(b.size(), 12u);
  }
  EXPECT_EQ(maxTarget[0], 15);
  EXPECT_EQ(maxTarget[1], 8);
  EXPECT_EQ(gdev[2], 0);
  // SS_NO_DEVICE ends a target: target 0 costs 3 requests, 3 one, 15 two, the 13 others one.
  EXPECT_EQ(gdev[0], 3 + 1 + 2 + 13);
  // Every request completed at once, so no pause was taken.
  EXPECT_TRUE(disk.Aspi.Sleeps().empty());
}

// Three pauses: one for the adapter inquiry, one for LUN 0, which then completes and is listed,
// and one for LUN 1, which stays pending and is skipped. LUN 2 reports no device and ends target
// 0, and target 1 ends at its LUN 0 without a pause.
TEST(ScanAspiDevices, PendingRequestsGetOnePause) {
  TFakeDisk disk;
  disk.Aspi.LibraryPresent = true;
  disk.Aspi.Adapters = {{1, 1, Completion::AfterPause}};
  platform::FakeAspi::Unit late = UnitOf(0);
  late.DevTypeCompletion = Completion::AfterPause;
  platform::FakeAspi::Unit stuck = UnitOf(0);
  stuck.DevTypeCompletion = Completion::Never;
  disk.Aspi.AddUnit(0, 0, 0, late);
  disk.Aspi.AddUnit(0, 0, 1, stuck);
  disk.Aspi.AbsentUnitStatus = 0x82;
  AspiSetup(disk.Context);
  EXPECT_EQ(disk.Context.AspiDevices, (std::vector<TAspiDevice>{{0, 0, 0}}));
  EXPECT_EQ(disk.Aspi.Sleeps(), (std::vector<uint32_t>{200, 200, 200}));
}

// Both support values stop the scan before any block is sent, so the unit added for adapter 0 is
// never found.
TEST(ScanAspiDevices, SupportInfoGates) {
  struct Case {
    const char* label;
    uint32_t support;
  };
  for (const Case& c : {Case{"status not SS_COMP", 0x0E01}, Case{"no adapters", 0x0100}}) {
    SCOPED_TRACE(c.label);
    TFakeDisk disk;
    disk.Aspi.LibraryPresent = true;
    disk.Aspi.Adapters = {{0}};
    disk.Aspi.AddUnit(0, 0, 0, UnitOf(0));
    disk.Aspi.SupportInfo = c.support;
    AspiSetup(disk.Context);
    EXPECT_TRUE(disk.Context.AspiDevices.empty());
    EXPECT_TRUE(disk.Aspi.Blocks().empty());
  }
}

// Shows that set-up keeps entry points across calls and that a library missing either entry point
// is loaded but not scanned.
TEST(AspiSetup, MissingLibraryOrEntryPoints) {
  TFakeDisk disk;
  disk.Aspi.LibraryPresent = true;
  disk.Aspi.Adapters = {{0}};
  disk.Aspi.AddUnit(0, 0, 0, UnitOf(0));
  AspiSetup(disk.Context);
  ASSERT_EQ(disk.Context.AspiDevices.size(), 1u);
  // A later set-up without the library clears the list but keeps the entry points found before.
  disk.Aspi.LibraryPresent = false;
  EXPECT_EQ(AspiSetup(disk.Context), 0u);
  EXPECT_TRUE(disk.Context.AspiDevices.empty());
  EXPECT_TRUE(static_cast<bool>(disk.Context.SendASPI32Command));
  // A library without one of the entry points: no scan.
  TFakeDisk partial;
  partial.Aspi.LibraryPresent = true;
  partial.Aspi.ExportsSendCommand = false;
  partial.Aspi.Adapters = {{0}};
  EXPECT_NE(AspiSetup(partial.Context), 0u);
  EXPECT_TRUE(partial.Aspi.Blocks().empty());
  EXPECT_EQ(MessageOf([&] { AspiInquiry(partial.Context, 0, 0, 0); }), "ASPI not Supported!");
}

// Canonical drive 3 is adapter 1, target 1, LUN 0, and costs two blocks: the INQUIRY, then the
// device-type query. The model keeps the vendor's NUL padding because ASPI bytes are copied raw.
// Type 5 gives word 0 = 0x8000, decoded as a CD-ROM. The event is released after the pending
// request completes.
TEST(GetDevInfoASPI, InquiryRequestAndDecoding) {
  TFakeDisk disk;
  disk.Aspi.LibraryPresent = true;
  disk.Aspi.Adapters = {{0}, {0}};
  platform::FakeAspi::Unit unit = UnitOf(5, fd::InquiryData(5, "ACME\0\0\0\0"s, "DISK1", "1.23", "SERIAL-ABC"));
  unit.ExecCompletion = Completion::AfterPause;
  disk.Aspi.AddUnit(1, 1, 0, unit);
  AspiSetup(disk.Context);
  const std::size_t before = disk.Aspi.Blocks().size();
  GetDevInfoASPI(disk.Context, 3, true);  // canonical: adapter 1, target 1, LUN 0
  ASSERT_EQ(disk.Aspi.Blocks().size(), before + 2);
  const Bytes& exec = disk.Aspi.Blocks()[before];
  Bytes expected(80);
  expected[0] = 2;
  expected[2] = 1;
  expected[3] = 0x48;
  expected[8] = 1;
  expected[12] = 59;
  expected[20] = 14;
  expected[21] = 6;
  expected[48] = 0x12;
  expected[52] = 59;
  EXPECT_EQ(exec, expected);
  const Bytes& gdev = disk.Aspi.Blocks()[before + 1];
  EXPECT_EQ(gdev, (Bytes{1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_FALSE(disk.Context.RawType);
  EXPECT_EQ(IdentifyWord(disk.Context.Identify, 0), 0x8000);
  const std::string model(disk.Context.Identify.begin() + kModelOffset,
                          disk.Context.Identify.begin() + kModelOffset + 24);
  EXPECT_EQ(model, "ACME\0\0\0\0DISK1\0\0\0\0\0\0\0\0\0\0\0"s);
  const TIdentifyInfo info = Decoded(disk.Context);
  EXPECT_EQ(info.ModelNumber, "ACME\0\0\0\0DISK1"s);
  EXPECT_EQ(info.FirmwareRevision, "1.23");
  EXPECT_EQ(info.SerialNumber, "SERIAL-ABC");
  EXPECT_EQ(info.DeviceKind, dkCDROM);
  EXPECT_EQ(disk.Aspi.EventsAlive(), 0);
}

// The scan lists the four units in the order (0,0), (0,1), (1,0), (1,1), so list entry 1 is
// adapter 0, target 1, and n = 4 is past the end. Without the scan, canonical addressing still
// reaches adapter 1, target 1. A failed event creation returns quietly, sending nothing.
TEST(GetDevInfoASPI, AddressingAndFailures) {
  struct Case {
    const char* label;
    int n;
    bool canonical;
    bool scan;  // adapters found by the set-up scan (else the list stays empty)
    uint8_t execStatus;
    Completion completion;
    bool eventFails;
    std::string message;
    int haId, target;  // where the INQUIRY went (-1: none sent)
  };
  const Case cases[] = {
      {"empty list, not canonical", 0, false, false, 1, Completion::Immediate, false, "Wrong devno!", -1, -1},
      {"past the list", 4, false, true, 1, Completion::Immediate, false, "Wrong devno!", -1, -1},
      {"list entry 1", 1, false, true, 1, Completion::Immediate, false, "", 0, 1},
      {"canonical drive 3 with an empty list", 3, true, false, 1, Completion::Immediate, false, "", 1, 1},
      {"canonical drive 0", 0, true, true, 1, Completion::Immediate, false, "", 0, 0},
      {"inquiry ends in error", 0, true, true, 0x04, Completion::Immediate, false, "ASPI error!", 0, 0},
      {"pending, then completes", 0, true, true, 1, Completion::AfterPause, false, "", 0, 0},
      {"pending, then error", 0, true, true, 0x04, Completion::AfterPause, false, "ASPI error!", 0, 0},
      {"never completes", 0, true, true, 1, Completion::Never, false, "ASPI error!", 0, 0},
      {"no event: nothing read, nothing raised", 0, true, true, 1, Completion::Immediate, true, "", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TFakeDisk disk;
    disk.Aspi.LibraryPresent = true;
    disk.Aspi.Adapters = {{0}, {0}};
    // Support info 0x0100 reports no adapters, which leaves the device list empty.
    if (!c.scan) disk.Aspi.SupportInfo = 0x0100;
    for (uint8_t ha = 0; ha < 2; ++ha) {
      for (uint8_t t = 0; t < 2; ++t) {
        platform::FakeAspi::Unit u = UnitOf(0, fd::InquiryData(0, "V" + std::to_string(ha), "P" + std::to_string(t)));
        u.ExecStatus = c.execStatus;
        u.ExecCompletion = c.completion;
        disk.Aspi.AddUnit(ha, t, 0, u);
      }
    }
    disk.Aspi.EventCreationFails = c.eventFails;
    AspiSetup(disk.Context);
    const std::size_t before = disk.Aspi.Blocks().size();
    // Zeroing Identify lets the no-request cases check that nothing was written.
    disk.Context.Identify.fill(0);
    EXPECT_EQ(MessageOf([&] { GetDevInfoASPI(disk.Context, c.n, c.canonical); }), c.message);
    const auto& blocks = disk.Aspi.Blocks();
    if (c.haId < 0) {
      EXPECT_EQ(blocks.size(), before);
      EXPECT_EQ(disk.Context.Identify, TIdentifyBuffer{});
    } else {
      ASSERT_GT(blocks.size(), before);
      EXPECT_EQ(blocks[before][0], 2);
      EXPECT_EQ(blocks[before][2], c.haId);
      EXPECT_EQ(blocks[before][8], c.target);
    }
    if (c.message.empty() && c.haId >= 0) {
      EXPECT_EQ(Decoded(disk.Context).ModelNumber,
                "V" + std::to_string(c.haId) + std::string(6, '\0') + "P" + std::to_string(c.target));
      EXPECT_EQ(IdentifyWord(disk.Context.Identify, 0), 0x0040);
    }
    // A request the library never completed stays parked; every other event is closed.
    EXPECT_EQ(disk.Aspi.EventsAlive(), c.completion == Completion::Never ? 1 : 0);
    EXPECT_EQ(disk.Context.AbandonedAspi.size(), c.completion == Completion::Never ? 1u : 0u);
  }
}

}  // namespace
}  // namespace vor
