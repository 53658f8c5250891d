/*
 * Unit tests fixing the observable contract of Variant, the date helpers and Decimal: the code and
 * text each constructor yields, array bounds and deep copies, symmetric equality across codes,
 * conversion errors and their exact messages, date encoding and ISO text, and the lenient and
 * strict decimal parsers with their limits.
 */
#include <gtest/gtest.h>

#include "vor/core/datetime.h"
#include "vor/core/exceptions.h"
#include "vor/core/variant.h"

namespace vor {
namespace {

// Each row pairs a value with the code it must report and its ToString text; Currency carries four
// decimals (-12500 gives -1.25), and dates count days from 1899-12-30, so 2.5 is noon two days
// later and a whole 2.0 prints no time.
TEST(Variant, TypeCodesOfEachConstructor) {
  struct Case {
    Variant v;
    TVarType code;
    const char* text;
  };
  const Case cases[] = {
      {Variant(), varEmpty, ""},
      {Variant::Null(), varNull, ""},
      {Variant(int16_t{-2}), varSmallint, "-2"},
      {Variant(int32_t{70000}), varInteger, "70000"},
      {Variant(1.5f), varSingle, "1.5"},
      {Variant(0.1), varDouble, "0.1"},
      {Variant(Currency::FromScaled(-12500)), varCurrency, "-1.25"},
      {Variant(TDateTime(2.5)), varDate, "1900-01-01 12:00:00"},
      {Variant(TDateTime(2.0)), varDate, "1900-01-01"},
      {Variant(u"wide"), varOleStr, "wide"},
      {Variant::Error(DISP_E_PARAMNOTFOUND_CODE), varError, "-2147352572"},
      {Variant(true), varBoolean, "True"},
      {Variant(int8_t{-1}), varShortInt, "-1"},
      {Variant(uint8_t{255}), varByte, "255"},
      {Variant(uint16_t{65535}), varWord, "65535"},
      {Variant(uint32_t{4000000000u}), varLongWord, "4000000000"},
      {Variant(int64_t{1} << 40), varInt64, "1099511627776"},
      {Variant("ansi"), varString, "ansi"},
      {Variant::UString(u"u"), varUString, "u"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Variant::TypeName(c.code));
    EXPECT_EQ(c.v.VarType(), c.code);
    EXPECT_EQ(c.v.ToString(), c.text);
  }
  // The scode comes back as the same signed 32-bit value that ToString printed in decimal.
  EXPECT_EQ(Variant::Error(DISP_E_PARAMNOTFOUND_CODE).AsError(), static_cast<int32_t>(0x80020004u));
}

// Bounds -2 to 1 hold four elements; indices 2 and -3 fall outside and must raise rather than grow
// the array.
TEST(Variant, ArraysWithBounds) {
  Variant a = Variant::CreateArray(-2, 1, varInteger);
  EXPECT_EQ(a.VarType(), varArray | varInteger);
  EXPECT_EQ(a.ArrayDimCount(), 1);
  EXPECT_EQ(a.ArrayLowBound(), -2);
  EXPECT_EQ(a.ArrayHighBound(), 1);
  EXPECT_EQ(a.GetElement(-2).VarType(), varInteger);
  a.PutElement(1, Variant(int32_t{9}));
  EXPECT_EQ(a.GetElement(1).AsInteger(), 9);
  EXPECT_THROW(a.GetElement(2), EVariantError);
  EXPECT_THROW(a.PutElement(-3, Variant()), EVariantError);

  Variant copy = a;  // deep: changing the copy leaves the original
  copy.PutElement(1, Variant(int32_t{1}));
  EXPECT_EQ(a.GetElement(1).AsInteger(), 9);

  // Bounds {0,1} and {1,3} give 2 × 3 = 6 elements, reachable through Elements but not through the
  // one-dimensional GetElement.
  Variant grid = Variant::CreateArray({{0, 1}, {1, 3}}, varVariant);
  EXPECT_EQ(grid.ArrayDimCount(), 2);
  EXPECT_EQ(grid.ArrayLowBound(2), 1);
  EXPECT_EQ(grid.Elements().size(), 6u);
  EXPECT_THROW(grid.GetElement(0), EVariantError);  // element access is one-dimensional

  const uint8_t raw[] = {1, 2, 250};
  Variant bytes = Variant::FromBytes(raw, 3);
  EXPECT_EQ(bytes.VarType(), varArray | varByte);
  EXPECT_EQ(bytes.ArrayHighBound(), 2);
  EXPECT_EQ(bytes.ToBytes(), (std::vector<uint8_t>{1, 2, 250}));
  // An empty byte array keeps a high bound one below its low bound, 0 - 1 = -1.
  EXPECT_EQ(Variant::FromBytes(nullptr, 0).ArrayHighBound(), -1);
  EXPECT_THROW(Variant(1).ArrayDimCount(), EVariantError);
}

TEST(Variant, Equality) {
  struct Case {
    Variant a, b;
    bool equal;
  };
  // Empty equals only empty, not null and not zero, while true equals 1 and a numeric string
  // equals its number.
  const Case cases[] = {
      {Variant(int32_t{1}), Variant(1.0), true},
      {Variant(int16_t{5}), Variant(int64_t{5}), true},
      {Variant(uint32_t{4000000000u}), Variant(int64_t{4000000000}), true},
      {Variant(Currency::FromScaled(15000)), Variant(1.5), true},
      {Variant("12"), Variant(int32_t{12}), true},
      {Variant("abc"), Variant(int32_t{12}), false},
      {Variant("abc"), Variant(u"abc"), true},
      {Variant("abc"), Variant("ABC"), false},
      {Variant(), Variant(), true},
      {Variant(), Variant::Null(), false},
      {Variant::Null(), Variant::Null(), true},
      {Variant(true), Variant(int32_t{1}), true},
      {Variant(), Variant(int32_t{0}), false},
      {Variant::Error(3), Variant::Error(3), true},
      {Variant::CreateArray(0, 1, varInteger), Variant::CreateArray(0, 1, varInteger), true},
      {Variant::CreateArray(0, 1, varInteger), Variant::CreateArray(1, 2, varInteger), false},
  };
  // Each pair is checked in both orders, so Equals must be symmetric even when the codes differ.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal);
    EXPECT_EQ(cases[i].b == cases[i].a, cases[i].equal);
  }
}

// Text converts leniently (surrounding blanks, a comma separator), 2.5 becomes 3 from double and
// currency alike, and 2^40 must raise instead of truncating to 32 bits.
TEST(Variant, Conversions) {
  EXPECT_EQ(Variant("  42 ").AsInteger(), 42);
  EXPECT_DOUBLE_EQ(Variant("2,5").AsDouble(), 2.5);
  EXPECT_EQ(Variant(2.5).AsInt64(), 3);
  EXPECT_EQ(Variant(Currency::FromScaled(25000)).AsInt64(), 3);  // 2.5 rounds away from zero
  EXPECT_TRUE(Variant("true").AsBoolean());
  EXPECT_THROW(Variant("x").AsInteger(), EVariantError);
  EXPECT_THROW(Variant(int64_t{1} << 40).AsInteger(), EVariantError);
  try {
    Variant::Null().AsInt64();
    FAIL();
  } catch (const EVariantError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (Null) into type (Int64)");
  }
  EXPECT_EQ(Variant(int32_t{7}).ToWideString(), u"7");
}

// Serial 0 is 1899-12-30 and 2000-01-01 is 36526 days later; the 2024 leap day must survive
// encoding, decoding and the ISO round trip to the millisecond.
TEST(DateTime, EncodeDecodeAndText) {
  EXPECT_EQ(EncodeDate(1899, 12, 30).Value, 0.0);
  EXPECT_EQ(EncodeDate(2000, 1, 1).Value, 36526.0);
  const TDateTime t = EncodeDateTime({2024, 2, 29, 23, 59, 58, 500});
  const TDateParts p = DecodeDateTime(t);
  EXPECT_EQ(p.Year, 2024);
  EXPECT_EQ(p.Month, 2);
  EXPECT_EQ(p.Day, 29);
  EXPECT_EQ(p.Second, 58);
  EXPECT_EQ(p.Millisecond, 500);
  const TDateParts before = DecodeDateTime(TDateTime(-1.25));  // sign applies to the day only
  // -1.25 is day -1 (1899-12-29) plus a quarter day, 06:00, not 1.25 days before the epoch.
  EXPECT_EQ(before.Day, 29);
  EXPECT_EQ(before.Hour, 6);
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_EQ(DateTimeToIso8601(t), "2024-02-29T23:59:58.500");
  TDateTime back;
  ASSERT_TRUE(TryIso8601ToDateTime("2024-02-29T23:59:58.500", back));
  EXPECT_NEAR(back.Value, t.Value, 1e-9);
  EXPECT_FALSE(TryIso8601ToDateTime("2024-13-01", back));
  EXPECT_FALSE(TryIso8601ToDateTime("2024-01-01T25:00:00", back));
  // Values far outside the calendar, either way, fall back to the epoch date.
  EXPECT_EQ(DateTimeToText(TDateTime(1e300)), "1899-12-30");  // no overflow
  EXPECT_EQ(DateTimeToText(TDateTime(-1e12)), "1899-12-30");
}

// Each text goes to the 16-byte form and back; the scale keeps trailing zeros (-12.50), and the
// lenient reader keeps only digits and the first '.'.
TEST(Decimal, TextAndWireFormConvertBothWays) {
  struct Case {
    const char* text;
    const char* back;  // the text the wire form gives back
  };
  const Case cases[] = {
      {"0", "0"},
      {"-12.50", "-12.50"},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},  // the largest scale
      {"79228162514264337593543950335", "79228162514264337593543950335"},    // 2^96 - 1
      {"1,234.5 EUR", "1234.5"},  // leniently read: other characters are skipped
  };
  for (const Case& c : cases) {
    uint8_t bytes[16];
    Decimal::TextToBytes(c.text, bytes);
    EXPECT_EQ(Decimal::BytesToText(bytes), c.back) << c.text;
  }
  uint8_t bytes[16];
  // One past 2^96 - 1 and a 29th decimal both exceed the wire form.
  EXPECT_THROW(Decimal::TextToBytes("79228162514264337593543950336", bytes), EConvertError);  // 2^96
  EXPECT_THROW(Decimal::TextToBytes("0.00000000000000000000000000001", bytes), EConvertError);
  EXPECT_THROW(Decimal::TextToBytes("", bytes), EConvertError);
  // A hostile scale byte (beyond 28) still gives a number, padded with zeros.
  uint8_t wide[16] = {5};
  // Byte 14 holds flag bits 16-23, the scale; 30 there with magnitude 5 prints 30 decimals instead
  // of being refused.
  wide[14] = 30;
  EXPECT_EQ(Decimal::BytesToText(wide), "0.000000000000000000000000000005");
}

// The strict check only drops a leading '+', keeps '.5', '7.' and '-0' as written, and refuses
// blanks, exponents, a second point, 2^96 and 29 decimals.
TEST(Decimal, NormalizeTextAcceptsOnlyPlainDecimals) {
  const std::pair<const char*, const char*> good[] = {
      {"+1.5", "1.5"}, {"-0", "-0"}, {".5", ".5"}, {"7.", "7."}, {"79228162514264337593543950335", nullptr}};
  for (const auto& [text, normalized] : good) {
    std::string out;
    EXPECT_TRUE(Decimal::NormalizeText(text, out)) << text;
    EXPECT_EQ(out, normalized ? normalized : text);
  }
  for (const char* text :
       {"", "-", ".", "1e5", "1.2.3", " 1", "79228162514264337593543950336", "1.00000000000000000000000000000"}) {
    std::string out;
    EXPECT_FALSE(Decimal::NormalizeText(text, out)) << text;
  }
}

}  // namespace
}  // namespace vor
