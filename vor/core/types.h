// The named value types of the system.
//
// The serializer tells several types apart by identity although they share a representation, so
// each is a distinct C++ type here:
// - TDateTime: a double counting days since 30 December 1899, the fraction being the time of day;
// - String / AnsiString: 8-bit text in the system code page (UTF-8 on Linux, the ANSI code page on
//   Windows), plain std::string;
// - UTF8String: 8-bit text known to be UTF-8;
// - Guid: a GUID held in its text form "{8-4-4-4-12}";
// - WideString: UTF-16 text;
// - Currency: a fixed-point number with four decimals, stored as a 64-bit count of 1/10000;
// - Comp: a 64-bit integer carried as a float kind;
// - Extended: the 10-byte x87 extended-precision float (see vor/core/extended.h);
// - Variant and Decimal (a variant holding a decimal): vor/core/variant.h.
//
// All of them are regular value types (copyable, default-constructible to zero / empty).
#pragma once

#include <cmath>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace vor {

using String = std::string;
using AnsiString = std::string;
using WideString = std::u16string;

class Variant;
class Decimal;

struct TDateTime {
  double Value = 0.0;

  constexpr TDateTime() = default;
  constexpr TDateTime(double v) : Value(v) {}  // NOLINT: a date-time is a double by definition
  constexpr operator double() const { return Value; }
};

// 8-bit text in UTF-8.
class UTF8String : public std::string {
 public:
  using std::string::string;
  UTF8String() = default;
  UTF8String(const std::string& s) : std::string(s) {}        // NOLINT: the same bytes
  UTF8String(std::string&& s) : std::string(std::move(s)) {}  // NOLINT
  UTF8String(std::string_view s) : std::string(s) {}          // NOLINT
};

// A GUID in its text form, as a string-typed value.
class Guid : public std::string {
 public:
  using std::string::string;
  Guid() = default;
  Guid(const std::string& s) : std::string(s) {}        // NOLINT
  Guid(std::string&& s) : std::string(std::move(s)) {}  // NOLINT
  Guid(std::string_view s) : std::string(s) {}          // NOLINT
};

// Fixed point, four decimals: Scaled = value * 10000.
struct Currency {
  int64_t Scaled = 0;

  constexpr Currency() = default;
  static constexpr Currency FromScaled(int64_t scaled) {
    Currency c;
    c.Scaled = scaled;
    return c;
  }
  // Rounds to the nearest 1/10000, halves away from zero.
  static Currency FromDouble(double v) { return FromScaled(static_cast<int64_t>(std::llround(v * 10000.0))); }
  constexpr double ToDouble() const { return static_cast<double>(Scaled) / 10000.0; }
  // Reads [+|-]digits[.digits] with at most four decimals exactly (no exponent, no blanks); false
  // when the text is not one or the value is out of range.
  static bool TryParse(std::string_view text, Currency& out);
  constexpr auto operator<=>(const Currency&) const = default;
};

// A 64-bit integer that travels as a float kind.
struct Comp {
  int64_t Value = 0;

  constexpr Comp() = default;
  constexpr explicit Comp(int64_t v) : Value(v) {}
  constexpr auto operator<=>(const Comp&) const = default;
};

// x87 80-bit extended precision, in its 10-byte memory form (little-endian: 64-bit significand with
// explicit integer bit, then sign and 15-bit exponent).
struct Extended {
  uint8_t Bytes[10] = {};

  constexpr Extended() = default;
  // Exact for every double (normals, subnormals, zeros, infinities; NaN payloads kept).
  static Extended FromDouble(double v);
  // Rounds to nearest, ties to even; too large gives infinity, too small zero; NaN stays NaN.
  double ToDouble() const;
  // The shortest decimal text that reads back to the same value ("0.1", "1.5E300", "-INF",
  // "NAN"; a NaN's payload is not kept). Where the compiler's long double is not this format the
  // text is that of ToDouble().
  std::string ToText() const;
  // Reads a decimal text ([+|-]digits[.digits][E[+|-]digits], or INF, -INF, NAN) rounded to
  // nearest; false when it is not one.
  static bool TryParse(std::string_view text, Extended& out);
  bool operator==(const Extended& o) const;
};

}  // namespace vor
