// Regional formats (platform layer): a local date and time as text in the system's short date and
// long time formats, and the decimal separator of numbers.
//
// On Windows these are the user's regional settings. Linux has no such system-wide setting, so a
// fixed form stands in: the date as "yyyy-mm-dd" and the time as "hh:nn:ss" (24-hour clock, every
// field zero-padded). Neither function fails: should the system refuse a value, the fixed form is
// used.
#pragma once

#include <string>

#include "vor/platform/clock.h"

namespace vor::platform {

std::string ShortDateText(const LocalTime& t);
std::string LongTimeText(const LocalTime& t);

// The character that separates the integer part of a number from its fraction in the user's
// format: the user's setting on Windows, '.' on Linux (no system-wide setting). Tests may replace
// it with SetDecimalSeparator.
char DecimalSeparator();
// Installs a separator in place of the system's ('\0' restores the system's); returns the
// previous replacement ('\0' when there was none).
char SetDecimalSeparator(char separator);

// The fixed forms above, on every system.
std::string FixedDateText(const LocalTime& t);
std::string FixedTimeText(const LocalTime& t);

}  // namespace vor::platform
