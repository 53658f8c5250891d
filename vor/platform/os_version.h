// Operating-system version (platform layer), as GetVersionExA reports it.
//
// The disk reader tells the Windows NT family (platform id 2) from the Windows 9x family (1) to
// choose its access methods. Linux reads as the NT family, so the device-request road is taken.
#pragma once

#include <cstdint>
#include <string>

namespace vor::platform {

inline constexpr uint32_t kVerPlatformWin32Windows = 1;
inline constexpr uint32_t kVerPlatformWin32Nt = 2;

struct OsVersionInfo {
  uint32_t MajorVersion = 0;
  uint32_t MinorVersion = 0;
  uint32_t BuildNumber = 0;
  uint32_t PlatformId = 0;
  std::string CSDVersion;
};

class OsVersion {
 public:
  virtual ~OsVersion() = default;
  // GetVersionExA with the 148-byte OSVERSIONINFOA; false when the call failed.
  virtual bool GetVersionEx(OsVersionInfo& info) = 0;
};

OsVersion& SystemOsVersion();

}  // namespace vor::platform
