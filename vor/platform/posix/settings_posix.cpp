// Settings files on Linux: the file is read (up to a cap) and handed to our parser.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "vor/platform/settings.h"

namespace vor::platform {

std::string ReadProfileString(const std::string& fileName, std::string_view section, std::string_view key,
                              std::string_view defaultValue, std::size_t bufferSize) {
  std::string text;
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char chunk[4096];
    while (text.size() < kMaxSettingsFileSize) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (text.size() > kMaxSettingsFileSize) text.resize(kMaxSettingsFileSize);
  }
  return ParseProfileString(text, section, key, defaultValue, bufferSize);
}

}  // namespace vor::platform
