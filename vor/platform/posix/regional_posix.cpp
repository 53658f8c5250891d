// Linux has no system-wide regional date and time formats: the fixed forms stand in.
#include "vor/platform/backend.h"
#include "vor/platform/regional.h"

namespace vor::platform {

char backend::SystemDecimalSeparator() {
  return '.';
}

std::string ShortDateText(const LocalTime& t) {
  return FixedDateText(t);
}
std::string LongTimeText(const LocalTime& t) {
  return FixedTimeText(t);
}

}  // namespace vor::platform
