// What the host tells about itself on every system.
#include <atomic>

#include "vor/platform/host.h"

namespace vor::platform {

namespace {
std::atomic<bool> loadedAsLibrary{false};
}

bool LoadedAsLibrary() {
  return loadedAsLibrary.load();
}
void SetLoadedAsLibrary(bool value) {
  loadedAsLibrary = value;
}

}  // namespace vor::platform
