// TGUID: a 16-byte GUID (a 32-bit, two 16-bit and eight 8-bit fields).
//
// Text form: "{" 8-4-4-4-12 hexadecimal digits "}", upper case when formatted; parsing accepts
// either case and exactly that shape (38 characters). Memory form: the first field as 32-bit
// little-endian, the next two as 16-bit little-endian, the last 8 bytes as they are.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "vor/core/byte_order.h"

namespace vor {

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};

  constexpr bool operator==(const TGUID& o) const {
    if (D1 != o.D1 || D2 != o.D2 || D3 != o.D3) return false;
    for (int i = 0; i < 8; ++i) {
      if (D4[i] != o.D4[i]) return false;
    }
    return true;
  }
  constexpr bool IsEmpty() const { return *this == TGUID{}; }

  // Parses the 38-character text form; false (and `out` untouched) when it has another shape.
  static constexpr bool TryParse(std::string_view text, TGUID& out);
  // As TryParse, but raises EConvertError "'%s' is not a valid GUID value".
  static TGUID Parse(std::string_view text);
  // Compile-time parse of a literal; a malformed literal does not compile.
  static consteval TGUID FromLiteral(std::string_view text) {
    TGUID g;
    if (!TryParse(text, g)) throw "malformed GUID literal";
    return g;
  }

  std::string ToString() const;                  // upper case, with braces
  std::array<uint8_t, 16> ToBytes() const;       // memory form
  static TGUID FromBytes(const uint8_t* bytes);  // memory form
  // A new random GUID with the version-4 layout (version nibble 4, variant bits 10).
  static TGUID NewGuid();
};

namespace detail {
constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace detail

constexpr bool TGUID::TryParse(std::string_view t, TGUID& out) {
  if (t.size() != 38 || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-' || t[19] != '-' || t[24] != '-') {
    return false;
  }
  uint8_t bytes[16] = {};
  int n = 0;
  for (std::size_t i = 1; i < 37; ++i) {
    if (i == 9 || i == 14 || i == 19 || i == 24) continue;
    const int hi = detail::HexValue(t[i]);
    const int lo = detail::HexValue(t[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[n++] = static_cast<uint8_t>(hi * 16 + lo);
    ++i;
  }
  TGUID g;
  g.D1 = LoadBE32(bytes);
  g.D2 = LoadBE16(bytes + 4);
  g.D3 = LoadBE16(bytes + 6);
  for (int i = 0; i < 8; ++i) g.D4[i] = bytes[8 + i];
  out = g;
  return true;
}

}  // namespace vor
