// Message buffering shared by the block hashes: input is gathered into blocks of B bytes and every
// full block goes to the hash's compression function; Pad completes the message with the hash's
// padding rule. Internal to the hash classes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vor/crypto/protection.h"

namespace vor::hashing {

template <std::size_t B>
class BlockFeeder {
 public:
  static constexpr std::size_t kBlockSize = B;

  void Reset() {
    pendingSize_ = 0;
    totalBytes_ = 0;
  }
  uint64_t TotalBytes() const { return totalBytes_; }

  // Hands every completed block to `compress(const uint8_t* block)`.
  template <class Compress>
  void Feed(const void* data, std::size_t size, Compress&& compress) {
    const auto* p = static_cast<const uint8_t*>(data);
    totalBytes_ += size;
    if (pendingSize_ > 0) {
      const std::size_t n = std::min(size, B - pendingSize_);
      std::memcpy(pending_.data() + pendingSize_, p, n);
      pendingSize_ += n;
      p += n;
      size -= n;
      if (pendingSize_ < B) return;
      compress(pending_.data());
      pendingSize_ = 0;
    }
    for (; size >= B; size -= B, p += B) compress(p);
    if (size > 0) {
      std::memcpy(pending_.data(), p, size);
      pendingSize_ = size;
    }
  }

  // The usual strengthening: the byte `marker`, zero bytes, then `tailSize` bytes of `tail`, so
  // that the tail ends a block.
  template <class Compress>
  void Pad(uint8_t marker, const uint8_t* tail, std::size_t tailSize, Compress&& compress) {
    pending_[pendingSize_++] = marker;
    if (pendingSize_ > B - tailSize) {
      std::memset(pending_.data() + pendingSize_, 0, B - pendingSize_);
      compress(pending_.data());
      pendingSize_ = 0;
    }
    std::memset(pending_.data() + pendingSize_, 0, B - tailSize - pendingSize_);
    std::memcpy(pending_.data() + B - tailSize, tail, tailSize);
    compress(pending_.data());
    pendingSize_ = 0;
  }

  // Pad with the message length in bits as a 64-bit number in the given byte order.
  template <class Compress>
  void PadWithLength(uint8_t marker, bool bigEndian, Compress&& compress) {
    const uint64_t bits = totalBytes_ * 8;
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[bigEndian ? 7 - i : i] = static_cast<uint8_t>(bits >> (8 * i));
    Pad(marker, length, 8, compress);
  }

  // Completes a started block with zero bytes and compresses it (nothing when none is started).
  template <class Compress>
  void FlushZeroPadded(Compress&& compress) {
    if (pendingSize_ == 0) return;
    std::memset(pending_.data() + pendingSize_, 0, B - pendingSize_);
    compress(pending_.data());
    pendingSize_ = 0;
  }

  void Wipe() {
    SecureZero(pending_.data(), pending_.size());
    Reset();
  }

 private:
  alignas(8) std::array<uint8_t, B> pending_{};
  std::size_t pendingSize_ = 0;
  uint64_t totalBytes_ = 0;
};

constexpr uint32_t Rol32(uint32_t x, unsigned n) {
  return (x << n) | (x >> ((32 - n) & 31));
}
constexpr uint32_t Ror32(uint32_t x, unsigned n) {
  return (x >> n) | (x << ((32 - n) & 31));
}

}  // namespace vor::hashing
