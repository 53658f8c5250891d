/*
 * Implements appending to the buffers and consuming from the managed one. Extract and
 * ExtractString check the unread count, copy from the front, then call Remove. Remove alone
 * advances the read offset, decides when to compact and reports the removal.
 */
#include "vor/net/buffers.h"

#include <cstring>

#include "vor/net/exceptions.h"

namespace vor {

void TIdSimpleBuffer::Append(const void* data, int64_t count) {
  if (count <= 0) return;
  Seek(0, soEnd);
  WriteBuffer(data, count);
}

void TIdManagedBuffer::Remove(int64_t count) {
  if (count <= 0) return;
  if (count > Count()) throw EIdNotEnoughDataInBuffer("Not enough data in buffer.");
  readOffset_ += count;
  // If everything is consumed the stream just empties. Otherwise, once the offset reaches 32768
  // the unread tail moves to the front; e.g. offset 40000 of size 40100 leaves 100 bytes at offset
  // 0.
  if (readOffset_ == ConstSize()) {
    SetSize(0);
    readOffset_ = 0;
  } else if (readOffset_ >= kCompactThreshold) {
    const int64_t left = Count();
    std::memmove(Memory(), Memory() + readOffset_, static_cast<std::size_t>(left));
    SetSize(left);
    readOffset_ = 0;
  }
  if (OnRemove) OnRemove(count);
}

void TIdManagedBuffer::Extract(void* dest, int64_t count) {
  if (count <= 0) return;
  if (count > Count()) throw EIdNotEnoughDataInBuffer("Not enough data in buffer.");
  std::memcpy(dest, Data(), static_cast<std::size_t>(count));
  Remove(count);
}

std::string TIdManagedBuffer::ExtractString(int64_t count) {
  if (count <= 0) return {};
  if (count > Count()) throw EIdNotEnoughDataInBuffer("Not enough data in buffer.");
  std::string out(reinterpret_cast<const char*>(Data()), static_cast<std::size_t>(count));
  Remove(count);
  return out;
}

int64_t TIdManagedBuffer::IndexOf(std::string_view what, int64_t from) const {
  if (what.empty() || from < 0) return -1;
  const std::string_view all(reinterpret_cast<const char*>(Data()), static_cast<std::size_t>(Count()));
  // A start at or past the unread count finds nothing, even for a match that would fit.
  if (static_cast<std::size_t>(from) >= all.size()) return -1;
  const std::size_t at = all.find(what, static_cast<std::size_t>(from));
  return at == std::string_view::npos ? -1 : static_cast<int64_t>(at);
}

void TIdManagedBuffer::Reset() {
  SetSize(0);
  readOffset_ = 0;
}

}  // namespace vor
