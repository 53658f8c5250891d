/*
 * Turns TDateTime values into Internet date text and back. Writing takes a local date-time and
 * appends the machine's current UTC offset. Reading splits the text into words and sorts each word
 * by its shape, with the help of the anonymous helpers: a time with colons, a day of one or two
 * digits, a year of two or four digits, a month name, a weekday, or a zone. It then checks the
 * parts, builds the date-time and shifts it from the text's offset to the local one.
 * GMTToLocalDateTime is the reading path with 0 standing for failure.
 */
#include "vor/net/internet_date.h"

#include <cmath>
#include <vector>

#include "vor/core/datetime.h"
#include "vor/core/strings.h"
#include "vor/platform/clock.h"
#include "vor/text/format.h"

namespace vor {

namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Returns 1 to 12 from the first three letters, so "November" and "Nov" both give 11; 0 when the
// word is shorter or matches no month.
int MonthOf(std::string_view word) {
  if (word.size() < 3) return 0;
  for (int i = 0; i < 12; ++i) {
    if (SameText(word.substr(0, 3), kMonths[i])) return i + 1;
  }
  return 0;
}

bool IsWeekday(std::string_view word) {
  if (word.size() < 3) return false;
  for (const char* d : kDays) {
    if (SameText(word.substr(0, 3), d)) return true;
  }
  return false;
}

// An empty string is not all digits, so empty words and empty time parts are refused.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Has no bound of its own; callers pass at most four digits (time parts and day up to two, year
// two or four, offsets two or four).
int Number(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// Zone names: minutes east of UTC.
bool ZoneOffset(std::string_view zone, int& minutes) {
  struct Zone {
    const char* name;
    int hours;
  };
  static constexpr Zone kZones[] = {{"GMT", 0},  {"UT", 0},   {"UTC", 0},  {"Z", 0},    {"EST", -5}, {"EDT", -4},
                                    {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
  for (const Zone& z : kZones) {
    if (SameText(zone, z.name)) {
      // Named zones are whole hours, e.g. "EST" gives -5 * 60 = -300.
      minutes = z.hours * 60;
      return true;
    }
  }
  return false;
}

// "+hhmm", "-hhmm", "+hh:mm", "+hh", also after "GMT"/"UTC" ("GMT+0200").
bool NumericOffset(std::string_view s, int& minutes) {
  if (s.size() < 2 || (s[0] != '+' && s[0] != '-')) return false;
  const int sign = s[0] == '-' ? -1 : 1;
  // Colons are dropped wherever they stand, so "-05:30" becomes "0530" and gives 5 hours 30
  // minutes, -330 in all.
  std::string digits;
  for (char c : s.substr(1)) {
    if (c == ':') continue;
    digits += c;
  }
  if (!AllDigits(digits) || (digits.size() != 2 && digits.size() != 4)) return false;
  const int hours = Number(std::string_view(digits).substr(0, 2));
  const int mins = digits.size() == 4 ? Number(std::string_view(digits).substr(2)) : 0;
  // "+9999" fails here (99 hours); the caller then tries the named zones, which also fail.
  if (hours > 23 || mins > 59) return false;
  minutes = sign * (hours * 60 + mins);
  return true;
}

bool ParseTime(std::string_view s, int& h, int& m, int& sec) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = s.find(':', start);
    // A trailing colon yields an empty last part, which AllDigits then refuses, as it does
    // "08::37".
    parts.push_back(s.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  // "08:49" gives seconds 0; four or more parts are no time.
  if (parts.size() < 2 || parts.size() > 3) return false;
  for (std::string_view p : parts) {
    if (!AllDigits(p) || p.size() > 2) return false;
  }
  // The outputs are written before the range check, so on false they may hold partial values.
  h = Number(parts[0]);
  m = Number(parts[1]);
  sec = parts.size() == 3 ? Number(parts[2]) : 0;
  if (sec == 60) sec = 59;  // a leap second reads as the second before it
  return h <= 23 && m <= 59 && sec <= 59;
}

}  // namespace

std::string DateTimeToInternetStr(TDateTime localTime) {
  const TDateParts p = DecodeDateTime(localTime);
  const int offset = platform::LocalUtcOffsetMinutes();
  // Day of week of the local date: 30 December 1899 was a Saturday.
  const int64_t days = static_cast<int64_t>(std::floor(EncodeDate(p.Year, p.Month, p.Day).Value));
  // Maps the day count to 0 = Sunday: day 0 (30 December 1899) gives (0 + 7 + 6) % 7 = 6, "Sat";
  // day 1 gives 0, "Sun". The added 7 keeps negative counts in range.
  const int weekday = static_cast<int>(((days % 7) + 7 + 6) % 7);
  const int absOffset = offset < 0 ? -offset : offset;
  // Offset -330 gives absOffset 330 and "-0530"; +120 gives "+0200".
  const std::string zone = Format("%s%02d%02d", offset < 0 ? "-" : "+", absOffset / 60, absOffset % 60);
  const std::string time = Format("%02d:%02d:%02d", p.Hour, p.Minute, p.Second);
  // The day is written without a leading zero, the year in full.
  return Format("%s, %d %s %d %s %s", kDays[weekday], p.Day, kMonths[p.Month - 1], p.Year, time, zone);
}

bool TryInternetStrToDateTime(std::string_view text, TDateTime& out) {
  // Words split at blanks and commas; "06-Nov-94" splits further at its dashes.
  std::vector<std::string> words;
  std::string cur;
  const auto flush = [&] {
    if (!cur.empty()) words.push_back(cur);
    cur.clear();
  };
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == ',') {
      flush();
    } else if (c == '-' && !cur.empty() && cur.find(':') == std::string::npos && (AllDigits(cur) || MonthOf(cur) > 0)) {
      flush();
    } else {
      cur += c;
    }
  }
  flush();

  int day = -1, month = 0, year = -1, hour = -1, minute = 0, second = 0, offset = 0;
  bool haveZone = false;
  for (const std::string& w : words) {
    std::string_view word = w;
    // Only the first word with a colon is read as the time, so a "-05:00" offset is accepted only
    // after the time; before it, ParseTime refuses "+05" and the whole text fails.
    if (hour < 0 && word.find(':') != std::string_view::npos) {
      if (!ParseTime(word, hour, minute, second)) return false;
      continue;
    }
    if (AllDigits(word)) {
      // The first short number is the day, the next number of two or four digits is the year; a
      // third number fails the text.
      if (day < 0 && word.size() <= 2) {
        day = Number(word);
      } else if (year < 0 && (word.size() == 2 || word.size() == 4)) {
        year = Number(word);
        // Two-digit years: "94" becomes 1994, "05" becomes 2005.
        if (word.size() == 2) year += year < 70 ? 2000 : 1900;
      } else {
        return false;
      }
      continue;
    }
    if (month == 0 && MonthOf(word) > 0 && word.size() <= 9 && !IsWeekday(word)) {
      month = MonthOf(word);
      continue;
    }
    // A weekday is skipped only before the day and the time; later, it falls through and fails the
    // text.
    if (IsWeekday(word) && hour < 0 && day < 0) continue;
    int zone = 0;
    // Only the first zone counts; a second zone word reaches the final return false.
    if (!haveZone && (NumericOffset(word, zone) || ZoneOffset(word, zone))) {
      offset = zone;
      haveZone = true;
      continue;
    }
    // "GMT+0200"
    if (!haveZone && word.size() > 3 && (SameText(word.substr(0, 3), "GMT") || SameText(word.substr(0, 3), "UTC")) &&
        NumericOffset(word.substr(3), zone)) {
      offset = zone;
      haveZone = true;
      continue;
    }
    return false;
  }
  // Each of day, month, year and time is required, so "06 Nov 1994" with no time fails.
  if (day < 1 || month == 0 || year < 1 || year > 9999 || hour < 0) return false;
  // Catches dates such as 29 February 2001 that the single-field checks pass.
  if (day > DaysInMonth(year, month)) return false;
  const TDateTime stamp = EncodeDate(year, month, day).Value + EncodeTime(hour, minute, second, 0).Value;
  const int local = platform::LocalUtcOffsetMinutes();
  // Moves from the text's offset to the local one: "09:49:37 +0100" read where the local offset is
  // +120 gives 09:49:37 + 60 minutes = 10:49:37.
  out = TDateTime(stamp.Value + static_cast<double>(local - offset) / 1440.0);
  return true;
}

TDateTime GMTToLocalDateTime(std::string_view text) {
  TDateTime result(0.0);
  // `result` is discarded on failure, so the caller sees exactly 0.
  if (!TryInternetStrToDateTime(text, result)) return TDateTime(0.0);
  return result;
}

}  // namespace vor
