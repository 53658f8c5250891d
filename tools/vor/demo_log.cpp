// Demo section: the debug log. Writes a line when "Debug.ini" beside the program switches the log
// on, and says where it went; otherwise says how to switch it on.
#include <ostream>

#include "tools/vor/commands.h"
#include "vor/log/log.h"
#include "vor/platform/clock.h"

namespace vortool {

bool DemoLog(std::ostream& out) {
  const std::string settings = vor::DebugSettingsFileName();
  if (!vor::IsDebugEnabled()) {
    out << "  debug log is off: " << settings << " is missing or does not set IsDebug to Y\n"
        << "  (put \"[Debug]\" and \"IsDebug=Y\" in it to switch the log on)\n";
    return true;
  }
  const vor::platform::LocalTime now = vor::platform::Now();
  vor::WriteDebugLog("vor demo: the debug log is on");
  out << "  debug log is on (" << settings << ")\n"
      << "  wrote \"[" << vor::LogDateTimeText(now) << "]:vor demo: the debug log is on\"\n"
      << "  to " << vor::DebugLogFileName(now) << "\n";
  return true;
}

}  // namespace vortool
