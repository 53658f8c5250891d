// The fixture shared by the debug log tests (included by *_test.cpp only).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "vor/log/log.h"
#include "vor/platform/clock.h"
#include "vor/platform/host.h"
#include "vor/platform/regional.h"

namespace vortest {

// The host directory is a fresh temporary directory and the clock stands still unless a test
// moves it.
class DebugLogTest : public ::testing::Test {
 protected:
  using LocalTime = vor::platform::LocalTime;

  void SetUp() override {
    vor::platform::SetHostDirectoryOverride(dir_.Path());
    clock_ = LocalTime{2024, 3, 5, 9, 8, 7, 654};
    previousClock_ = vor::platform::SetLocalTimeSource(&StoppedClock);
  }
  void TearDown() override {
    vor::platform::SetLocalTimeSource(previousClock_);
    vor::platform::SetHostDirectoryOverride("");
  }

  static LocalTime StoppedClock() { return clock_; }
  void SwitchOn() const { dir_.Write("Debug.ini", "[Debug]\r\nIsDebug=Y\r\n"); }
  // The file of the clock's day, relative to the host directory.
  static std::string DayFile(const char* yyyymmdd) {
    const char d = vor::platform::PathDelimiter();
    return std::string("Log") + d + yyyymmdd + d + "Log.txt";
  }
  // What a line looks like at the stopped clock's time.
  static std::string Line(const std::string& message) {
    return "[" + vor::platform::ShortDateText(clock_) + " " + vor::platform::LongTimeText(clock_) + "]:" + message +
           "\r\n";
  }

  static inline LocalTime clock_;
  vor::platform::LocalTimeSource previousClock_ = nullptr;
  TempDir dir_;
};

}  // namespace vortest
