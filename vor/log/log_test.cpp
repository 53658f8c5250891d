#include "vor/log/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "vor/core/exceptions.h"
#include "vor/platform/host.h"
#include "vor/platform/regional.h"

namespace vor {
namespace {

using platform::LocalTime;

// The host directory is a fresh temporary directory and the clock stands still unless a test
// moves it.
class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetHostDirectoryOverride(dir_.Path());
    clock_ = LocalTime{2024, 3, 5, 9, 8, 7, 654};
    previousClock_ = platform::SetLocalTimeSource(&StoppedClock);
  }
  void TearDown() override {
    platform::SetLocalTimeSource(previousClock_);
    platform::SetHostDirectoryOverride("");
  }

  static LocalTime StoppedClock() { return clock_; }
  void SwitchOn() const { dir_.Write("Debug.ini", "[Debug]\r\nIsDebug=Y\r\n"); }
  // The file of the clock's day, relative to the host directory.
  static std::string DayFile(const char* yyyymmdd) {
    const char d = platform::PathDelimiter();
    return std::string("Log") + d + yyyymmdd + d + "Log.txt";
  }
  // What a line looks like at the stopped clock's time.
  static std::string Line(const std::string& message) {
    return "[" + platform::ShortDateText(clock_) + " " + platform::LongTimeText(clock_) + "]:" + message + "\r\n";
  }

  static inline LocalTime clock_;
  platform::LocalTimeSource previousClock_ = nullptr;
  vortest::TempDir dir_;
};

TEST_F(DebugLogTest, WithoutSettingsFileNothingIsCreated) {
  EXPECT_FALSE(IsDebugEnabled());
  WriteDebugLog("not written");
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
    std::filesystem::remove_all(dir_.File("Log"));
    dir_.Write("Debug.ini", c.settings);
    EXPECT_EQ(IsDebugEnabled(), c.on) << c.settings;
    WriteDebugLog("message");
    EXPECT_EQ(dir_.Exists(DayFile("20240305")), c.on) << c.settings;
    EXPECT_EQ(dir_.Exists("Log"), c.on) << c.settings;
  }
}

TEST_F(DebugLogTest, AppendsOneStampedLinePerMessageWithTheBytesUnchanged) {
  SwitchOn();
  const std::string odd("100% %s %d \xE9\xFF tab\t nul\0 end", 27);
  WriteDebugLog("first");
  WriteDebugLog(odd);
  WriteDebugLog("");
  EXPECT_EQ(dir_.Read(DayFile("20240305")), Line("first") + Line(odd) + Line(""));
#if !defined(_WIN32)
  EXPECT_EQ(Line(""), "[2024-03-05 09:08:07]:\r\n");  // the fixed form used on Linux
#endif
}

TEST_F(DebugLogTest, DateTimeTextLeavesTheTimeOutAtMidnight) {
  // The texts are those of Linux's fixed forms; on Windows the user's regional formats stand in
  // for them (what matters there is whether the time is left out).
  struct {
    int h, m, s, ms;
    const char* text;
    bool withTime;
  } const cases[] = {
      {0, 0, 0, 0, "2024-03-05", false},         {0, 0, 0, 999, "2024-03-05", false},
      {0, 0, 1, 0, "2024-03-05 00:00:01", true}, {0, 1, 0, 0, "2024-03-05 00:01:00", true},
      {1, 0, 0, 0, "2024-03-05 01:00:00", true}, {23, 59, 59, 999, "2024-03-05 23:59:59", true},
  };
  for (const auto& c : cases) {
    const LocalTime t{2024, 3, 5, c.h, c.m, c.s, c.ms};
#if defined(_WIN32)
    const std::string expected =
        platform::ShortDateText(t) + (c.withTime ? " " + platform::LongTimeText(t) : std::string());
#else
    const std::string expected = c.text;
#endif
    EXPECT_EQ(LogDateTimeText(t), expected) << c.text;
  }
  SwitchOn();
  clock_ = LocalTime{2024, 3, 6, 0, 0, 0, 0};
  WriteDebugLog("midnight");
  EXPECT_EQ(dir_.Read(DayFile("20240306")), "[" + platform::ShortDateText(clock_) + "]:midnight\r\n");
}

TEST_F(DebugLogTest, EachDayGetsItsOwnDirectoryAndFile) {
  SwitchOn();
  clock_ = LocalTime{2024, 12, 31, 23, 59, 59, 0};
  WriteDebugLog("old year");
  const std::string lastDay = dir_.Read(DayFile("20241231"));
  clock_ = LocalTime{2025, 1, 1, 0, 0, 1, 0};
  WriteDebugLog("new year");
  EXPECT_EQ(dir_.Read(DayFile("20250101")), Line("new year"));
  EXPECT_EQ(dir_.Read(DayFile("20241231")), lastDay);
  EXPECT_EQ(DebugLogFileName(clock_), dir_.File(DayFile("20250101")));
}

TEST_F(DebugLogTest, SwitchingOffTakesEffectWithTheNextMessage) {
  SwitchOn();
  WriteDebugLog("on");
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
  dir_.Write("Log", "a regular file where the directory belongs");
  try {
    WriteDebugLog("lost");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_NE(e.Message().find(DebugLogFileName(clock_)), std::string::npos) << e.Message();
    EXPECT_NE(e.ErrorCode, 0);
  }
  EXPECT_EQ(dir_.Read("Log"), "a regular file where the directory belongs");
}

#ifndef _WIN32
TEST_F(DebugLogTest, WriteFailureIsRaisedAfterTheFileIsClosed) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TTextLog log;
  try {
    log.AppendLine("/dev/full", "no room");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_NE(e.Message().find("Cannot write to file \"/dev/full\""), std::string::npos) << e.Message();
  }
}
#endif

TEST_F(DebugLogTest, ConcurrentWritersLeaveOnlyWholeLines) {
  SwitchOn();
  constexpr int kThreads = 8, kLines = 500;
  // Long lines make a split visible: a line cut by another writer no longer matches its pattern.
  auto message = [](int t, int i) {
    return std::to_string(t) + "#" + std::to_string(i) + ":" + std::string(3000 + t, static_cast<char>('a' + t));
  };
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      try {
        for (int i = 0; i < kLines; ++i) WriteDebugLog(message(t, i));
      } catch (const std::exception& e) {
        errors[t] = e.what();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");

  const std::string text = dir_.Read(DayFile("20240305"));
  std::map<std::string, int> seen;
  std::size_t lines = 0;
  for (std::size_t pos = 0; pos < text.size(); ++lines) {
    const std::size_t end = text.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "unterminated line at " << pos;
    const std::string line = text.substr(pos, end + 2 - pos);
    ++seen[line];
    pos = end + 2;
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLines));
  int wrong = 0;
  std::string firstWrong;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLines; ++i) {
      if (seen[Line(message(t, i))] != 1 && wrong++ == 0) firstWrong = std::to_string(t) + "#" + std::to_string(i);
    }
  }
  EXPECT_EQ(wrong, 0) << "lines missing or repeated, the first being " << firstWrong;
}

}  // namespace
}  // namespace vor
