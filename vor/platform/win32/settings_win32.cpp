// Settings files on Windows: the system's own private-profile reader.
#include <windows.h>

#include <vector>

#include "vor/platform/settings.h"

namespace vor::platform {

std::string ReadProfileString(const std::string& fileName, std::string_view section, std::string_view key,
                              std::string_view defaultValue, std::size_t bufferSize) {
  if (bufferSize == 0) return {};
  // The reader takes no counted strings and a 32-bit buffer size.
  const std::string sectionZ(section), keyZ(key), defaultZ(defaultValue);
  const DWORD size = bufferSize > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(bufferSize);
  std::vector<char> buffer(size);
  const DWORD n = ::GetPrivateProfileStringA(sectionZ.c_str(), keyZ.c_str(), defaultZ.c_str(), buffer.data(), size,
                                             fileName.c_str());
  return std::string(buffer.data(), n < size ? n : size - 1);
}

}  // namespace vor::platform
