/*
 * Computes SHA-0 and SHA-1 with one template whose flag switches on the one-bit rotation in the
 * message expansion; Transform picks the instance from the flag fixed at construction. Calc feeds
 * input through a 64-byte block feeder into Transform. Done pads with 0x80 and the length, writes
 * five big-endian words to the digest, then calls Init so the object can be reused.
 */
#include "vor/crypto/sha.h"

#include "vor/core/byte_order.h"

namespace vor {

using hashing::Rol32;

namespace {

// The message expansion runs in a ring of sixteen words, computed as the rounds need them.
template <bool kRotate>
inline uint32_t Expand(uint32_t* w, int i) {
  // In the ring, slots i+13, i+8, i+2 and i (mod 16) hold w[i-3], w[i-8], w[i-14] and w[i-16]; for
  // i = 16 it reads slots 13, 8, 2 and 0, and the result overwrites slot 0.
  const uint32_t x = w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15];
  return w[i & 15] = kRotate ? Rol32(x, 1) : x;
}

template <bool kRotate>
void ShaTransform(uint32_t* state, const uint8_t* block) {
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = LoadBE32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  auto step = [&](uint32_t f, uint32_t k, uint32_t wi) {
    const uint32_t t = Rol32(a, 5) + f + e + k + wi;
    e = d;
    d = c;
    c = Rol32(b, 30);
    b = a;
    a = t;
  };
#pragma GCC unroll 16
  // The first sixteen rounds use the loaded words directly; expansion starts at round 16.
  for (int i = 0; i < 16; ++i) step(d ^ (b & (c ^ d)), 0x5A827999, w[i]);
#pragma GCC unroll 4
  for (int i = 16; i < 20; ++i) step(d ^ (b & (c ^ d)), 0x5A827999, Expand<kRotate>(w, i));
#pragma GCC unroll 20
  for (int i = 20; i < 40; ++i) step(b ^ c ^ d, 0x6ED9EBA1, Expand<kRotate>(w, i));
#pragma GCC unroll 20
  // Majority of b, c and d: each result bit is the value held by at least two of them.
  for (int i = 40; i < 60; ++i) step((b & c) | (d & (b | c)), 0x8F1BBCDC, Expand<kRotate>(w, i));
#pragma GCC unroll 20
  for (int i = 60; i < 80; ++i) step(b ^ c ^ d, 0xCA62C1D6, Expand<kRotate>(w, i));
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

}  // namespace

TROHash_SHA::TROHash_SHA() : TROHash_SHA(false) {}

TROHash_SHA::TROHash_SHA(bool rotateExpansion) : rotateExpansion_(rotateExpansion) {
  Init();
}

TROHash_SHA::~TROHash_SHA() {
  SecureZero(state_.data(), sizeof state_);
  feeder_.Wipe();
}

void TROHash_SHA::Init() {
  state_ = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  feeder_.Reset();
}

void TROHash_SHA::Transform(const uint8_t* block) {
  if (rotateExpansion_) {
    ShaTransform<true>(state_.data(), block);
  } else {
    ShaTransform<false>(state_.data(), block);
  }
}

void TROHash_SHA::Calc(const void* data, std::size_t size) {
  feeder_.Feed(data, size, [this](const uint8_t* block) { Transform(block); });
}

void TROHash_SHA::Done() {
  feeder_.PadWithLength(0x80, true, [this](const uint8_t* block) { Transform(block); });
  for (int i = 0; i < 5; ++i) StoreBE32(digest_.data() + 4 * i, state_[i]);
  Init();
}

}  // namespace vor
