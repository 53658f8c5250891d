// The debug log where the system has fixed date and time forms and a device that is always full.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "vor/core/exceptions.h"
#include "vor/log/log.h"
#include "vor/log/log_test_util.h"

namespace vor {
namespace {

using platform::LocalTime;
using vortest::DebugLogTest;

// The stopped clock is 09:08:07.654, so the stamp shows no milliseconds, and an empty message
// still gets its own line.
TEST_F(DebugLogTest, LinesAreStampedInTheFixedForms) {
  SwitchOn();
  WriteDebugLog("first");
  WriteDebugLog("");
  EXPECT_EQ(dir_.Read(DayFile("20240305")), "[2024-03-05 09:08:07]:first\r\n[2024-03-05 09:08:07]:\r\n");
}

TEST_F(DebugLogTest, DateTimeTextInTheFixedFormsLeavesTheTimeOutAtMidnight) {
  struct {
    int h, m, s, ms;
    const char* text;
  } const cases[] = {
      {0, 0, 0, 0, "2024-03-05"},          {0, 0, 0, 999, "2024-03-05"},
      {0, 0, 1, 0, "2024-03-05 00:00:01"}, {0, 1, 0, 0, "2024-03-05 00:01:00"},
      {1, 0, 0, 0, "2024-03-05 01:00:00"}, {23, 59, 59, 999, "2024-03-05 23:59:59"},
  };
  // Each case is at 2024-03-05; only the hour, minute and second decide whether the time appears.
  for (const auto& c : cases) {
    EXPECT_EQ(LogDateTimeText(LocalTime{2024, 3, 5, c.h, c.m, c.s, c.ms}), c.text) << c.text;
  }
  SwitchOn();
  // Moved to midnight of the next day, so the line carries the date alone and lands in that day's
  // file.
  clock_ = LocalTime{2024, 3, 6, 0, 0, 0, 0};
  WriteDebugLog("midnight");
  EXPECT_EQ(dir_.Read(DayFile("20240306")), "[2024-03-06]:midnight\r\n");
}

TEST_F(DebugLogTest, WriteFailureIsRaisedAfterTheFileIsClosed) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TTextLog log;
  try {
    // Called directly, bypassing the switch and the directories; the writes to this device fail,
    // and the error must name the file once Close has run.
    log.AppendLine("/dev/full", "no room");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_NE(e.Message().find("Cannot write to file \"/dev/full\""), std::string::npos) << e.Message();
  }
}

}  // namespace
}  // namespace vor
