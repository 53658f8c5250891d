// Random bytes from the system's generator (RtlGenRandom); GUIDs from CoCreateGuid.
#include "vor/platform/backend.h"
#include "vor/platform/random.h"

#include <windows.h>

#include <ntsecapi.h>
#include <objbase.h>

#include <cstring>

namespace vor::platform {

std::size_t backend::SystemRandomBytes(unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ULONG chunk = static_cast<ULONG>(size - done < 0x10000 ? size - done : 0x10000);
    if (!RtlGenRandom(out + done, chunk)) break;
    done += chunk;
  }
  return done;
}

std::array<uint8_t, 16> NewGuidBytes() {
  std::array<uint8_t, 16> b;
  GUID g;
  static_assert(sizeof g == 16);
  if (SUCCEEDED(::CoCreateGuid(&g))) {
    std::memcpy(b.data(), &g, b.size());  // x86 is little-endian: the struct is the memory form
    return b;
  }
  RandomBytes(b.data(), b.size());
  b[7] = static_cast<uint8_t>((b[7] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  return b;
}

}  // namespace vor::platform
