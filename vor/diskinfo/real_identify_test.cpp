// Identify blocks captured from real drives, decoded through the SMART method and compared with
// hdparm's recorded decoding (hdparm.json); real_identify_posix_test.cpp compares them with a live
// run of hdparm where it is installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace vor
