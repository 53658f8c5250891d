/*
 * Writes debug messages as stamped lines to a per-day text file under the host directory, gated by
 * the settings switch. WriteDebugLog asks IsDebugEnabled on every call, then a fresh TTextLog
 * creates the "Log" directory and the day's directory, and AppendLine opens the file, writes one
 * line, flushes and closes. TLog::Write discards, so TTextLog::Write ends by calling it.
 */
#include "vor/log/log.h"

#include <exception>

#include "vor/core/exceptions.h"
#include "vor/core/strings.h"
#include "vor/platform/file.h"
#include "vor/platform/host.h"
#include "vor/platform/regional.h"
#include "vor/platform/settings.h"
#include "vor/text/format.h"

namespace vor {
namespace {

// Buffer size handed to ReadProfileString for the IsDebug value.
constexpr std::size_t kSettingsValueSize = 2048;

std::string LogDirectory() {
  return platform::HostDirectory() + "Log";
}

std::string DayDirectory(const platform::LocalTime& t) {
  // For 2024-03-05 the format yields "20240305", zero-padded so names sort by date.
  return LogDirectory() + platform::PathDelimiter() + Format("%04d%02d%02d", t.Year, t.Month, t.Day);
}

std::string FileInDay(const std::string& dayDirectory) {
  return dayDirectory + platform::PathDelimiter() + "Log.txt";
}

}  // namespace

void TLog::Write(const std::string& /*message*/) {}

void TTextLog::Write(const std::string& message) {
  platform::ForceDirectories(LogDirectory());
  // The day is taken once here; AppendLine reads the clock again for the stamp.
  const std::string day = DayDirectory(platform::Now());
  platform::ForceDirectories(day);
  AppendLine(FileInDay(day), message);
  TLog::Write(message);
}

void TTextLog::AppendLine(const std::string& fileName, const std::string& message) {
  CallPlatform([&] {
    platform::AppendFile file(fileName);
    std::exception_ptr failure;
    try {
      // One buffer, one write: concurrent writers cannot split the line.
      std::string line;
      const std::string stamp = LogDateTimeText(platform::Now());
      // The 5 extra bytes are '[', "]:" and "\r\n".
      line.reserve(stamp.size() + message.size() + 5);
      line += '[';
      line += stamp;
      line += "]:";
      line += message;
      line += "\r\n";
      file.Write(line);
      file.Flush();
    } catch (const platform::Failure&) {
      // Kept rather than thrown at once, so that Close still runs on a failed write.
      failure = std::current_exception();
    }
    file.Close();  // raises its own error, which then wins over the write's
    if (failure) std::rethrow_exception(failure);
  });
}

bool IsDebugEnabled() {
  const std::string settings = DebugSettingsFileName();
  // Without the file nothing is read and no directory is created.
  if (!platform::FileExists(settings)) return false;
  // An absent key yields the default "N"; after lowering, only "Y" or "y" match, so "YES" or "1"
  // stay off.
  return LowerCase(platform::ReadProfileString(settings, "Debug", "IsDebug", "N", kSettingsValueSize)) == "y";
}

void WriteDebugLog(const std::string& message) {
  if (!IsDebugEnabled()) return;
  // A new log per message: nothing stays open between calls.
  TTextLog log;
  log.Write(message);
}

std::string DebugSettingsFileName() {
  return platform::HostDirectory() + "Debug.ini";
}

std::string DebugLogFileName(const platform::LocalTime& t) {
  // The same path TTextLog::Write builds for that day.
  return FileInDay(DayDirectory(t));
}

std::string LogDateTimeText(const platform::LocalTime& t) {
  std::string text = platform::ShortDateText(t);
  // Milliseconds are ignored: 00:00:00.999 still gives the date alone.
  if (t.Hour != 0 || t.Minute != 0 || t.Second != 0) {
    text += ' ';
    text += platform::LongTimeText(t);
  }
  return text;
}

}  // namespace vor
