// Linux reads as the NT family: the disk reader then takes its device-request road, which the
// Linux device backend answers.
#include <sys/utsname.h>

#include <cstdlib>

#include "vor/platform/os_version.h"

namespace vor::platform {

namespace {

class PosixOsVersion : public OsVersion {
 public:
  bool GetVersionEx(OsVersionInfo& info) override {
    info = OsVersionInfo{};
    info.PlatformId = kVerPlatformWin32Nt;
    utsname u{};
    if (::uname(&u) == 0) {
      char* end = nullptr;
      info.MajorVersion = static_cast<uint32_t>(std::strtoul(u.release, &end, 10));
      if (end != nullptr && *end == '.') info.MinorVersion = static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 10));
      info.CSDVersion = u.sysname;
    }
    return true;
  }
};

}  // namespace

OsVersion& SystemOsVersion() {
  static PosixOsVersion os;
  return os;
}

}  // namespace vor::platform
