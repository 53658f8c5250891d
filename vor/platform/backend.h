// What each platform backend supplies to the portable parts of the platform layer. Internal: not
// for use outside vor/platform.
#pragma once

#include <cstddef>

#include "vor/platform/clock.h"

namespace vor::platform::backend {

// The system's local date and time (what Now() answers unless a test replaced the source).
LocalTime SystemNow();

// Fills `size` bytes from the system's generator; answers how many it filled (fewer on failure).
std::size_t SystemRandomBytes(unsigned char* out, std::size_t size);

// The user's decimal separator (what DecimalSeparator() answers unless a test replaced it).
char SystemDecimalSeparator();

}  // namespace vor::platform::backend
