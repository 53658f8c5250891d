/*
 * Answers the local zone's current offset from UTC in minutes, as localtime_r's tm_gmtoff seconds
 * over 60.
 */
#include <time.h>

#include "vor/platform/clock.h"

namespace vor::platform {

int LocalUtcOffsetMinutes() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return static_cast<int>(local.tm_gmtoff / 60);
}

}  // namespace vor::platform
