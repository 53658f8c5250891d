/*
 * Keeps a process-wide decimal separator override in an atomic char, '\0' meaning none, and
 * formats dates and times in fixed zero-padded numeric form.
 */
#include "vor/platform/regional.h"

#include <atomic>

#include "vor/platform/backend.h"
#include "vor/text/format.h"

namespace vor::platform {

namespace {
std::atomic<char> replacement{'\0'};
}  // namespace

char DecimalSeparator() {
  const char r = replacement.load();
  // While no replacement is set, every call asks the backend afresh.
  return r != '\0' ? r : backend::SystemDecimalSeparator();
}

char SetDecimalSeparator(char separator) {
  return replacement.exchange(separator);
}

std::string FixedDateText(const LocalTime& t) {
  return Format("%04d-%02d-%02d", t.Year, t.Month, t.Day);
}

std::string FixedTimeText(const LocalTime& t) {
  return Format("%02d:%02d:%02d", t.Hour, t.Minute, t.Second);
}

}  // namespace vor::platform
