// Demo section: the debug log. Writes a line when "Debug.ini" beside the program switches the log
// on, and says where it went. Either way it then shows the switch at work in a scratch host
// directory: no settings file, the switch on (two lines written), the switch off again.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>

#include "tools/vor/commands.h"
#include "vor/log/log.h"
#include "vor/platform/clock.h"
#include "vor/platform/host.h"
#include "vor/platform/random.h"

namespace vortool {
namespace {

namespace fs = std::filesystem;

// The file is read in binary, so any CR characters are kept. A file that cannot be opened yields
// an empty string.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The file is truncated on each call, so it holds only the two CRLF-terminated lines "[Debug]" and
// "IsDebug=<value>".
void WriteSettings(const fs::path& dir, const char* value) {
  std::ofstream((dir / "Debug.ini").string(), std::ios::binary) << "[Debug]\r\nIsDebug=" << value << "\r\n";
}

// The scratch directory stands in for the host's directory while it lives.
class ScratchHost {
 public:
  // A random 32-bit tag in the directory name keeps separate runs from sharing a directory. The
  // host override is set only when the directory was created, and Ok() reports that.
  ScratchHost() {
    std::error_code ec;
    uint32_t tag = 0;
    vor::platform::RandomBytes(&tag, sizeof tag);
    dir_ = fs::temp_directory_path(ec) / ("vor-demo-log-" + std::to_string(tag));
    fs::create_directories(dir_, ec);
    // A path delimiter is appended, so the override ends with a separator.
    if (!ec) vor::platform::SetHostDirectoryOverride(dir_.string() + vor::platform::PathDelimiter());
    ok_ = !ec;
  }
  // The directory and everything in it are removed. Errors are ignored.
  ~ScratchHost() {
    vor::platform::SetHostDirectoryOverride("");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  ScratchHost(const ScratchHost&) = delete;
  ScratchHost& operator=(const ScratchHost&) = delete;
  bool Ok() const { return ok_; }
  const fs::path& Dir() const { return dir_; }

 private:
  fs::path dir_;
  bool ok_ = false;
};

}  // namespace

bool DemoLog(std::ostream& out) {
  const std::string settings = vor::DebugSettingsFileName();
  // This branch reflects the settings beside the running program, before the scratch override
  // exists.
  if (!vor::IsDebugEnabled()) {
    out << "  beside this program the debug log is off: " << settings << " is missing or does not set IsDebug to Y\n";
  } else {
    // The time is taken just before writing, so the file name and time stamp shown are those
    // computed for it.
    const vor::platform::LocalTime now = vor::platform::Now();
    vor::WriteDebugLog("vor demo: the debug log is on");
    out << "  beside this program the debug log is on (" << settings << ")\n"
        << "  wrote \"[" << vor::LogDateTimeText(now) << "]:vor demo: the debug log is on\"\n"
        << "  to " << vor::DebugLogFileName(now) << "\n";
  }

  ScratchHost host;
  if (!host.Ok()) {
    out << "  (no scratch directory for the rest of this section)\n";
    // A missing scratch directory only shortens the section. DemoLog returns true on every path.
    return true;
  }
  out << "  in a scratch host directory:\n";
  vor::WriteDebugLog("not written: no Debug.ini yet");
  out << "    no Debug.ini: on = " << (vor::IsDebugEnabled() ? "yes" : "no")
      << ", files made: " << (fs::exists(host.Dir() / "Log") ? "some" : "none") << "\n";
  // The value " y " has spaces and is lowercase. The report line shows whether the log still reads
  // it as on.
  WriteSettings(host.Dir(), " y ");
  const vor::platform::LocalTime now = vor::platform::Now();
  vor::WriteDebugLog("first message");
  vor::WriteDebugLog("second message");
  // The file name comes from the same `now` that was taken before the two writes.
  const std::string file = vor::DebugLogFileName(now);
  out << "    IsDebug= y : on = " << (vor::IsDebugEnabled() ? "yes" : "no") << ", "
      << fs::relative(file, host.Dir()).generic_string() << " holds:\n";
  std::istringstream lines(ReadWhole(file));
  for (std::string line; std::getline(lines, line);) {
    // A trailing CR is dropped, so lines ending in CRLF print cleanly.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out << "      " << line << "\n";
  }
  // After switching the log off, the newline count of the same file shows whether the last write
  // added anything.
  WriteSettings(host.Dir(), "N");
  vor::WriteDebugLog("not written: switched off");
  const std::string after = ReadWhole(file);
  out << "    IsDebug=N: on = " << (vor::IsDebugEnabled() ? "yes" : "no") << ", the file still has "
      << std::count(after.begin(), after.end(), '\n') << " lines\n";
  return true;
}

}  // namespace vortool
