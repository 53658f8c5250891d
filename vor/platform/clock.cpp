// The replaceable local-time source, the same on every target.
#include <atomic>

#include "vor/platform/backend.h"
#include "vor/platform/clock.h"

namespace vor::platform {
namespace {
std::atomic<LocalTimeSource> source{nullptr};
}  // namespace

LocalTime Now() {
  const LocalTimeSource s = source.load();
  return s ? s() : backend::SystemNow();
}

LocalTimeSource SetLocalTimeSource(LocalTimeSource s) {
  return source.exchange(s);
}

}  // namespace vor::platform
