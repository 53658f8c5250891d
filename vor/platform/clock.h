// Time (platform layer): the millisecond tick count, sleeping and the local calendar time.
#pragma once

#include <cstdint>

namespace vor::platform {

// Milliseconds since an arbitrary start, wrapping at 2^32 like the system's tick count.
uint32_t GetTickCount();
// Suspends the calling thread for at least `ms` milliseconds (0 yields).
void Sleep(uint32_t ms);

struct LocalTime {
  int Year = 0, Month = 0, Day = 0;  // Month 1-12, Day 1-31
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};
// The current local date and time. Tests may replace the clock with SetLocalTimeSource.
LocalTime Now();
using LocalTimeSource = LocalTime (*)();
// Installs a replacement clock (nullptr restores the system clock); returns the previous one.
LocalTimeSource SetLocalTimeSource(LocalTimeSource source);

// Minutes that local time is ahead of UTC right now (west of Greenwich: negative), daylight
// saving included.
int LocalUtcOffsetMinutes();

}  // namespace vor::platform
