#include "vor/crypto/ripemd.h"

#include <cstring>

#include "vor/core/byte_order.h"

namespace vor {
namespace {

// Message word order and rotation amounts of the four rounds of the left and right lines.
constexpr uint8_t kWordLeft[64] = {0, 1,  2,  3,  4,  5,  6,  7, 8,  9, 10, 11, 12, 13, 14, 15,  //
                                   7, 4,  13, 1,  10, 6,  15, 3, 12, 0, 9,  5,  2,  14, 11, 8,   //
                                   3, 10, 14, 4,  9,  15, 8,  1, 2,  7, 0,  6,  13, 11, 5,  12,  //
                                   1, 9,  11, 10, 0,  8,  12, 4, 13, 3, 7,  15, 14, 5,  6,  2};
constexpr uint8_t kWordRight[64] = {5,  14, 7, 0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,  //
                                    6,  11, 3, 7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,   //
                                    15, 5,  1, 3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,  //
                                    8,  6,  4, 1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14};
constexpr uint8_t kShiftLeft[64] = {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,   //
                                    7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,  //
                                    11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,   //
                                    11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12};
constexpr uint8_t kShiftRight[64] = {8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,   //
                                     9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,  //
                                     9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,   //
                                     15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8};
constexpr uint32_t kConstLeft[4] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC};
constexpr uint32_t kConstRight[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};

inline uint32_t Rol(uint32_t x, unsigned n) {
  return (x << n) | (x >> (32 - n));
}

inline uint32_t F(int round, uint32_t x, uint32_t y, uint32_t z) {
  switch (round) {
    case 0:
      return x ^ y ^ z;
    case 1:
      return (x & y) | (~x & z);
    case 2:
      return (x | ~y) ^ z;
    default:
      return (x & z) | (y & ~z);
  }
}

}  // namespace

TROHash_RipeMD256::TROHash_RipeMD256() {
  Init();
}

TROHash_RipeMD256::~TROHash_RipeMD256() {
  SecureZero(state_.data(), sizeof state_);
  SecureZero(pending_.data(), pending_.size());
}

void TROHash_RipeMD256::Init() {
  state_ = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567};
  pendingSize_ = 0;
  totalBytes_ = 0;
}

void TROHash_RipeMD256::Transform(const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  uint32_t aa = state_[4], bb = state_[5], cc = state_[6], dd = state_[7];
  for (int round = 0; round < 4; ++round) {
    for (int j = 0; j < 16; ++j) {
      const int step = round * 16 + j;
      uint32_t t = Rol(a + F(round, b, c, d) + x[kWordLeft[step]] + kConstLeft[round], kShiftLeft[step]);
      a = d;
      d = c;
      c = b;
      b = t;
      t = Rol(aa + F(3 - round, bb, cc, dd) + x[kWordRight[step]] + kConstRight[round], kShiftRight[step]);
      aa = dd;
      dd = cc;
      cc = bb;
      bb = t;
    }
    // The two lines exchange one chaining variable after each round.
    switch (round) {
      case 0:
        std::swap(a, aa);
        break;
      case 1:
        std::swap(b, bb);
        break;
      case 2:
        std::swap(c, cc);
        break;
      default:
        std::swap(d, dd);
        break;
    }
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += aa;
  state_[5] += bb;
  state_[6] += cc;
  state_[7] += dd;
}

void TROHash_RipeMD256::Calc(const void* data, std::size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  totalBytes_ += size;
  if (pendingSize_ > 0) {
    const std::size_t n = std::min(size, pending_.size() - pendingSize_);
    std::memcpy(pending_.data() + pendingSize_, p, n);
    pendingSize_ += n;
    p += n;
    size -= n;
    if (pendingSize_ < pending_.size()) return;
    Transform(pending_.data());
    pendingSize_ = 0;
  }
  for (; size >= 64; size -= 64, p += 64) Transform(p);
  if (size > 0) {
    std::memcpy(pending_.data(), p, size);
    pendingSize_ = size;
  }
}

void TROHash_RipeMD256::Done() {
  const uint64_t bits = totalBytes_ * 8;
  uint8_t pad[72] = {0x80};
  const std::size_t padSize = (pendingSize_ < 56 ? 56 : 120) - pendingSize_;
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (8 * i));
  Calc(pad, padSize);
  Calc(length, 8);
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 4; ++k) digest_[4 * i + k] = static_cast<uint8_t>(state_[i] >> (8 * k));
  }
  Init();
}

}  // namespace vor
