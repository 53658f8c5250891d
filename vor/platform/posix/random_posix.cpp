#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>

#include "vor/platform/random.h"

namespace vor::platform {

void RandomBytes(void* data, std::size_t size) {
  auto* out = static_cast<unsigned char*>(data);
  std::size_t done = 0;
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    while (done < size) {
      const ssize_t n = ::read(fd, out + done, size - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  if (done < size) {
    thread_local std::mt19937_64 gen(std::random_device{}() ^
                                     static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    while (done < size) {
      const uint64_t v = gen();
      const std::size_t n = size - done < 8 ? size - done : 8;
      std::memcpy(out + done, &v, n);
      done += n;
    }
  }
}

std::array<uint8_t, 16> NewGuidBytes() {
  std::array<uint8_t, 16> b;
  RandomBytes(b.data(), b.size());
  b[7] = static_cast<uint8_t>((b[7] & 0x0F) | 0x40);  // high byte of the third field
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  return b;
}

}  // namespace vor::platform
