// Random bytes and new GUIDs.
#include "vor/platform/random.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "vor/core/guid.h"

namespace vor::platform {
namespace {

TEST(Random, GuidsHaveTheVersion4LayoutAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const TGUID g = TGUID::NewGuid();
    ASSERT_EQ(g.D3 >> 12, 4) << g.ToString();
    ASSERT_EQ(g.D4[0] & 0xC0, 0x80) << g.ToString();
    seen.insert(g.ToString());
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
