// Contract tests of the clock facility.
#include "vor/platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vor::platform {
namespace {

TEST(Clock, TickCountAdvancesWithSleep) {
  const uint32_t start = GetTickCount();
  Sleep(80);
  // Tick counts may advance in steps of about 16 ms, and where a process keeps the count in
  // memory that another thread refreshes (wine's shared user data), a busy machine can leave it
  // behind for a while: it must catch up, within seconds of real time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (GetTickCount() - start < 60u && std::chrono::steady_clock::now() < deadline) Sleep(10);
  const uint32_t elapsed = GetTickCount() - start;  // modular: right across the 2^32 wrap too
  EXPECT_GE(elapsed, 60u);
  EXPECT_LT(elapsed, 60000u);
}

TEST(Clock, LocalTimeIsAValidCalendarTime) {
  const LocalTime t = Now();
  EXPECT_GE(t.Year, 2000);
  EXPECT_TRUE(t.Month >= 1 && t.Month <= 12);
  EXPECT_TRUE(t.Day >= 1 && t.Day <= 31);
  EXPECT_TRUE(t.Hour >= 0 && t.Hour <= 23);
  EXPECT_TRUE(t.Minute >= 0 && t.Minute <= 59);
  EXPECT_TRUE(t.Second >= 0 && t.Second <= 59);
  EXPECT_TRUE(t.Millisecond >= 0 && t.Millisecond <= 999);
}

TEST(Clock, ReplacementSourceIsUsedUntilRestored) {
  const LocalTimeSource fixed = [] {
    LocalTime t;
    t.Year = 1999;
    t.Month = 12;
    t.Day = 31;
    t.Hour = 23;
    t.Minute = 59;
    t.Second = 58;
    return t;
  };
  const LocalTimeSource previous = SetLocalTimeSource(fixed);
  EXPECT_EQ(Now().Year, 1999);
  EXPECT_EQ(Now().Second, 58);
  EXPECT_EQ(SetLocalTimeSource(previous), fixed);
  EXPECT_GE(Now().Year, 2000);
}

}  // namespace
}  // namespace vor::platform
