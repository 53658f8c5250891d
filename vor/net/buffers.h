// The connection's byte buffers.
//
// TIdSimpleBuffer: a memory stream used as a byte block (the scratch receive block, the write
// batch). TIdManagedBuffer: the receive queue. Bytes are appended at the end and consumed from the
// front; consuming only advances a read offset, and the unread bytes move to the start only when
// 32768 consumed bytes have piled up (or all bytes are consumed), so a read never shifts data.
// Taking more than the queue holds raises EIdNotEnoughDataInBuffer "Not enough data in buffer.".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vor/core/stream.h"

namespace vor {

class TIdSimpleBuffer : public TMemoryStream {
  VOR_CLASS(TIdSimpleBuffer, TMemoryStream)
  TIdSimpleBuffer() = default;
  // Appends bytes at the end (the position moves to the end).
  void Append(const void* data, int64_t count);
};

class TIdManagedBuffer : public TIdSimpleBuffer {
  VOR_CLASS(TIdManagedBuffer, TIdSimpleBuffer)
  TIdManagedBuffer() = default;

  static constexpr int64_t kCompactThreshold = 32768;

  // Unread bytes.
  int64_t Count() const { return ConstSize() - readOffset_; }
  const uint8_t* Data() const { return Memory() + readOffset_; }
  // Consumes `count` bytes from the front.
  void Remove(int64_t count);
  // Copies `count` bytes from the front into `dest` and consumes them.
  void Extract(void* dest, int64_t count);
  std::string ExtractString(int64_t count);
  // Offset of `what` among the unread bytes at or after `from`, or -1.
  int64_t IndexOf(std::string_view what, int64_t from = 0) const;
  void Reset();

  // Told the size of every removal (the connection's read progress).
  std::function<void(int64_t)> OnRemove;

 private:
  int64_t readOffset_ = 0;
};

}  // namespace vor
