// Fake disk device I/O for tests: devices by path, recorded replies per device path and request
// code, and a log of every request's input bytes and of every open and close, so tests can check
// the bytes a method sends and that it closes every handle on every path.
//
// Paths compare case-insensitively, as Windows device names do. A device opens only with an
// access mask it allows (any, by default); a request without a recorded reply fails.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vor/platform/device_io.h"

namespace vor::platform {

class FakeDeviceIo : public DeviceIo {
 public:
  struct Reply {
    bool Ok = true;
    std::vector<uint8_t> Output;            // copied into the output buffer (cut at its size)
    std::optional<uint32_t> BytesReturned;  // default: the bytes copied
  };
  struct Request {
    std::string Path;  // lower-cased; empty when the handle was not open
    uint32_t Code = 0;
    std::vector<uint8_t> Input;  // the input bytes as sent
    uint32_t OutSize = 0;
  };
  struct OpenCall {
    std::string Path;
    uint32_t Access = 0;
    bool Ok = false;
  };

  // A device that opens; `allowedAccess` limits the access masks it accepts.
  void AddDevice(const std::string& path, std::optional<uint32_t> allowedAccess = std::nullopt);
  // The reply of request `code` on `path` (adds the device when unknown).
  void SetReply(const std::string& path, uint32_t code, Reply reply);
  void SetReply(const std::string& path, uint32_t code, std::vector<uint8_t> output) {
    SetReply(path, code, Reply{true, std::move(output), std::nullopt});
  }
  void SetFailure(const std::string& path, uint32_t code) { SetReply(path, code, Reply{false, {}, std::nullopt}); }

  const std::vector<OpenCall>& Opens() const { return opens_; }
  const std::vector<Request>& Requests() const { return requests_; }
  // Requests of one code, in order.
  std::vector<Request> RequestsOf(uint32_t code) const;
  int OpenHandles() const { return static_cast<int>(handles_.size()); }
  // Close calls with a handle that was not open (double closes included).
  int BadCloses() const { return badCloses_; }
  void ClearLog();

  DeviceHandle Open(std::string_view path, uint32_t access) override;
  bool Control(DeviceHandle handle, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
               uint32_t* bytesReturned) override;
  bool Close(DeviceHandle handle) override;

 private:
  struct Device {
    std::optional<uint32_t> AllowedAccess;
    std::map<uint32_t, Reply> Replies;
  };
  std::map<std::string, Device> devices_;  // by lower-cased path
  std::map<DeviceHandle, std::string> handles_;
  DeviceHandle nextHandle_ = 100;
  std::vector<OpenCall> opens_;
  std::vector<Request> requests_;
  int badCloses_ = 0;
};

}  // namespace vor::platform
