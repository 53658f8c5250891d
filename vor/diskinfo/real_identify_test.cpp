// Identify blocks captured from real drives, decoded through the SMART method and compared with
// hdparm's decoding: the recorded one (hdparm.json) and, when hdparm is installed, a live run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "vor/diskinfo/fake_disk.h"
#include "vor/diskinfo/hdd_info.h"

namespace vor {
namespace {

const std::string kDataDir = std::string(VOR_SOURCE_DIR) + "/vor/diskinfo/testdata/identify/";

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Expected {
  std::string file, model, serial, firmware;
  uint32_t lba28 = 0;
  uint64_t lba48 = 0;
  uint16_t cylinders = 0, heads = 0, sectors = 0;
  uint16_t word0 = 0;
};

std::vector<Expected> Recorded() {
  std::ifstream in(kDataDir + "hdparm.json");
  const nlohmann::json doc = nlohmann::json::parse(in);
  std::vector<Expected> out;
  for (const auto& e : doc.at("entries")) {
    Expected x;
    x.file = e.at("file");
    x.model = e.at("model");
    x.serial = e.at("serial");
    x.firmware = e.at("firmware");
    // hdparm prints no geometry or sector counts for packet devices: those are recorded as null,
    // and the block holds zeros there.
    const auto number = [](const nlohmann::json& v) { return v.is_null() ? uint64_t{0} : v.get<uint64_t>(); };
    x.lba28 = static_cast<uint32_t>(number(e.at("lba28_sectors")));
    x.lba48 = number(e.at("hdparm_other").at("lba48_sectors"));
    x.cylinders = static_cast<uint16_t>(number(e.at("cylinders")));
    x.heads = static_cast<uint16_t>(number(e.at("heads")));
    x.sectors = static_cast<uint16_t>(number(e.at("sectors_per_track")));
    x.word0 = static_cast<uint16_t>(std::stoul(e.at("word0").get<std::string>(), nullptr, 16));
    out.push_back(x);
  }
  return out;
}

// Words 60-61, or the cylinder product below 16,515,072 sectors, times 512; the 48-bit count
// only where words 60-61 cannot hold it.
int64_t ExpectedCapacity(uint64_t lba28, uint64_t lba48, uint64_t cylinders, uint64_t heads, uint64_t sectors) {
  const uint64_t rule = lba28 < 16515072 ? cylinders * heads * sectors : lba28;
  return static_cast<int64_t>(lba48 > 0x0FFFFFFF ? std::max(rule, lba48) : rule) * 512;
}

struct Decoded {
  std::string model, serial, firmware;
  uint32_t lba = 0;
  int64_t capacity = 0;
  uint16_t cylinders = 0, heads = 0, sectors = 0;
  TDeviceKind kind = dkUnknown;
};

Decoded DecodeThroughSmart(const std::vector<uint8_t>& block) {
  TFakeDisk disk;
  disk.AddSmartDrive(0, block);
  THDDInfo info(nullptr, disk.Context);
  info.SetMethod(gimNT);
  info.SetDrive(dPrimaryMaster);
  return {info.ModelNumber(), info.SerialNumber(), info.FirmwareRevision(), info.LBASectors(), info.Capacity(),
          info.Cylinders(),   info.Heads(),        info.SectorsPerTrack(),  info.DeviceKind()};
}

TEST(CapturedIdentifyBlocks, MatchHdparmsRecordedDecoding) {
  const std::vector<Expected> entries = Recorded();
  ASSERT_EQ(entries.size(), 6u);
  for (const Expected& e : entries) {
    SCOPED_TRACE(e.file);
    const std::vector<uint8_t> block = ReadFile(kDataDir + e.file);
    ASSERT_EQ(block.size(), 512u);
    const Decoded d = DecodeThroughSmart(block);
    EXPECT_EQ(d.model, e.model);
    EXPECT_EQ(d.serial, e.serial);
    EXPECT_EQ(d.firmware, e.firmware);
    EXPECT_EQ(d.lba, e.lba28);
    EXPECT_EQ(d.cylinders, e.cylinders);
    EXPECT_EQ(d.heads, e.heads);
    EXPECT_EQ(d.sectors, e.sectors);
    EXPECT_EQ(d.capacity, ExpectedCapacity(e.lba28, e.lba48, e.cylinders, e.heads, e.sectors));
    EXPECT_EQ(d.kind, e.word0 == 0x85C0 ? dkCDROM : e.word0 == 0x0040 ? dkFixed : dkUnknown);
  }
}

#ifndef _WIN32
// hdparm's --Istdin decoding of a block: the fields that both tools report.
std::map<std::string, std::string> RunHdparm(const std::string& file) {
  const std::string command = "PATH=\"$PATH:/usr/sbin:/sbin\"; od -An -v -w16 -tx2 --endian=little '" + file +
                              "' | sed 's/^ *//' | hdparm --Istdin 2>/dev/null";
  std::map<std::string, std::string> fields;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return fields;
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  ::pclose(pipe);
  std::istringstream lines(out);
  const auto trim = [](std::string s) {
    const auto b = s.find_first_not_of(" \t");
    const auto e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  };
  for (std::string line; std::getline(lines, line);) {
    const std::string t = trim(line);
    for (const char* key : {"Model Number:", "Serial Number:", "Firmware Revision:", "LBA    user addressable sectors:",
                            "LBA48  user addressable sectors:"}) {
      if (t.rfind(key, 0) == 0) fields[key] = trim(t.substr(std::string(key).size()));
    }
    for (const char* key : {"cylinders", "heads", "sectors/track"}) {
      std::istringstream words(t);
      std::string first, max;
      if (words >> first >> max && first == key) fields[key] = max;
    }
  }
  return fields;
}

bool HdparmInstalled() {
  return std::system("PATH=\"$PATH:/usr/sbin:/sbin\" command -v hdparm >/dev/null 2>&1") == 0;
}

TEST(CapturedIdentifyBlocks, MatchALiveHdparm) {
  if (!HdparmInstalled()) GTEST_SKIP() << "hdparm is not installed";
  for (const Expected& e : Recorded()) {
    SCOPED_TRACE(e.file);
    const auto h = RunHdparm(kDataDir + e.file);
    ASSERT_FALSE(h.empty()) << "hdparm printed nothing";
    const Decoded d = DecodeThroughSmart(ReadFile(kDataDir + e.file));
    EXPECT_EQ(d.model, h.at("Model Number:"));
    EXPECT_EQ(d.serial, h.at("Serial Number:"));
    EXPECT_EQ(d.firmware, h.at("Firmware Revision:"));
    // Packet devices: hdparm prints neither geometry nor sector counts.
    const bool packet = e.word0 & 0x8000;
    EXPECT_EQ(h.count("cylinders") == 0, packet);
    if (packet) continue;
    EXPECT_EQ(std::to_string(d.lba), h.at("LBA    user addressable sectors:"));
    EXPECT_EQ(std::to_string(d.cylinders), h.at("cylinders"));
    EXPECT_EQ(std::to_string(d.heads), h.at("heads"));
    EXPECT_EQ(std::to_string(d.sectors), h.at("sectors/track"));
    // Capacity follows the 48-bit count only where words 60-61 saturate.
    if (h.count("LBA48  user addressable sectors:") != 0) {
      const uint64_t lba48 = std::stoull(h.at("LBA48  user addressable sectors:"));
      EXPECT_EQ(d.capacity, ExpectedCapacity(d.lba, lba48, d.cylinders, d.heads, d.sectors));
    }
  }
}
#endif

}  // namespace
}  // namespace vor
