/*
 * Answers the local UTC offset in minutes, including whichever daylight or standard bias Windows
 * reports as current.
 */
#include <windows.h>

#include "vor/platform/clock.h"

namespace vor::platform {

int LocalUtcOffsetMinutes() {
  TIME_ZONE_INFORMATION tz;
  const DWORD kind = GetTimeZoneInformation(&tz);
  LONG bias = tz.Bias;
  if (kind == TIME_ZONE_ID_DAYLIGHT)
    bias += tz.DaylightBias;
  else if (kind == TIME_ZONE_ID_STANDARD)
    bias += tz.StandardBias;
  // Bias is UTC minus local time, so it is negated: a bias of 300 yields -300.
  return static_cast<int>(-bias);
}

}  // namespace vor::platform
