/*
 * Checks the debug log through the DebugLogTest fixture, which sets a temporary host directory and
 * a stopped clock. The tests cover the switch values, the exact bytes of each line, one file per
 * day, rereading the settings on each message, an unwritable log path and concurrent writers.
 */
#include "vor/log/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "vor/core/exceptions.h"
#include "vor/log/log_test_util.h"

namespace vor {
namespace {

using platform::LocalTime;

using vortest::DebugLogTest;

TEST_F(DebugLogTest, WithoutSettingsFileNothingIsCreated) {
  EXPECT_FALSE(IsDebugEnabled());
  WriteDebugLog("not written");
  // Neither "Log" nor anything else appears in the empty host directory.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.Path()));
}

// A settings file saved as "Unicode" (UTF-16 little-endian with its byte-order mark), as Windows
// editors and shells write it.
std::string Utf16LE(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST_F(DebugLogTest, OnlyYInEitherCaseSwitchesLoggingOn) {
  struct {
    std::string settings;
    bool on;
  } const cases[] = {
      {"[Debug]\r\nIsDebug=y\r\n", true},
      {"[Debug]\r\nIsDebug=Y\r\n", true},
      {"[debug]\r\n  isdebug =   Y  \r\n", true},
      {"[Debug]\r\nIsDebug=YES\r\n", false},
      {"[Debug]\r\nIsDebug=1\r\n", false},
      {"[Debug]\r\nIsDebug=true\r\n", false},
      {"[Debug]\r\nIsDebug=N\r\n", false},
      {"[Debug]\r\nIsDebug=\r\n", false},
      {"[Debug]\r\n", false},
      {"[Other]\r\nIsDebug=Y\r\n", false},
      {"[Debug]\r\n;IsDebug=Y\r\n", false},
      {Utf16LE("[Debug]\r\nIsDebug=Y\r\n"), true},
      {Utf16LE("[Debug]\r\nIsDebug=N\r\n"), false},
  };
  for (const auto& c : cases) {
    // Cleared per case so the existence checks reflect only this case's message.
    std::filesystem::remove_all(dir_.File("Log"));
    dir_.Write("Debug.ini", c.settings);
    EXPECT_EQ(IsDebugEnabled(), c.on) << c.settings;
    WriteDebugLog("message");
    // The day file and the "Log" directory exist exactly when logging is on.
    EXPECT_EQ(dir_.Exists(DayFile("20240305")), c.on) << c.settings;
    EXPECT_EQ(dir_.Exists("Log"), c.on) << c.settings;
  }
}

TEST_F(DebugLogTest, AppendsOneStampedLinePerMessageWithTheBytesUnchanged) {
  SwitchOn();
  // The explicit length of 27 keeps the embedded nul and " end", which a plain literal would cut
  // off; the % signs check that the message is not used as a format.
  const std::string odd("100% %s %d \xE9\xFF tab\t nul\0 end", 27);
  WriteDebugLog("first");
  WriteDebugLog(odd);
  WriteDebugLog("");
  EXPECT_EQ(dir_.Read(DayFile("20240305")), Line("first") + Line(odd) + Line(""));
}

TEST_F(DebugLogTest, DateTimeTextLeavesTheTimeOutAtMidnight) {
  // The date and time in the system's forms (the user's regional formats on Windows; the texts
  // of the fixed forms are checked in log_posix_test.cpp); what matters is whether the time is
  // left out.
  struct {
    int h, m, s, ms;
    bool withTime;
  } const cases[] = {
      {0, 0, 0, 0, false}, {0, 0, 0, 999, false}, {0, 0, 1, 0, true},
      {0, 1, 0, 0, true},  {1, 0, 0, 0, true},    {23, 59, 59, 999, true},
  };
  for (const auto& c : cases) {
    const LocalTime t{2024, 3, 5, c.h, c.m, c.s, c.ms};
    // Built from the same platform functions, since the forms depend on the system's regional
    // settings.
    const std::string expected =
        platform::ShortDateText(t) + (c.withTime ? " " + platform::LongTimeText(t) : std::string());
    EXPECT_EQ(LogDateTimeText(t), expected) << c.h << ":" << c.m << ":" << c.s << "." << c.ms;
  }
  SwitchOn();
  clock_ = LocalTime{2024, 3, 6, 0, 0, 0, 0};
  WriteDebugLog("midnight");
  // At midnight the line holds the short date alone, with no blank before "]".
  EXPECT_EQ(dir_.Read(DayFile("20240306")), "[" + platform::ShortDateText(clock_) + "]:midnight\r\n");
}

TEST_F(DebugLogTest, EachDayGetsItsOwnDirectoryAndFile) {
  SwitchOn();
  clock_ = LocalTime{2024, 12, 31, 23, 59, 59, 0};
  WriteDebugLog("old year");
  // Kept to show that the next day's message leaves the old file untouched.
  const std::string lastDay = dir_.Read(DayFile("20241231"));
  clock_ = LocalTime{2025, 1, 1, 0, 0, 1, 0};
  WriteDebugLog("new year");
  EXPECT_EQ(dir_.Read(DayFile("20250101")), Line("new year"));
  EXPECT_EQ(dir_.Read(DayFile("20241231")), lastDay);
  // DebugLogFileName returns the full path, equal to the file under the host directory.
  EXPECT_EQ(DebugLogFileName(clock_), dir_.File(DayFile("20250101")));
}

TEST_F(DebugLogTest, SwitchingOffTakesEffectWithTheNextMessage) {
  SwitchOn();
  WriteDebugLog("on");
  // Off by value, then by a missing file, then on again with lower-case y: only the first and last
  // messages are written.
  dir_.Write("Debug.ini", "[Debug]\r\nIsDebug=N\r\n");
  WriteDebugLog("off");
  std::filesystem::remove(dir_.File("Debug.ini"));
  WriteDebugLog("gone");
  dir_.Write("Debug.ini", "[Debug]\r\nIsDebug=y\r\n");
  WriteDebugLog("on again");
  EXPECT_EQ(dir_.Read(DayFile("20240305")), Line("on") + Line("on again"));
}

TEST_F(DebugLogTest, UnwritableLogPathRaisesInOutError) {
  SwitchOn();
  // A regular file named "Log" blocks the directory, so the open of the day file fails.
  dir_.Write("Log", "a regular file where the directory belongs");
  try {
    WriteDebugLog("lost");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    // The error names the day's file, not the directory, and carries a nonzero system code.
    EXPECT_NE(e.Message().find(DebugLogFileName(clock_)), std::string::npos) << e.Message();
    EXPECT_NE(e.ErrorCode, 0);
  }
  // The blocking file is neither replaced nor written to.
  EXPECT_EQ(dir_.Read("Log"), "a regular file where the directory belongs");
}

TEST_F(DebugLogTest, ConcurrentWritersLeaveOnlyWholeLines) {
  SwitchOn();
  constexpr int kThreads = 8, kLines = 500;
  // Long lines make a split visible: a line cut by another writer no longer matches its pattern.
  auto message = [](int t, int i) {
    // Each thread has its own length (3000 + t) and letter, so a line broken by another writer
    // matches no expected line.
    return std::to_string(t) + "#" + std::to_string(i) + ":" + std::string(3000 + t, static_cast<char>('a' + t));
  };
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      try {
        for (int i = 0; i < kLines; ++i) WriteDebugLog(message(t, i));
      } catch (const std::exception& e) {
        // Failures are collected per thread, because a throw escaping a std::thread would
        // terminate the process.
        errors[t] = e.what();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");

  const std::string text = dir_.Read(DayFile("20240305"));
  std::map<std::string, int> seen;
  std::size_t lines = 0;
  // Splits the file at each CR LF; text after the last CR LF would fail the assertion below.
  for (std::size_t pos = 0; pos < text.size(); ++lines) {
    const std::size_t end = text.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "unterminated line at " << pos;
    const std::string line = text.substr(pos, end + 2 - pos);
    ++seen[line];
    pos = end + 2;
  }
  // 8 threads times 500 lines gives 4000 lines.
  EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLines));
  int wrong = 0;
  std::string firstWrong;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLines; ++i) {
      // Only the first missing or repeated line is named; wrong still counts them all.
      if (seen[Line(message(t, i))] != 1 && wrong++ == 0) firstWrong = std::to_string(t) + "#" + std::to_string(i);
    }
  }
  EXPECT_EQ(wrong, 0) << "lines missing or repeated, the first being " << firstWrong;
}

}  // namespace
}  // namespace vor
