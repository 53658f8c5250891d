/*
 * Answers host paths on Linux. The executable's path comes from /proc/self/exe. The host directory
 * is either the override, read and written under a mutex, or the executable's own directory, and
 * it always ends in a slash.
 */
#include <limits.h>
#include <unistd.h>

#include <mutex>

#include "vor/platform/host.h"

namespace vor::platform {

namespace {
std::mutex overrideMutex;
std::string hostOverride;
}  // namespace

std::string HostExecutablePath() {
  char buf[PATH_MAX + 1];
  // readlink does not add a terminator, so the string is built from the length it returns; an
  // error or an empty link gives an empty path.
  const ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string HostDirectory() {
  {
    std::lock_guard<std::mutex> g(overrideMutex);
    if (!hostOverride.empty()) {
      std::string d = hostOverride;
      if (d.back() != '/') d += '/';
      return d;
    }
  }
  const std::string exe = HostExecutablePath();
  const std::size_t slash = exe.rfind('/');
  // Without a slash, including an empty path, the current directory "./" is used.
  return slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
}

void SetHostDirectoryOverride(const std::string& directory) {
  std::lock_guard<std::mutex> g(overrideMutex);
  hostOverride = directory;
}

char PathDelimiter() {
  return '/';
}

void SetStandardInputBinary() {}

}  // namespace vor::platform
