// The host executable's path from the module file name of the process image (not of this
// library: the DLL lives wherever the host loaded it from).
#include "vor/platform/host.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <mutex>

namespace vor::platform {

namespace {
std::mutex overrideMutex;
std::string hostOverride;

bool IsDelimiter(char c) {
  return c == '\\' || c == '/';
}
}  // namespace

std::string HostExecutablePath() {
  // Long paths ("\\?\" prefixed) may exceed MAX_PATH; grow until the name fits.
  std::string buf(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

std::string HostDirectory() {
  {
    std::lock_guard<std::mutex> g(overrideMutex);
    if (!hostOverride.empty()) {
      std::string d = hostOverride;
      if (!IsDelimiter(d.back())) d += '\\';
      return d;
    }
  }
  const std::string exe = HostExecutablePath();
  const std::size_t slash = exe.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".\\") : exe.substr(0, slash + 1);
}

void SetHostDirectoryOverride(const std::string& directory) {
  std::lock_guard<std::mutex> g(overrideMutex);
  hostOverride = directory;
}

char PathDelimiter() {
  return '\\';
}

void SetStandardInputBinary() {
  _setmode(_fileno(stdin), _O_BINARY);
}

}  // namespace vor::platform
