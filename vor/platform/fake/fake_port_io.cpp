/*
 * Serves scripted port reads and logs every write. Each read is counted for its port before its
 * value is chosen.
 */
#include "vor/platform/fake/fake_port_io.h"

#include <algorithm>

namespace vor::platform {

int FakePortIo::Reads(uint16_t port) const {
  const auto it = reads_.find(port);
  return it == reads_.end() ? 0 : it->second;
}

bool FakePortIo::PortRead(uint16_t port, int size, uint32_t& value) {
  if (!Available) return false;
  ++reads_[port];
  const auto it = scripts_.find(port);
  if (it == scripts_.end() || it->second.Values.empty()) {
    // An unscripted port reads as all ones at the width asked for; any size other than 2 or 4
    // reads as one byte.
    value = size == 2 ? 0xFFFF : size == 4 ? 0xFFFFFFFF : 0xFF;
    return true;
  }
  Script& s = it->second;
  // Next stops at the end of the list, so the last value repeats: {1, 2} reads 1, 2, 2, 2.
  value = s.Values[std::min(s.Next, s.Values.size() - 1)];
  if (s.Next < s.Values.size()) ++s.Next;
  return true;
}

bool FakePortIo::PortWrite(uint16_t port, uint32_t value, int size) {
  if (!Available) return false;
  writes_.push_back({port, value, size == 2 || size == 4 ? size : 1});
  return true;
}

}  // namespace vor::platform
