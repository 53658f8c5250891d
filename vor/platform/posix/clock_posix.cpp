/*
 * Gives the Linux tick count, sleep and local wall-clock time, using clock_gettime, nanosleep and
 * localtime_r.
 */
#include <time.h>

#include "vor/platform/backend.h"
#include "vor/platform/clock.h"

namespace vor::platform {

uint32_t GetTickCount() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The cast keeps only the low 32 bits, so the count wraps about every 49.7 days; differences
  // taken by unsigned subtraction stay right across the wrap.
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void Sleep(uint32_t ms) {
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  if (ms == 0) req.tv_nsec = 0;
  // When a signal interrupts nanosleep, it writes the time left into req, so the loop goes on with
  // only the remainder.
  while (nanosleep(&req, &req) != 0) {
  }
}

LocalTime backend::SystemNow() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm parts{};
  const time_t secs = ts.tv_sec;
  localtime_r(&secs, &parts);
  LocalTime t;
  t.Year = parts.tm_year + 1900;
  t.Month = parts.tm_mon + 1;
  t.Day = parts.tm_mday;
  t.Hour = parts.tm_hour;
  t.Minute = parts.tm_min;
  // tm_sec can be 60 during a leap second; it is capped at 59.
  t.Second = parts.tm_sec > 59 ? 59 : parts.tm_sec;
  t.Millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  return t;
}

}  // namespace vor::platform
