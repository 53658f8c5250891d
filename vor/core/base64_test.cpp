/*
 * Tests Base64 against known encodings, then round-trips 300 growing byte strings under both
 * decode rules. A table of texts gives, for each text, whether each rule accepts it and the bytes
 * expected. Each case also runs with a null output, which must give the same answer.
 */
#include "vor/core/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace vor {
namespace {

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(Base64Encode(""), "");
  EXPECT_EQ(Base64Encode("f"), "Zg==");
  EXPECT_EQ(Base64Encode("fo"), "Zm8=");
  EXPECT_EQ(Base64Encode("foo"), "Zm9v");
  EXPECT_EQ(Base64Encode("Aladdin:open sesame"), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  // Bits 111110 111111 111100 000000 reach '+' and '/', the last two alphabet characters, and a
  // zero byte.
  EXPECT_EQ(Base64Encode(std::string("\xFB\xFF\x00", 3)), "+/8A");
}

TEST(Base64, EveryByteStringComesBackFromItsText) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    // Stepping by 37 modulo 256 spreads the bytes over the whole range, and lengths 1 to 300 meet
    // every tail length many times.
    bytes.push_back(static_cast<char>(i * 37 + 11));
    const std::string text = Base64Encode(bytes);
    for (TBase64Rule rule : {TBase64Rule::ZeroSpareBits, TBase64Rule::PaddingCompletesGroup}) {
      std::string back;
      ASSERT_TRUE(Base64Decode(text, &back, rule)) << text;
      ASSERT_EQ(back, bytes);
    }
  }
}

// canonical is the answer expected under ZeroSpareBits; completesGroup is the answer under
// PaddingCompletesGroup.
TEST(Base64, TheTwoRulesDifferOnlyInPaddingAndSpareBits) {
  struct Case {
    const char* text;
    bool canonical;
    bool completesGroup;
    const char* bytes;  // when valid
  };
  // clang-format off
  const Case cases[] = {
      {"Zm9v", true, true, "foo"},
      {" Zm\r\n9v\t", true, true, "foo"},
      {"Zg==", true, true, "f"},
      {"Zg", true, true, "f"},         // padding is optional
      {"Zm8", true, true, "fo"},
      {"Zg=", true, false, "f"},       // a short padding
      {"Zm8==", true, false, "fo"},    // too much padding for the group
      {"Zh==", false, true, "f"},      // spare bits set
      {"Zm9=", false, true, "fo"},
      {"Z", false, false, ""},         // one character is no byte
      {"Zg===", false, false, ""},
      {"Zg==Zg==", false, false, ""},  // data after padding
      {"Zm9v!", false, false, ""},     // not the alphabet
      {"Zm-_", false, false, ""},      // the URL alphabet is not this one
      {"", true, true, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Pairs each rule with its column of the case.
    for (auto [rule, valid] : {std::pair{TBase64Rule::ZeroSpareBits, c.canonical},
                               std::pair{TBase64Rule::PaddingCompletesGroup, c.completesGroup}}) {
      std::string out;
      EXPECT_EQ(Base64Decode(c.text, &out, rule), valid) << '"' << c.text << "\" rule " << static_cast<int>(rule);
      EXPECT_EQ(Base64Decode(c.text, nullptr, rule), valid) << c.text;
      // Bytes are compared only for valid text, since a failed decode may leave part of the output
      // behind.
      if (valid) {
        EXPECT_EQ(out, c.bytes) << c.text;
      }
    }
  }
}

}  // namespace
}  // namespace vor
