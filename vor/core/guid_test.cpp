/*
 * Tests TGUID parsing in either case, upper-case formatting, the memory-form round trip,
 * compile-time literals, rejection of malformed texts by both TryParse and Parse, and the
 * version-4 layout of generated GUIDs.
 */
#include <gtest/gtest.h>

#include <set>

#include "vor/core/exceptions.h"
#include "vor/core/guid.h"

namespace vor {
namespace {

TEST(Guid, TextAndMemoryForms) {
  const TGUID g = TGUID::Parse("{092fb8be-5FC4-48CB-BB50-623465168B98}");
  EXPECT_EQ(g.D1, 0x092FB8BEu);
  EXPECT_EQ(g.D2, 0x5FC4);
  EXPECT_EQ(g.D4[7], 0x98);
  EXPECT_EQ(g.ToString(), "{092FB8BE-5FC4-48CB-BB50-623465168B98}");  // upper case out
  const auto bytes = g.ToBytes();
  // The first three fields appear low byte first, the last eight in text order.
  const uint8_t expected[16] = {0xBE, 0xB8, 0x2F, 0x09, 0xC4, 0x5F, 0xCB, 0x48,
                                0xBB, 0x50, 0x62, 0x34, 0x65, 0x16, 0x8B, 0x98};
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected));
  EXPECT_EQ(TGUID::FromBytes(bytes.data()), g);
  // Being inside static_assert forces FromLiteral to run at compile time.
  static_assert(TGUID::FromLiteral("{00000000-0000-0000-C000-000000000046}").D4[0] == 0xC0);
}

TEST(Guid, MalformedTexts) {
  const char* bad[] = {
      "",
      "092FB8BE-5FC4-48CB-BB50-623465168B98",     // no braces
      "{092FB8BE-5FC4-48CB-BB50-623465168B9}",    // short
      "{092FB8BE-5FC4-48CB-BB50-623465168B988}",  // long
      "{092FB8BE+5FC4-48CB-BB50-623465168B98}",   // wrong separator
      "{092FB8BG-5FC4-48CB-BB50-623465168B98}",   // not hexadecimal
      "(092FB8BE-5FC4-48CB-BB50-623465168B98)",
  };
  for (const char* t : bad) {
    SCOPED_TRACE(t);
    TGUID g;
    EXPECT_FALSE(TGUID::TryParse(t, g));
    EXPECT_THROW(TGUID::Parse(t), EConvertError);
  }
  try {
    TGUID::Parse("nope");
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'nope' is not a valid GUID value");
  }
}

TEST(Guid, NewGuidsAreVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const TGUID g = TGUID::NewGuid();
    // D3's top nibble is the version; D4[0]'s top two bits are the variant, binary 10.
    EXPECT_EQ(g.D3 >> 12, 4);
    EXPECT_EQ(g.D4[0] & 0xC0, 0x80);
    seen.insert(g.ToString());
  }
  // One hundred distinct texts mean no duplicates among the generated GUIDs.
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace vor
