// Identify blocks captured from real drives, decoded through the SMART method and compared with a
// live run of hdparm (when it is installed), which reads the block from its standard input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "vor/diskinfo/real_identify_test_util.h"

namespace vor {
namespace {

using vortest::Decoded;
using vortest::DecodeThroughSmart;
using vortest::Expected;
using vortest::ExpectedCapacity;
using vortest::kDataDir;
using vortest::ReadFile;
using vortest::Recorded;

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

}  // namespace
}  // namespace vor
