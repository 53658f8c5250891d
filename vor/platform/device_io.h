// Disk device I/O (platform layer): open a device by its NT device path, send it device requests
// by control code, close it. This is the only road by which the disk identity reader's device
// methods reach a disk.
//
// The interface keeps the shape of the Windows calls it stands for (CreateFileA with an access
// mask, DeviceIoControl with input and output buffers and a bytes-returned count, CloseHandle), so
// the methods above it build and read the very structures a Windows driver exchanges, byte for
// byte, on every backend:
// - win32: the real calls;
// - posix (Linux): "\\.\PhysicalDriveN" is the Nth whole disk, and each request is answered from
//   what Linux offers (see vor/platform/posix/linux_disks.h);
// - fake: recorded replies per device path and request code (vor/platform/fake/fake_device_io.h).
//
// Contract:
// - Open returns kInvalidDeviceHandle on failure, otherwise a handle that must be given back to
//   Close exactly once.
// - Control answers false when the request failed (the output buffer then holds nothing the
//   caller may use) and true when it succeeded, with *bytesReturned set to the bytes written. It
//   never writes past outSize and never reads past inSize; `in` and `out` may be the same buffer.
// - A request that the device or the backend cannot answer fails as the Windows call would, so
//   that callers run their fallbacks.
// - Backends are safe to call from several threads; the disk reader itself is not.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vor::platform {

using DeviceHandle = intptr_t;
inline constexpr DeviceHandle kInvalidDeviceHandle = -1;

// Access masks of Open.
inline constexpr uint32_t kGenericRead = 0x80000000u;
inline constexpr uint32_t kGenericWrite = 0x40000000u;
inline constexpr uint32_t kNoDataAccess = 0;

// Device request codes used by the disk identity reader.
inline constexpr uint32_t kSmartGetVersion = 0x00074080u;
inline constexpr uint32_t kSmartRcvDriveData = 0x0007C088u;
inline constexpr uint32_t kIoctlScsiPassThrough = 0x0004D004u;
inline constexpr uint32_t kIoctlScsiMiniport = 0x0004D008u;
inline constexpr uint32_t kIoctlScsiGetInquiryData = 0x0004100Cu;
inline constexpr uint32_t kIoctlStorageQueryProperty = 0x002D1400u;
inline constexpr uint32_t kIoctlDiskGetDriveGeometryEx = 0x000700A0u;

class DeviceIo {
 public:
  virtual ~DeviceIo() = default;
  // CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, no security attributes,
  // OPEN_EXISTING, flags 0, no template).
  virtual DeviceHandle Open(std::string_view path, uint32_t access) = 0;
  // DeviceIoControl(handle, code, in, inSize, out, outSize, bytesReturned, no overlapped).
  virtual bool Control(DeviceHandle handle, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                       uint32_t* bytesReturned) = 0;
  // CloseHandle.
  virtual bool Close(DeviceHandle handle) = 0;
  // Why the calling thread's last Open failed, in the system's words and naming what was opened
  // ("cannot open /dev/sdb: Permission denied"), or empty when it succeeded or the backend keeps no reason.
  virtual std::string LastOpenFailure() const { return {}; }
};

// The backend of the system the library runs on (one per process).
DeviceIo& SystemDeviceIo();

}  // namespace vor::platform
