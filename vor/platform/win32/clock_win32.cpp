// Time over kernel32: the system tick count, Sleep and the local calendar time.
#include "vor/platform/backend.h"
#include "vor/platform/clock.h"

#include <windows.h>

namespace vor::platform {

uint32_t GetTickCount() {
  return ::GetTickCount();
}

void Sleep(uint32_t ms) {
  ::Sleep(ms);
}

LocalTime backend::SystemNow() {
  SYSTEMTIME st;
  ::GetLocalTime(&st);
  LocalTime t;
  t.Year = st.wYear;
  t.Month = st.wMonth;
  t.Day = st.wDay;
  t.Hour = st.wHour;
  t.Minute = st.wMinute;
  t.Second = st.wSecond;
  t.Millisecond = st.wMilliseconds;
  return t;
}

}  // namespace vor::platform
