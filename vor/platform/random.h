// Random bytes from the operating system (platform layer), for GUIDs and keys.
#pragma once

#include <cstddef>

namespace vor::platform {

// Fills `size` bytes with unpredictable bytes; never fails (falls back to a seeded generator).
void RandomBytes(void* data, std::size_t size);

}  // namespace vor::platform
