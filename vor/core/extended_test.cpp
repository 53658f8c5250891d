#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "vor/core/types.h"

namespace vor {
namespace {

std::string Hex(const Extended& e) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (int i = 9; i >= 0; --i) {
    s += d[e.Bytes[i] >> 4];
    s += d[e.Bytes[i] & 15];
  }
  return s;
}

uint64_t Bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

TEST(Extended, KnownEncodings) {
  // Sign/exponent word first, then the 64-bit significand (written most significant byte first).
  struct Case {
    double value;
    const char* hex;
  };
  const Case cases[] = {
      {0.0, "00000000000000000000"},
      {-0.0, "80000000000000000000"},
      {1.0, "3FFF8000000000000000"},
      {-2.0, "C0008000000000000000"},
      {0.1, "3FFBCCCCCCCCCCCCD000"},
      {std::numeric_limits<double>::max(), "43FEFFFFFFFFFFFFF800"},
      {std::numeric_limits<double>::min(), "3C018000000000000000"},
      {std::numeric_limits<double>::denorm_min(), "3BCD8000000000000000"},
      {std::numeric_limits<double>::infinity(), "7FFF8000000000000000"},
      {-std::numeric_limits<double>::infinity(), "FFFF8000000000000000"},
      {std::numeric_limits<double>::quiet_NaN(), "7FFFC000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Extended e = Extended::FromDouble(c.value);
    EXPECT_EQ(Hex(e), c.hex);
    const double back = e.ToDouble();
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(back));
    } else {
      EXPECT_EQ(Bits(back), Bits(c.value));  // exact, sign of zero included
    }
  }
}

Extended Make(uint16_t signExp, uint64_t mant) {
  Extended e;
  for (int i = 0; i < 8; ++i) e.Bytes[i] = static_cast<uint8_t>(mant >> (8 * i));
  e.Bytes[8] = static_cast<uint8_t>(signExp);
  e.Bytes[9] = static_cast<uint8_t>(signExp >> 8);
  return e;
}

TEST(Extended, NarrowingRoundsToNearestEven) {
  const double one = 1.0;
  const double next = std::nextafter(1.0, 2.0);
  // Exactly half an ulp above 1.0: ties to even (1.0); a hair more rounds up.
  EXPECT_EQ(Make(0x3FFF, 0x8000000000000400ull).ToDouble(), one);
  EXPECT_EQ(Make(0x3FFF, 0x8000000000000401ull).ToDouble(), next);
  // Half an ulp above an odd significand rounds up to even.
  EXPECT_EQ(Make(0x3FFF, 0x8000000000000C00ull).ToDouble(), std::nextafter(next, 2.0));
  // Rounding up from all ones carries into the exponent.
  EXPECT_EQ(Make(0x3FFF, 0xFFFFFFFFFFFFFFFFull).ToDouble(), 2.0);
  // Beyond the double range: infinity; far below: zero; the largest extended too.
  EXPECT_TRUE(std::isinf(Make(0x7FFE, 0x8000000000000000ull).ToDouble()));
  EXPECT_EQ(Make(0x0001, 0x8000000000000000ull).ToDouble(), 0.0);
  EXPECT_EQ(Bits(Make(0x8001, 0x8000000000000000ull).ToDouble()), Bits(-0.0));
  // Extended denormals are far below the double range.
  EXPECT_EQ(Make(0x0000, 0x0000000000000001ull).ToDouble(), 0.0);
  // Results in the double subnormal range round once, at the subnormal position.
  const double tiny = std::numeric_limits<double>::denorm_min();
  EXPECT_EQ(Make(0x3BCC, 0x8000000000000000ull).ToDouble(), 0.0);       // exactly half: even (0)
  EXPECT_EQ(Make(0x3BCC, 0x8000000000000001ull).ToDouble(), tiny);      // just above half
  EXPECT_EQ(Make(0x3BCD, 0xC000000000000000ull).ToDouble(), 2 * tiny);  // 1.5 ulp: even (2)
  // NaN payloads survive a round trip through extended.
  const double payload = [] {
    uint64_t b = 0x7FF8000000012345ull;
    double d;
    std::memcpy(&d, &b, 8);
    return d;
  }();
  EXPECT_EQ(Bits(Extended::FromDouble(payload).ToDouble()), Bits(payload));
}

#if defined(__x86_64__) || defined(__i386__)
static_assert(LDBL_MANT_DIG == 64, "x86 long double is the x87 format");

Extended FromLongDouble(long double v) {
  Extended e;
  std::memcpy(e.Bytes, &v, 10);
  return e;
}

TEST(Extended, AgreesWithTheX87UnitOnRandomValues) {
  std::mt19937_64 gen(12345);
  for (int i = 0; i < 200000; ++i) {
    uint64_t b = gen();
    double d;
    std::memcpy(&d, &b, 8);
    if (std::isnan(d)) continue;
    // Widening: the hardware's conversion is exact.
    const Extended ours = Extended::FromDouble(d);
    ASSERT_EQ(Hex(ours), Hex(FromLongDouble(static_cast<long double>(d)))) << d;
    // Narrowing random extended values (every exponent, including subnormal results).
    Extended r;
    const uint64_t mant = gen() | (uint64_t{1} << 63);
    const uint16_t se = static_cast<uint16_t>(gen() & 0xFFFF);
    r = Make(se, mant);
    if ((se & 0x7FFF) == 0x7FFF) continue;
    long double ld;
    std::memset(&ld, 0, sizeof ld);
    std::memcpy(&ld, r.Bytes, 10);
    ASSERT_EQ(Bits(r.ToDouble()), Bits(static_cast<double>(ld))) << Hex(r);
  }
}
#endif

TEST(Currency, TryParseReadsTheLiteralExactly) {
  struct Case {
    const char* text;
    bool ok;
    int64_t scaled;
  };
  const Case cases[] = {
      {"1.5", true, 15000},
      {"-0.0001", true, -1},
      {".5", true, 5000},
      {"+12.", true, 120000},
      {"922337203685477.5807", true, INT64_MAX},
      {"-922337203685477.5808", true, INT64_MIN},
      {"922337203685477.5808", false, 0},
      {"1.23456", false, 0},
      {"1e3", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {" 1", false, 0},
  };
  for (const Case& c : cases) {
    Currency v = Currency::FromScaled(42);
    EXPECT_EQ(Currency::TryParse(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v.Scaled, c.scaled) << c.text;
    }
  }
}

}  // namespace
}  // namespace vor
