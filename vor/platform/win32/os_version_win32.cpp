// The operating-system family on Windows: GetVersionExA with the 148-byte OSVERSIONINFOA.
#include <windows.h>

#include "vor/platform/os_version.h"

namespace vor::platform {

namespace {

class Win32OsVersion : public OsVersion {
 public:
  bool GetVersionEx(OsVersionInfo& info) override {
    static_assert(sizeof(OSVERSIONINFOA) == 148);
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof(v);
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    if (!::GetVersionExA(&v)) return false;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    info.MajorVersion = v.dwMajorVersion;
    info.MinorVersion = v.dwMinorVersion;
    info.BuildNumber = v.dwBuildNumber;
    info.PlatformId = v.dwPlatformId;
    info.CSDVersion = v.szCSDVersion;
    return true;
  }
};

}  // namespace

OsVersion& SystemOsVersion() {
  static Win32OsVersion os;
  return os;
}

}  // namespace vor::platform
