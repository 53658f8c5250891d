// Identify blocks captured from real drives and hdparm's recorded decoding of them
// (testdata/identify/hdparm.json), shared by the tests that compare the library's decoding with
// hdparm's (included by *_test.cpp only).
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "vor/diskinfo/fake_disk.h"
#include "vor/diskinfo/hdd_info.h"

namespace vortest {

inline const std::string kDataDir = std::string(VOR_SOURCE_DIR) + "/vor/diskinfo/testdata/identify/";

inline std::vector<uint8_t> ReadFile(const std::string& path) {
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

inline std::vector<Expected> Recorded() {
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
inline int64_t ExpectedCapacity(uint64_t lba28, uint64_t lba48, uint64_t cylinders, uint64_t heads, uint64_t sectors) {
  const uint64_t rule = lba28 < 16515072 ? cylinders * heads * sectors : lba28;
  return static_cast<int64_t>(lba48 > 0x0FFFFFFF ? std::max(rule, lba48) : rule) * 512;
}

struct Decoded {
  std::string model, serial, firmware;
  uint32_t lba = 0;
  int64_t capacity = 0;
  uint16_t cylinders = 0, heads = 0, sectors = 0;
  vor::TDeviceKind kind = vor::dkUnknown;
};

inline Decoded DecodeThroughSmart(const std::vector<uint8_t>& block) {
  vor::TFakeDisk disk;
  disk.AddSmartDrive(0, block);
  vor::THDDInfo info(nullptr, disk.Context);
  info.SetMethod(vor::gimNT);
  info.SetDrive(vor::dPrimaryMaster);
  return {info.ModelNumber(), info.SerialNumber(), info.FirmwareRevision(), info.LBASectors(), info.Capacity(),
          info.Cylinders(),   info.Heads(),        info.SectorsPerTrack(),  info.DeviceKind()};
}

}  // namespace vortest
