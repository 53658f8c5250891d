// Regional formats on Windows: the user's short date and long time formats.
#include <windows.h>

#include "vor/platform/backend.h"
#include "vor/platform/regional.h"

namespace vor::platform {
namespace {

SYSTEMTIME ToSystemTime(const LocalTime& t) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(t.Year);
  st.wMonth = static_cast<WORD>(t.Month);
  st.wDay = static_cast<WORD>(t.Day);
  st.wHour = static_cast<WORD>(t.Hour);
  st.wMinute = static_cast<WORD>(t.Minute);
  st.wSecond = static_cast<WORD>(t.Second);
  st.wMilliseconds = static_cast<WORD>(t.Millisecond);
  return st;
}

}  // namespace

char backend::SystemDecimalSeparator() {
  // The user's setting is a string of up to three characters; numbers here take its first.
  char buffer[8] = {};
  const int n = ::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, sizeof buffer);
  return n > 1 && buffer[0] != '\0' ? buffer[0] : '.';
}

std::string ShortDateText(const LocalTime& t) {
  const SYSTEMTIME st = ToSystemTime(t);
  char buffer[256];
  const int n = ::GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n - 1)) : FixedDateText(t);
}

std::string LongTimeText(const LocalTime& t) {
  const SYSTEMTIME st = ToSystemTime(t);
  char buffer[256];
  const int n = ::GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &st, nullptr, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n - 1)) : FixedTimeText(t);
}

}  // namespace vor::platform
