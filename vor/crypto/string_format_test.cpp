// Text formats: the registry, the hexadecimal conversion with its quirks, Base64, UU and XX.
#include <gtest/gtest.h>

#include <random>

#include "vor/crypto/crypto_test_util.h"
#include "vor/crypto/string_format.h"

namespace {

using vor::EROStringFormat;
using vortest::ToHex;

// Case tables compare lowercase hex, so binary results print readably on failure.
std::string Hex(const std::string& bytes) {
  return ToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Returns the message of the EROStringFormat that f raises, or "(no error)", so tests compare
// exact texts; other exception types escape and fail the test.
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const EROStringFormat& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(StringFormats, RegistryFindsEachFormatByNumber) {
  struct Case {
    int number;
    const char* name;
  } cases[] = {{1, "copy Input to Output"}, {16, "Hexadecimal"},  {1016, "Hexadecimal lowercase"},
               {4196, "MIME Base 64"},      {-1, "MIME Base 64"}, {21845, "UU Coding"},
               {22616, "XX Coding"}};
  // -1 must reach the same format as 4196, through the mapping in FindStringFormat.
  for (const Case& tc : cases) {
    const vor::TROStringFormat* f = vor::FindStringFormat(tc.number);
    ASSERT_NE(f, nullptr) << tc.number;
    EXPECT_EQ(f->FormatName(), tc.name);
  }
  // 2 and 4197 are unregistered, so both directions fail at the lookup before any conversion.
  EXPECT_EQ(ErrorOf([] { vor::EncodeToFormat("x", 2); }), "String Format \"2\" does not exist.");
  EXPECT_EQ(ErrorOf([] { vor::DecodeFromFormat("x", 4197); }), "String Format \"4197\" does not exist.");
}

TEST(StringFormats, HexadecimalTextToBytes) {
  struct Case {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"4A7f", "4a7f"},
      {"$4A7F", "4a7f"},  // a leading "$" starts over with nothing gathered
      {"4A 7F", "4a7f"},  // separators are skipped
      {"(4a)-[7f],{}", "4a7f"},
      {"0x4A7F", "104a7f"},  // X is the digit 16: "0x" is a byte 0x10
      {"X1", "01"},          // X as the high digit contributes nothing
      {"1X", "10"},          // X as the low digit sets 0x10
      {"4A$7F", "7f"},       // the first "$" discards the bytes so far
      {"4A$7F$12", "7f12"},  // later ones are skipped
      {"4A7", "4a"},         // an odd last digit is dropped
      {"h4A\tH7F\r\n", "4a7f"},
      {"", ""},
  };
  const auto& hex = vor::TROStringFormat_HEX::Instance();
  for (const Case& tc : cases) {
    // Every case must pass validation, so each quirk is exercised through FromText rather than
    // rejected.
    EXPECT_TRUE(hex.IsValidText(tc.text, false)) << tc.text;
    EXPECT_EQ(Hex(vor::DecodeFromFormat(tc.text, 16)), tc.bytes) << tc.text;
  }
  // Each holds a character outside the accepted set: G, ".", "#", a byte above 0x7f, and z.
  for (const char* bad : {"4G", "4A.7F", "4A#", "\x80", "z"}) {
    EXPECT_FALSE(hex.IsValidText(bad, false)) << bad;
    EXPECT_EQ(ErrorOf([&] { vor::DecodeFromFormat(bad, 16); }), "Input is not a valid Hexadecimal Format.") << bad;
  }
}

TEST(StringFormats, HexadecimalBytesToText) {
  const std::string bytes("\x00\x1f\xa0\xff", 4);
  EXPECT_EQ(vor::EncodeToFormat(bytes, 16), "001FA0FF");
  EXPECT_EQ(vor::EncodeToFormat(bytes, 1016), "001fa0ff");
  EXPECT_EQ(vor::DecodeFromFormat("001fa0ff", 1016), bytes);
  EXPECT_EQ(vor::EncodeToFormat(bytes, 1), bytes);
}

TEST(StringFormats, Base64) {
  struct Case {
    const char* bytes;
    const char* text;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}};
  for (const Case& tc : cases) {
    // Encodes through -1 and decodes through 4196, covering both ways to name Base64.
    EXPECT_EQ(vor::EncodeToFormat(tc.bytes, -1), tc.text);
    EXPECT_EQ(vor::DecodeFromFormat(tc.text, 4196), tc.bytes);
  }
  EXPECT_EQ(vor::DecodeFromFormat("Zm9v\r\nYmFy \t", 4196), "foobar");
  // Rejected: a foreign character, a lone character, data after padding, too much padding, and an
  // incomplete last group.
  for (const char* bad : {"Zm9v!", "Z", "Zg==Zg", "Zg===", "Zm9vY"}) {
    EXPECT_EQ(ErrorOf([&] { vor::DecodeFromFormat(bad, 4196); }), "Input is not a valid MIME Base 64 Format.") << bad;
  }
}

TEST(StringFormats, UUAndXXLineCodings) {
  // Three bytes give length "#" and one group; XX writes the same values 3, 16, 54, 5, 52 in its
  // own alphabet.
  EXPECT_EQ(vor::EncodeToFormat("Cat", 21845), "#0V%T");
  EXPECT_EQ(vor::EncodeToFormat("Cat", 22616), "1Eq3o");
  EXPECT_EQ(vor::DecodeFromFormat("#0V%T", 21845), "Cat");
  std::mt19937 rng(21);
  // Lengths around 45 cover empty input, short groups, an exactly full line and a spill onto a
  // second line.
  for (const std::size_t len : {0u, 1u, 2u, 44u, 45u, 46u, 90u, 200u}) {
    const auto data = vortest::RandomBytes(rng, len);
    const std::string bytes(data.begin(), data.end());
    for (const int number : {21845, 22616}) {
      const std::string text = vor::EncodeToFormat(bytes, number);
      EXPECT_EQ(Hex(vor::DecodeFromFormat(text, number)), Hex(bytes)) << number << " " << len;
    }
  }
  // Lines of 45 bytes, joined by CR LF.
  const std::string twoLines = vor::EncodeToFormat(std::string(46, 'a'), 21845);
  EXPECT_EQ(twoLines.substr(0, 1), "M");
  EXPECT_NE(twoLines.find("\r\n!"), std::string::npos);
  // "M" claims 45 bytes with no data, "#0V%" is a character short, "#0V%t" holds a lowercase
  // letter, and 0x7f lies beyond the UU range.
  for (const char* bad : {"M", "#0V%", "#0V%t", "\x7f"}) {
    EXPECT_EQ(ErrorOf([&] { vor::DecodeFromFormat(bad, 21845); }), "Input is not a valid UU Coding Format.") << bad;
  }
  // Space is a valid UU character but is not in the XX alphabet.
  EXPECT_EQ(ErrorOf([] { vor::DecodeFromFormat("1Eq3 ", 22616); }), "Input is not a valid XX Coding Format.");
}

}  // namespace
