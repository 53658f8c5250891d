// Random bytes from the operating system (platform layer), for GUIDs and keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vor::platform {

// Fills `size` bytes with unpredictable bytes; never fails (falls back to a seeded generator).
void RandomBytes(void* data, std::size_t size);

// A new random GUID in memory form (vor/core/guid.h) with the version-4 layout: version nibble 4,
// variant bits 10. On Windows it comes from CoCreateGuid.
std::array<uint8_t, 16> NewGuidBytes();

}  // namespace vor::platform
