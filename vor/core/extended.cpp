// Conversion between IEEE binary64 and the x87 80-bit extended format, done in integer arithmetic
// so the result is the same on every host, whatever its long double is.
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "vor/core/types.h"
#include "vor/text/strings.h"

namespace vor {
namespace {

constexpr int kExtBias = 16383;
constexpr int kDblBias = 1023;

void Store(Extended& e, uint64_t mantissa, uint16_t signExp) {
  for (int i = 0; i < 8; ++i) e.Bytes[i] = static_cast<uint8_t>(mantissa >> (8 * i));
  e.Bytes[8] = static_cast<uint8_t>(signExp);
  e.Bytes[9] = static_cast<uint8_t>(signExp >> 8);
}

int HighestBit(uint64_t v) {
  return 63 - __builtin_clzll(v);
}

}  // namespace

Extended Extended::FromDouble(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  const uint16_t sign = static_cast<uint16_t>((bits >> 63) << 15);
  const int exp = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t frac = bits & ((uint64_t{1} << 52) - 1);
  Extended e;
  if (exp == 0x7FF) {
    // Infinity keeps only the integer bit; a NaN keeps its payload and quiet bit.
    Store(e, (uint64_t{1} << 63) | (frac << 11), static_cast<uint16_t>(sign | 0x7FFF));
  } else if (exp == 0) {
    if (frac == 0) {
      Store(e, 0, sign);
    } else {
      // A binary64 subnormal is a normal extended number.
      const int p = HighestBit(frac);
      const int unbiased = p - 1074;
      Store(e, frac << (63 - p), static_cast<uint16_t>(sign | (unbiased + kExtBias)));
    }
  } else {
    Store(e, (uint64_t{1} << 63) | (frac << 11), static_cast<uint16_t>(sign | (exp - kDblBias + kExtBias)));
  }
  return e;
}

double Extended::ToDouble() const {
  uint64_t mant = 0;
  for (int i = 7; i >= 0; --i) mant = (mant << 8) | Bytes[i];
  const uint16_t signExp = static_cast<uint16_t>(Bytes[8] | (Bytes[9] << 8));
  const uint64_t sign = static_cast<uint64_t>(signExp >> 15) << 63;
  const int exp = signExp & 0x7FFF;
  uint64_t out;
  if (exp == 0x7FFF) {
    const uint64_t fraction = mant & ~(uint64_t{1} << 63);
    if (fraction == 0) {
      out = sign | (uint64_t{0x7FF} << 52);
    } else {
      uint64_t payload = (fraction >> 11) & ((uint64_t{1} << 52) - 1);
      payload |= uint64_t{1} << 51;  // x87 NaNs read as quiet NaNs
      out = sign | (uint64_t{0x7FF} << 52) | payload;
    }
  } else if (mant == 0) {
    out = sign;
  } else {
    // Normalise (covers denormals and unnormals): value = mant * 2^(e - 63).
    int e = (exp == 0 ? 1 : exp) - kExtBias;
    const int shiftUp = 63 - HighestBit(mant);
    mant <<= shiftUp;
    e -= shiftUp;
    // Keep 53 bits for a normal result, fewer for a subnormal one; round to nearest even once.
    int drop = 11;
    if (e < -1022) drop += -1022 - e;
    if (drop >= 64) {
      // At most half the smallest subnormal: exactly half rounds to even (zero); more than half
      // can only happen with drop == 64 and rounds up to the smallest subnormal.
      out = sign | ((drop == 64 && mant > (uint64_t{1} << 63)) ? 1 : 0);
    } else {
      uint64_t kept = mant >> drop;
      const uint64_t rest = mant & ((uint64_t{1} << drop) - 1);
      const uint64_t half = uint64_t{1} << (drop - 1);
      if (rest > half || (rest == half && (kept & 1))) ++kept;
      if (e >= -1022) {
        if (kept == (uint64_t{1} << 53)) {  // rounding carried into a new bit
          kept >>= 1;
          ++e;
        }
        if (e > 1023) {
          out = sign | (uint64_t{0x7FF} << 52);
        } else {
          out = sign | (static_cast<uint64_t>(e + kDblBias) << 52) | (kept & ((uint64_t{1} << 52) - 1));
        }
      } else {
        // Subnormal result; a carry into bit 52 yields the smallest normal, which this encodes.
        out = sign | kept;
      }
    }
  }
  double d;
  std::memcpy(&d, &out, 8);
  return d;
}

bool Extended::operator==(const Extended& o) const {
  return std::memcmp(Bytes, o.Bytes, 10) == 0;
}

bool Currency::TryParse(std::string_view text, Currency& out) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if ((whole.empty() && fraction.empty()) || fraction.size() > 4) return false;
  uint64_t units = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return false;
    units = units * 10 + static_cast<uint64_t>(c - '0');
    if (units > 922337203685477) return false;
  }
  uint64_t scaled = units * 10000;
  uint64_t step = 1000;
  for (char c : fraction) {
    if (c < '0' || c > '9') return false;
    scaled += static_cast<uint64_t>(c - '0') * step;
    step /= 10;
  }
  const uint64_t limit = uint64_t{std::numeric_limits<int64_t>::max()} + (negative ? 1 : 0);
  if (scaled > limit) return false;
  out = Currency::FromScaled(negative ? static_cast<int64_t>(0 - scaled) : static_cast<int64_t>(scaled));
  return true;
}

