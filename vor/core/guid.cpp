/*
 * Implements TGUID's runtime conversions: Parse wraps the constexpr TryParse and raises on
 * failure, ToString formats upper case, ToBytes and FromBytes are inverse little-endian
 * memory-form conversions, and NewGuid reads platform-supplied bytes through FromBytes.
 */
#include "vor/core/guid.h"

#include <cstdio>

#include "vor/core/byte_order.h"
#include "vor/core/exceptions.h"
#include "vor/platform/random.h"

namespace vor {

TGUID TGUID::Parse(std::string_view text) {
  TGUID g;
  if (!TryParse(text, g)) throw EConvertError::CreateFmt("'%s' is not a valid GUID value", text);
  return g;
}

std::string TGUID::ToString() const {
  // Every field has fixed width, so the text is exactly 38 characters plus the terminator.
  char buf[39];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(D1),
                static_cast<unsigned>(D2), static_cast<unsigned>(D3), D4[0], D4[1], D4[2], D4[3], D4[4], D4[5], D4[6],
                D4[7]);
  return std::string(buf, 38);
}

std::array<uint8_t, 16> TGUID::ToBytes() const {
  std::array<uint8_t, 16> b{};
  // D1 and the 16-bit fields go low byte first, D4 as is; D1 0x092FB8BE gives BE B8 2F 09.
  for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(i)] = static_cast<uint8_t>(D1 >> (8 * i));
  b[4] = static_cast<uint8_t>(D2);
  b[5] = static_cast<uint8_t>(D2 >> 8);
  b[6] = static_cast<uint8_t>(D3);
  b[7] = static_cast<uint8_t>(D3 >> 8);
  for (int i = 0; i < 8; ++i) b[static_cast<std::size_t>(8 + i)] = D4[i];
  return b;
}

TGUID TGUID::FromBytes(const uint8_t* b) {
  TGUID g;
  g.D1 = LoadLE32(b);
  g.D2 = LoadLE16(b + 4);
  g.D3 = LoadLE16(b + 6);
  for (int i = 0; i < 8; ++i) g.D4[i] = b[8 + i];
  return g;
}

TGUID TGUID::NewGuid() {
  return FromBytes(platform::NewGuidBytes().data());
}

}  // namespace vor
