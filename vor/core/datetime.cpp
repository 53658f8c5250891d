/*
 * Converts between TDateTime values and calendar parts, and formats and parses text forms.
 * Encoding counts days from 0001-01-01 with DaysBefore and subtracts kDelta so that 1899-12-30 is
 * 0; decoding rounds to whole milliseconds and splits the day count into 400-, 100-, 4- and 1-year
 * cycles. The ISO 8601 parser only checks the shape of the text and leaves range checks to
 * EncodeDateTime.
 */
#include "vor/core/datetime.h"

#include <cmath>
#include <cstdio>

#include "vor/core/exceptions.h"
#include "vor/platform/clock.h"

namespace vor {
namespace {

// Day number of 1899-12-30 when 0001-01-01 is day 1.
constexpr int64_t kDelta = 693594;

// Counts the years before, their leap days, the days of earlier months and the day itself. For
// 1899-12-30: y=1898 gives 692770+474-18+4=693230, plus 334 and 30 is 693594, exactly kDelta.
int64_t DaysBefore(int year, int month, int day) {
  // Days before each month in a common year; index 0 is unused.
  static const int kCum[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int64_t y = year - 1;
  int64_t days = y * 365 + y / 4 - y / 100 + y / 400 + kCum[month] + day;
  if (month > 2 && IsLeapYear(year)) ++days;
  return days;
}

}  // namespace

bool IsLeapYear(int year) {
  return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  static const int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Indexes kDays without a check; EncodeDate validates the month before calling.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month];
}

TDateTime EncodeDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    throw EConvertError("Invalid argument to date encode");
  }
  // For 1900-01-01 this gives 693596-693594=2.
  return TDateTime(static_cast<double>(DaysBefore(year, month, day) - kDelta));
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
      millisecond > 999) {
    throw EConvertError("Invalid argument to time encode");
  }
  // 06:00 gives 21600000/86400000 = 0.25.
  return TDateTime((hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + millisecond) / 86400000.0);
}

TDateTime EncodeDateTime(const TDateParts& p) {
  const double date = EncodeDate(p.Year, p.Month, p.Day);
  const double time = EncodeTime(p.Hour, p.Minute, p.Second, p.Millisecond);
  // A negative date subtracts the time because its fraction's absolute value is the time of day:
  // -1 and 0.25 give -1.25.
  return TDateTime(date >= 0 ? date + time : date - time);
}

TDateParts DecodeDateTime(TDateTime value) {
  TDateParts r;
  const double v = value.Value;
  // Beyond some 10^11 days the milliseconds below no longer fit in 64 bits: such values (a peer
  // may send any double) decode like the non-finite ones.
  if (!std::isfinite(v) || std::fabs(v) >= 1e11) return r;
  // Milliseconds of the whole value, rounded once so that 23:59:59.9996 carries into the next day.
  const double total = std::round(std::fabs(v) * 86400000.0);
  int64_t days = static_cast<int64_t>(total / 86400000.0);
  int64_t ms = static_cast<int64_t>(total - static_cast<double>(days) * 86400000.0);
  // Guards against the floating division leaving a full day in the millisecond remainder.
  if (ms >= 86400000) {
    ms -= 86400000;
    ++days;
  }
  // Only the day count takes the sign; the time was taken from the absolute value, so -1.25
  // decodes as day -1 at 06:00.
  if (v < 0) days = -days;
  int64_t n = days + kDelta - 1;  // days since 0001-01-01
  // Values before 0001-01-01 decode as that day.
  if (n < 0) n = 0;
  // A 400-year cycle has 146097 days, a century 36524, a four-year cycle 1461.
  int64_t y400 = n / 146097;
  n %= 146097;
  int64_t y100 = n / 36524;
  // Four centuries appear only on the last day of a 400-year cycle; keeping y100 at 3 leaves that
  // day as the 366th day of the final year.
  if (y100 == 4) y100 = 3;
  n -= y100 * 36524;
  int64_t y4 = n / 1461;
  n %= 1461;
  int64_t y1 = n / 365;
  // Likewise, four years appear only on 31 December of a leap year.
  if (y1 == 4) y1 = 3;
  n -= y1 * 365;
  r.Year = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
  r.Month = 1;
  while (n >= DaysInMonth(r.Year, r.Month)) {
    n -= DaysInMonth(r.Year, r.Month);
    ++r.Month;
  }
  r.Day = static_cast<int>(n + 1);
  r.Hour = static_cast<int>(ms / 3600000);
  r.Minute = static_cast<int>(ms / 60000 % 60);
  r.Second = static_cast<int>(ms / 1000 % 60);
  r.Millisecond = static_cast<int>(ms % 1000);
  return r;
}

TDateTime Now() {
  const platform::LocalTime t = platform::Now();
  TDateParts p{t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Millisecond};
  return EncodeDateTime(p);
}

std::string DateTimeToText(TDateTime value) {
  const TDateParts p = DecodeDateTime(value);
  char buf[64];
  // Milliseconds are ignored here, so half a second past midnight prints as the date alone.
  if (p.Hour == 0 && p.Minute == 0 && p.Second == 0) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.Year, p.Month, p.Day);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second);
  }
  return buf;
}

std::string DateTimeToIso8601(TDateTime value) {
  const TDateParts p = DecodeDateTime(value);
  char buf[64];
  if (p.Millisecond != 0) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                  p.Second, p.Millisecond);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second);
  }
  return buf;
}

bool TryIso8601ToDateTime(const std::string& text, TDateTime& out) {
  TDateParts p;
  int consumed = 0;
  // %n and the check for 10 characters require the full "yyyy-mm-dd" width; a one-digit month
  // stops short.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &p.Year, &p.Month, &p.Day, &consumed) != 3 || consumed != 10) {
    return false;
  }
  std::size_t i = 10;
  if (i < text.size()) {
    if (text[i] != 'T' && text[i] != ' ') return false;
    int c2 = 0;
    if (std::sscanf(text.c_str() + i + 1, "%2d:%2d:%2d%n", &p.Hour, &p.Minute, &p.Second, &c2) != 3 || c2 != 8) {
      return false;
    }
    // Skips the separator and the eight characters of "hh:nn:ss".
    i += 9;
    if (i < text.size() && text[i] == '.') {
      int ms = 0, digits = 0;
      ++i;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Only the first three fraction digits count; later ones are dropped, not rounded.
        if (digits < 3) ms = ms * 10 + (text[i] - '0');
        ++digits;
        ++i;
      }
      if (digits == 0) return false;
      // Pads short fractions: ".5" becomes 500 milliseconds.
      for (int d = digits; d < 3; ++d) ms *= 10;
      p.Millisecond = ms;
    }
    // Only the end of text or a single final 'Z' may follow; an offset such as "+01:00" fails.
    if (i != text.size() && !(i + 1 == text.size() && text[i] == 'Z')) return false;
  }
  try {
    // Out-of-range parts such as month 13 or hour 24 raise here and turn into false.
    out = EncodeDateTime(p);
  } catch (const EConvertError&) {
    return false;
  }
  return true;
}

}  // namespace vor
