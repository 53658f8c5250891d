/*
 * Fills buffers from /dev/urandom and builds random GUIDs from those bytes.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "vor/platform/backend.h"
#include "vor/platform/random.h"

namespace vor::platform {

std::size_t backend::SystemRandomBytes(unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    while (done < size) {
      const ssize_t n = ::read(fd, out + done, size - done);
      // A failed or empty read stops the loop, so the returned count can fall short of size.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  return done;
}

std::array<uint8_t, 16> NewGuidBytes() {
  std::array<uint8_t, 16> b;
  RandomBytes(b.data(), b.size());
  b[7] = static_cast<uint8_t>((b[7] & 0x0F) | 0x40);  // high byte of the third field
  // Keeps the low six bits and sets the top two to 10.
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  return b;
}

}  // namespace vor::platform
