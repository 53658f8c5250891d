// The debug log: a dated text log beside the host program, written only while the switch "IsDebug"
// in section "Debug" of the settings file "Debug.ini" beside the host reads Y (in either case).
//
// Contract:
// - "Beside the host" is platform::HostDirectory(): the directory of the host's executable, not
//   the library's.
// - Nothing is cached or kept open between messages: every WriteDebugLog reads the settings file
//   again, ensures the directories, opens, writes and closes the day's file. An edit of
//   "Debug.ini" takes effect with the next message.
// - One file per local calendar day: <host>/Log/YYYYMMDD/Log.txt. Each message appends the line
//   "[" date-time "]:" message CR LF; the message bytes are written unchanged. The date-time is the
//   short date, a blank and the long time (vor/platform/regional.h); at midnight (hour, minute and
//   second all zero) the blank and the time are left out.
// - Each line reaches the file in a single append-mode write, so lines of concurrent writers
//   (threads or processes) never interleave inside a line. Writers are not otherwise coordinated.
// - A failure to open, write, flush or close the file raises EInOutError (naming the file and the
//   system's reason) out of WriteDebugLog; when writing and closing both fail, the close's error is
//   the one raised. A directory that cannot be created is not reported by itself: the open fails.
// - Logging off (no settings file, no key, any value but Y or y) is silent and touches nothing.
#pragma once

#include <string>

#include "vor/core/object.h"
#include "vor/platform/clock.h"

namespace vor {

// A log that discards what it is given; descendants decide where messages go.
class TLog : public TObject {
  VOR_CLASS(TLog, TObject)
  virtual void Write(const std::string& message);
};

// The text log of the day in the host's "Log" tree.
class TTextLog : public TLog {
  VOR_CLASS(TTextLog, TLog)
  void Write(const std::string& message) override;
  // Appends one log line for `message`, stamped with the time after the file was opened.
  void AppendLine(const std::string& fileName, const std::string& message);
};

bool IsDebugEnabled();
// Writes `message` to the day's log file when IsDebugEnabled(); otherwise does nothing.
void WriteDebugLog(const std::string& message);

// Host directory + "Debug.ini".
std::string DebugSettingsFileName();
// The log file of the day of `t`: host directory + "Log/YYYYMMDD/Log.txt".
std::string DebugLogFileName(const platform::LocalTime& t);
// The date-time text between the brackets of a log line.
std::string LogDateTimeText(const platform::LocalTime& t);

}  // namespace vor
