/*
 * Tests WmiValueToText and GetDevInfoWMI against fake instrumentation that serves instances per
 * class and drive number and records each connect and query, then GetDevInfo9x against fake port
 * I/O that plays scripted read sequences and logs writes and read counts. The WMI tests compare
 * the exact query text and the identify words built from properties. The port tests trace the
 * status waits through the number of status-port reads.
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
using platform::WbemProperty;
using namespace std::string_literals;

using vortest::MessageOf;

using platform::WbemValue;

// Property builders with CIM type 8 (string), 19 (uint32) and 21 (uint64, delivered as text).
WbemProperty S(const std::string& name, const std::string& v) {
  return {name, WbemValue::FromText(v), 8};
}
WbemProperty U32(const std::string& name, int32_t v) {
  return {name, WbemValue::FromInteger(v), 19};
}
WbemProperty U64(const std::string& name, const std::string& v) {
  return {name, WbemValue::FromText(v), 21};
}

TEST(WmiValueToText, ByCimType) {
  struct Case {
    const char* label;
    WbemValue value;
    int32_t cim;
    std::string text;
  };
  const WbemValue ints =
      WbemValue::FromArray({WbemValue::FromInteger(1), WbemValue::FromInteger(-2), WbemValue::FromInteger(3)});
  const WbemValue strs = WbemValue::FromArray({WbemValue::FromText("a b"), WbemValue::FromText("c")});
  const WbemValue mixed = WbemValue::FromArray({WbemValue::Null(), WbemValue::FromText("7")});
  const Case cases[] = {
      {"null", WbemValue::Null(), 8, ""},
      {"nothing", WbemValue(), 19, ""},
      {"uint16", WbemValue::FromInteger(512), 18, "512"},
      {"sint32 negative", WbemValue::FromInteger(-5), 3, "-5"},
      {"uint32 above 2^31 as a signed value", WbemValue::FromInteger(-1), 19, "-1"},
      {"uint32 as text", WbemValue::FromText("4096"), 19, "4096"},
      {"real", WbemValue::FromFloat(2.5), 5, "2.5"},
      {"integer as real", WbemValue::FromInteger(3), 4, "3"},
      {"string", WbemValue::FromText("WDC WD10"), 8, "WDC WD10"},
      {"uint64 text", WbemValue::FromText("4000787030016"), 21, "4000787030016"},
      {"boolean", WbemValue::FromBoolean(true), 11, "True"},
      {"boolean false", WbemValue::FromBoolean(false), 11, "False"},
      {"date-time", WbemValue::FromText("20240101000000.000000+000"), 101, "20240101000000.000000+000"},
      {"object kind", WbemValue::FromText("x"), 13, ""},
      {"integer array", ints, 19, "1|-2|3"},
      {"string array", strs, 8, "a b|c"},
      {"array with a null item", mixed, 8, "|7"},
      {"empty array", WbemValue::FromArray({}), 8, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(WmiValueToText(c.value, c.cim), c.text);
  }
  // A 64-bit integer beyond 32 bits and non-numeric text under an integer type both throw rather
  // than yielding text.
  EXPECT_THROW(WmiValueToText(WbemValue::FromInteger(3000000000), 19), Exception);
  EXPECT_THROW(WmiValueToText(WbemValue::FromText("12abc"), 18), Exception);
}

// The serial is present, so only one query runs. The 45-character model keeps 40 characters, "ABC"
// is NUL-padded in the firmware field, and Caption is ignored. Word 4 is 63 * 512 = 32256, and the
// sector count fits 32 bits.
TEST(GetDevInfoWMI, DiskDriveProperties) {
  TFakeDisk disk;
  disk.Instrumentation.SetInstances(
      "Win32_DiskDrive", 2,
      {{U32("BytesPerSector", 512), S("Caption", "ignored"), S("FirmwareRevision", "ABC"),
        S("Model", std::string(45, 'M')), U32("SectorsPerTrack", 63), S("SerialNumber", "XY-Z1234"),
        U64("TotalCylinders", "16383"), U32("TotalHeads", 16), U64("TotalSectors", "16514064")}});
  GetDevInfoWMI(disk.Context, 2);
  ASSERT_EQ(disk.Instrumentation.Connects().size(), 1u);
  const auto& connect = disk.Instrumentation.Connects()[0];
  EXPECT_EQ(connect.Server, ".");
  EXPECT_EQ(connect.NameSpace, "root\\CIMV2");
  EXPECT_EQ(connect.User + connect.Password + connect.Locale + connect.Authority, "");
  EXPECT_EQ(connect.SecurityFlags, 0);
  ASSERT_EQ(disk.Instrumentation.Queries().size(), 1u);  // serial found: no media query
  EXPECT_EQ(disk.Instrumentation.Queries()[0].Text,
            R"(SELECT * FROM Win32_DIskDrive WHERE DeviceID = '\\\\.\\PHYSICALDRIVE2')");
  EXPECT_EQ(disk.Instrumentation.Queries()[0].Language, "WQL");
  EXPECT_EQ(disk.Instrumentation.Queries()[0].Flags, 16);
  const TIdentifyBuffer& id = disk.Context.Identify;
  EXPECT_EQ(IdentifyWord(id, 0), 0x0040);
  EXPECT_EQ(IdentifyWord(id, 1), 16383);
  EXPECT_EQ(IdentifyWord(id, 3), 16);
  EXPECT_EQ(IdentifyWord(id, 4), 32256);
  EXPECT_EQ(IdentifyWord(id, 5), 512);
  EXPECT_EQ(IdentifyWord(id, 6), 63);
  EXPECT_FALSE(disk.Context.RawType);
  const TIdentifyInfo info = DecodeIdentify(id, false);
  EXPECT_EQ(info.LBASectors, 16514064u);
  EXPECT_EQ(info.ModelNumber, std::string(40, 'M'));
  EXPECT_EQ(std::string(id.begin() + kFirmwareOffset, id.begin() + kFirmwareOffset + 8), "ABC\0\0\0\0\0"s);
  EXPECT_EQ(info.SerialNumber, "XY-Z1234");
  EXPECT_EQ(disk.Instrumentation.LocatorsAlive(), 0);
}

TEST(GetDevInfoWMI, LargeNumbers) {
  TFakeDisk disk;
  disk.Instrumentation.SetInstances("Win32_DiskDrive", 0,
                                    {{U32("BytesPerSector", 512), U64("TotalCylinders", "121601"),
                                      U64("TotalSectors", "7814037168"), S("SerialNumber", "S")}});
  GetDevInfoWMI(disk.Context, 0);
  const TIdentifyInfo info = DecodeIdentify(disk.Context.Identify, false);
  // 121601 - 65536 = 56065.
  EXPECT_EQ(info.Cylinders, 56065);  // 121,601 keeps its low 16 bits
  EXPECT_EQ(info.LBASectors, 0u);    // not a 32-bit integer
  // Capacity comes from the 48-bit count times the 512-byte sector size, even though words 60-61
  // are zero.
  EXPECT_EQ(info.Capacity, 7814037168ll * 512);
}

// A null drive serial leaves the field empty, so Win32_PhysicalMedia is queried. A blank text
// serial fills the field and suppresses that query but still decodes as empty. A missing media
// instance or a non-string media serial leaves the serial empty.
TEST(GetDevInfoWMI, SerialFromPhysicalMedia) {
  struct Case {
    const char* label;
    WbemValue driveSerial;
    std::vector<std::vector<WbemProperty>> media;
    bool mediaQueried;
    std::string serial;
  };
  const Case cases[] = {
      {"null serial: the media query decodes hex",
       WbemValue::Null(),
       {{{"SerialNumber", WbemValue::FromText("3132333435363738"), 8}, S("Tag", "x")}},
       true,
       "21436587"},
      {"blank serial is a serial", WbemValue::FromText("    "), {{S("SerialNumber", "NO")}}, false, ""},
      {"no media instance", WbemValue::Null(), {}, true, ""},
      {"media serial not a string", WbemValue::Null(), {{{"SerialNumber", WbemValue::FromInteger(5), 19}}}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TFakeDisk disk;
    disk.Instrumentation.SetInstances("Win32_DiskDrive", 1, {{{"SerialNumber", c.driveSerial, 8}}});
    disk.Instrumentation.SetInstances("Win32_PhysicalMedia", 1, c.media);
    GetDevInfoWMI(disk.Context, 1);
    ASSERT_EQ(disk.Instrumentation.Queries().size(), c.mediaQueried ? 2u : 1u);
    if (c.mediaQueried) {
      EXPECT_EQ(disk.Instrumentation.Queries()[1].Text,
                R"(SELECT SerialNumber FROM Win32_PhysicalMedia  WHERE Tag = '\\\\.\\PHYSICALDRIVE1')");
      EXPECT_EQ(disk.Instrumentation.Queries()[1].Flags, 16);
    }
    EXPECT_EQ(DecodeIdentify(disk.Context.Identify, false).SerialNumber, c.serial);
  }
}

// Every failing stage yields the same message and releases the locator. An out-of-range value on
// an unused property still fails because every property is converted to text before its name is
// checked.
TEST(GetDevInfoWMI, EveryFailureHasOneMessage) {
  struct Case {
    const char* label;
    void (*script)(platform::FakeInstrumentation&);
  };
  const Case cases[] = {
      {"no instance", [](platform::FakeInstrumentation&) {}},
      {"connect fails",
       [](platform::FakeInstrumentation& i) {
         i.ConnectFails = true;
         i.SetInstances("Win32_DiskDrive", 0, {{S("Model", "M")}});
       }},
      {"query fails",
       [](platform::FakeInstrumentation& i) {
         i.QueryFails = true;
         i.SetInstances("Win32_DiskDrive", 0, {{S("Model", "M")}});
       }},
      {"enumeration fails",
       [](platform::FakeInstrumentation& i) {
         i.FailingEnumeration = "*";
         i.SetInstances("Win32_DiskDrive", 0, {{S("Model", "M")}});
       }},
      {"unused integer property out of range",
       [](platform::FakeInstrumentation& i) {
         i.SetInstances("Win32_DiskDrive", 0,
                        {{S("Model", "M"), {"Signature", WbemValue::FromInteger(int64_t{1} << 40), 19}}});
       }},
      {"media enumeration fails",
       [](platform::FakeInstrumentation& i) {
         i.SetInstances("Win32_DiskDrive", 0, {{S("Model", "M")}});
         i.SetInstances("Win32_PhysicalMedia", 0, {{S("SerialNumber", "1")}});
         i.FailingEnumeration = "Win32_PhysicalMedia";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TFakeDisk disk;
    c.script(disk.Instrumentation);
    EXPECT_EQ(MessageOf([&] { GetDevInfoWMI(disk.Context, 0); }), "GetDevInfoWMI filed!");
    EXPECT_EQ(disk.Instrumentation.LocatorsAlive(), 0);
  }
}

// The 9x port method.

std::vector<uint32_t> Words(const std::vector<uint8_t>& block) {
  // Packs each pair of bytes into one 16-bit port value, low byte first.
  std::vector<uint32_t> w;
  for (std::size_t i = 0; i < block.size(); i += 2) w.push_back(uint32_t{block[i]} | uint32_t{block[i + 1]} << 8);
  return w;
}

// The fake platform is Win9x, and n = 5 uses base 0x1E8, whose status port 0x1EF is scripted to
// 0x58. There are three writes: the slave select to base + 6, then two command bytes to the
// status/command port. Reading 256 data words fills the identify block, and 4 status reads are
// taken.
TEST(GetDevInfo9x, ReadsTheBlockThroughThePorts) {
  fd::IdentifyFields f;
  f.Model = "PORT DISK";
  f.Serial = "P-1";
  f.Cylinders = 1024;
  const std::vector<uint8_t> block = fd::RawIdentify(f);
  TFakeDisk disk(platform::kVerPlatformWin32Windows);
  disk.Ports.SetSequence(0x1E8 + 7, {0x58});
  disk.Ports.SetSequence(0x1E8, Words(block));
  GetDevInfo9x(disk.Context, 5);
  using W = platform::FakePortIo::Write;
  EXPECT_EQ(disk.Ports.Writes(), (std::vector<W>{{0x1EE, 0xB0, 1}, {0x1EF, 0xEC, 1}, {0x1EF, 0xA1, 1}}));
  EXPECT_EQ(disk.Ports.Reads(0x1E8), 256);
  EXPECT_EQ(disk.Ports.Reads(0x1EF), 4);
  const TIdentifyInfo info = DecodeIdentify(disk.Context.Identify, disk.Context.RawType);
  EXPECT_EQ(info.ModelNumber, "PORT DISK");
  EXPECT_EQ(info.SerialNumber, "P-1");
  EXPECT_EQ(info.Cylinders, 1024);
  EXPECT_FALSE(disk.Context.RawType);
}

// Bases for n 0-3 alternate master and slave on 0x1F0 and 0x170. A status stuck busy (0x80) spends
// 100000 reads. With 0x50 three waits pass and the DRQ wait spends 100000 reads. An error bit ends
// waits A and D at once but is ignored in B and C. Without port access nothing is read.
TEST(GetDevInfo9x, Waits) {
  struct Case {
    const char* label;
    int n;
    std::vector<uint32_t> status;
    bool available;
    std::string message;
    int statusReads;
  };
  const Case cases[] = {
      {"busy throughout: wait A runs out", 0, {0x80}, true, "No device!", 100000},
      {"DRQ never set: wait D runs out", 0, {0x50}, true, "No device!", 3 + 100000},
      {"error in wait A", 1, {0x41}, true, "No device!", 1},
      {"error after the commands ends wait D", 2, {0x50, 0x50, 0x50, 0x51}, true, "No device!", 4},
      {"error in waits B and C is not fatal", 3, {0x50, 0x01, 0x01, 0x58}, true, "", 4},
      {"no port access", 0, {0x58}, false, "No device!", 0},
  };
  const uint16_t bases[] = {0x1F0, 0x1F0, 0x170, 0x170};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TFakeDisk disk;
    const uint16_t base = bases[c.n];
    disk.Ports.SetSequence(base + 7, c.status);
    disk.Ports.SetSequence(base, std::vector<uint32_t>(256, 0x2020));
    disk.Ports.Available = c.available;
    EXPECT_EQ(MessageOf([&] { GetDevInfo9x(disk.Context, c.n); }), c.message);
    EXPECT_EQ(disk.Ports.Reads(base + 7), c.statusReads);
  }
}

}  // namespace
}  // namespace vor
