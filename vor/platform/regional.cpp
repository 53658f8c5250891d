#include "vor/platform/regional.h"

#include "vor/text/format.h"

namespace vor::platform {

std::string FixedDateText(const LocalTime& t) {
  return Format("%04d-%02d-%02d", t.Year, t.Month, t.Day);
}

std::string FixedTimeText(const LocalTime& t) {
  return Format("%02d:%02d:%02d", t.Hour, t.Minute, t.Second);
}

}  // namespace vor::platform
