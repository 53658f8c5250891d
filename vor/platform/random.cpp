// Random bytes: the system's generator, and where it fails a seeded generator for the rest, so
// RandomBytes never fails.
#include "vor/platform/random.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>

#include "vor/platform/backend.h"

namespace vor::platform {

void RandomBytes(void* data, std::size_t size) {
  auto* out = static_cast<unsigned char*>(data);
  std::size_t done = backend::SystemRandomBytes(out, size);
  if (done < size) {
    thread_local std::mt19937_64 gen(
        std::random_device{}() ^ static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    while (done < size) {
      const uint64_t v = gen();
      const std::size_t n = size - done < 8 ? size - done : 8;
      std::memcpy(out + done, &v, n);
      done += n;
    }
  }
}

}  // namespace vor::platform