// Where long double is the x87 format (both targets of this library), its first ten bytes are an
// Extended and the C library's conversions are exact; elsewhere the text goes through a double.
constexpr bool kLongDoubleIsExtended =
    std::numeric_limits<long double>::digits == 64 && std::numeric_limits<long double>::max_exponent == 16384;

std::string Extended::ToText() const {
  if constexpr (!kLongDoubleIsExtended) {
    return FloatToText(ToDouble());
  } else {
    long double v = 0;
    std::memcpy(&v, Bytes, 10);
    if (v != v) return "NAN";
    if (v == std::numeric_limits<long double>::infinity()) return "INF";
    if (v == -std::numeric_limits<long double>::infinity()) return "-INF";
    char buf[64];
    char* end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    return WithTextExponent(std::string(buf, end));
  }
}

bool Extended::TryParse(std::string_view text, Extended& out) {
  std::string_view t = TrimView(text);
  const bool negative = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
  if (SameText(t, "INF") || SameText(t, "NAN")) {
    const double d = SameText(t, "NAN") ? std::numeric_limits<double>::quiet_NaN()
                                        : (negative ? -1 : 1) * std::numeric_limits<double>::infinity();
    out = FromDouble(d);
    return true;
  }
  // Only the plain decimal form: digits, one point, an exponent.
  bool digits = false, point = false, exponent = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point && !exponent) {
      point = true;
    } else if ((c == 'E' || c == 'e') && digits && !exponent) {
      exponent = true;
      digits = false;
      if (i + 1 < t.size() && (t[i + 1] == '+' || t[i + 1] == '-')) ++i;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  if constexpr (!kLongDoubleIsExtended) {
    double d;
    if (!TryStrToFloat(text, d)) return false;
    out = FromDouble(d);
    return true;
  } else {
    // strtold reads the point of the C library's current locale, which the host may have changed.
    std::string local(t);
    const char* localPoint = std::localeconv()->decimal_point;
    if (localPoint && localPoint[0] && localPoint[0] != '.') {
      const std::size_t at = local.find('.');
      if (at != std::string::npos) local.replace(at, 1, localPoint);
    }
    long double v = std::strtold(local.c_str(), nullptr);
    if (negative) v = -v;
    std::memcpy(out.Bytes, &v, 10);
    return true;
  }
}

}  // namespace vor
