// Helpers shared by the access methods' implementation files (not part of the public interface):
// little-endian fields of device structures, a handle that is closed on every path, and the one
// way the methods fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "vor/core/exceptions.h"
#include "vor/platform/device_io.h"

namespace vor::diskinfo_detail {

inline uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint64_t Get64(const uint8_t* p) {
  return uint64_t{Get32(p)} | uint64_t{Get32(p + 4)} << 32;
}
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

[[noreturn]] inline void Fail(const char* message) {
  throw Exception(message);
}

// Closes the device handle when the method leaves, whichever way.
class DeviceHandleGuard {
 public:
  DeviceHandleGuard(platform::DeviceIo& io, platform::DeviceHandle handle) : io_(io), handle_(handle) {}
  ~DeviceHandleGuard() { io_.Close(handle_); }
  DeviceHandleGuard(const DeviceHandleGuard&) = delete;
  DeviceHandleGuard& operator=(const DeviceHandleGuard&) = delete;
  platform::DeviceHandle Get() const { return handle_; }

 private:
  platform::DeviceIo& io_;
  platform::DeviceHandle handle_;
};

// Opens `path` or fails with the methods' open message.
inline platform::DeviceHandle OpenOrFail(platform::DeviceIo& io, const std::string& path, uint32_t access) {
  const platform::DeviceHandle h = io.Open(path, access);
  if (h == platform::kInvalidDeviceHandle) Fail("Can't create device handle!");
  return h;
}

// Appends the bytes of `src` to `dst` from position `pos` on, stopping at the first NUL, at the
// end of `src` or when `dst` is full; bytes below 0x20 are left out when `skipControl`. Returns
// the new position.
inline std::size_t CopyText(std::span<const uint8_t> src, std::span<uint8_t> dst, std::size_t pos, bool skipControl) {
  for (uint8_t c : src) {
    if (c == 0 || pos >= dst.size()) break;
    if (skipControl && c < 0x20) continue;
    dst[pos++] = c;
  }
  return pos;
}

}  // namespace vor::diskinfo_detail
