/*
 * Keeps devices in a table keyed by lower-cased path, and open handles in a table that maps each
 * handle back to its device key. Open checks the first table to hand out a handle; Control turns a
 * handle back into a device to find the reply for a code; Close drops the handle. Open and Control
 * log each call before deciding its outcome, so failed calls appear in the log too.
 */
#include "vor/platform/fake/fake_device_io.h"

#include <algorithm>
#include <cstring>

#include "vor/text/strings.h"

namespace vor::platform {

void FakeDeviceIo::AddDevice(const std::string& path, std::optional<uint32_t> allowedAccess) {
  devices_[LowerCase(path)].AllowedAccess = allowedAccess;
}

void FakeDeviceIo::SetReply(const std::string& path, uint32_t code, Reply reply) {
  devices_[LowerCase(path)].Replies[code] = std::move(reply);
}

std::vector<FakeDeviceIo::Request> FakeDeviceIo::RequestsOf(uint32_t code) const {
  std::vector<Request> out;
  for (const Request& r : requests_) {
    if (r.Code == code) out.push_back(r);
  }
  return out;
}

void FakeDeviceIo::ClearLog() {
  opens_.clear();
  requests_.clear();
  badCloses_ = 0;
}

DeviceHandle FakeDeviceIo::Open(std::string_view path, uint32_t access) {
  const std::string key = LowerCase(path);
  const auto it = devices_.find(key);
  // A mask passes when it asks for no bit outside AllowedAccess: with 0x3 allowed, 0x1 opens but
  // 0x5 fails because of 0x4. Without a limit, any mask opens.
  const bool ok = it != devices_.end() && (!it->second.AllowedAccess || (access & ~*it->second.AllowedAccess) == 0);
  opens_.push_back({std::string(path), access, ok});
  if (!ok) return kInvalidDeviceHandle;
  // Handles start at 100 and only grow, so a closed handle is never handed out again and closing
  // it twice counts as a bad close.
  const DeviceHandle h = nextHandle_++;
  handles_[h] = key;
  return h;
}

bool FakeDeviceIo::Control(DeviceHandle handle, uint32_t code, const void* in, uint32_t inSize, void* out,
                           uint32_t outSize, uint32_t* bytesReturned) {
  const auto h = handles_.find(handle);
  Request request;
  request.Code = code;
  request.OutSize = outSize;
  if (in != nullptr) {
    const auto* bytes = static_cast<const uint8_t*>(in);
    request.Input.assign(bytes, bytes + inSize);
  }
  if (h != handles_.end()) request.Path = h->second;
  // A handle that is not open is still logged, with an empty path, before the call fails.
  requests_.push_back(std::move(request));
  if (h == handles_.end()) return false;
  const Device& device = devices_[h->second];
  const auto reply = device.Replies.find(code);
  if (reply == device.Replies.end() || !reply->second.Ok) return false;
  // A 12-byte reply into an 8-byte buffer copies 8 bytes and reports 8, unless BytesReturned gives
  // another count.
  const std::size_t n = std::min<std::size_t>(reply->second.Output.size(), outSize);
  if (n != 0) std::memcpy(out, reply->second.Output.data(), n);
  if (bytesReturned != nullptr) *bytesReturned = reply->second.BytesReturned.value_or(static_cast<uint32_t>(n));
  return true;
}

bool FakeDeviceIo::Close(DeviceHandle handle) {
  if (handles_.erase(handle) == 0) {
    ++badCloses_;
    return false;
  }
  return true;
}

}  // namespace vor::platform
