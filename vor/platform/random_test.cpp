// Random bytes and new GUIDs.
#include "vor/platform/random.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

namespace vor::platform {
namespace {

TEST(Random, GuidsHaveTheVersion4LayoutAndDiffer) {
  // Memory form: the third field is little-endian at bytes 6-7 (version in the top nibble of byte
  // 7); the variant bits open byte 8.
  std::set<std::array<uint8_t, 16>> seen;
  for (int i = 0; i < 200; ++i) {
    const std::array<uint8_t, 16> g = NewGuidBytes();
    ASSERT_EQ(g[7] >> 4, 4) << i;
    ASSERT_EQ(g[8] & 0xC0, 0x80) << i;
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Random, BytesFillTheWholeBuffer) {
  // A buffer larger than any one request the backend makes, read twice: both draws must differ and
  // every 1 KiB block must hold something other than zero bytes.
  std::vector<unsigned char> a(200000), b(200000);
  RandomBytes(a.data(), a.size());
  RandomBytes(b.data(), b.size());
  EXPECT_NE(a, b);
  for (std::size_t block = 0; block < a.size(); block += 1024) {
    bool nonZero = false;
    for (std::size_t i = block; i < block + 1024 && i < a.size(); ++i) nonZero |= a[i] != 0;
    ASSERT_TRUE(nonZero) << "block at " << block;
  }
}

}  // namespace
}  // namespace vor::platform
