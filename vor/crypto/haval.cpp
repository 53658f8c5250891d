#include "vor/crypto/haval.h"

#include "vor/core/byte_order.h"

namespace vor {

using hashing::Ror32;

namespace {

// The fraction of pi in 32-bit words (shared with Blowfish): the first eight are HAVAL's initial
// state, the next 128 the constants of passes two to five, 32 each.
constexpr uint32_t kPi[18 + 4 * 256] = {
#include "vor/crypto/blowfish_init.inc"
};

// The order in which passes two to five take the 32 message words (pass one takes them in order).
constexpr uint8_t kOrder[4][32] = {{5,  14, 26, 18, 11, 28, 7,  16, 0,  23, 20, 22, 1, 10, 4,  8,
                                    30, 3,  21, 9,  17, 24, 29, 6,  19, 12, 15, 13, 2, 25, 31, 27},
                                   {19, 9,  4, 20, 28, 17, 8,  22, 29, 14, 25, 12, 24, 30, 16, 26,
                                    31, 15, 7, 3,  1,  0,  18, 27, 13, 6,  21, 10, 23, 11, 5,  2},
                                   {24, 4,  0,  14, 2, 7,  28, 23, 26, 6,  30, 20, 18, 25, 19, 3,
                                    22, 11, 31, 21, 8, 27, 12, 9,  1,  29, 5,  15, 17, 10, 16, 13},
                                   {27, 3, 21, 26, 17, 11, 20, 29, 19, 0,  12, 7,  13, 8, 31, 10,
                                    5,  9, 14, 30, 18, 6,  28, 24, 2,  23, 16, 22, 4,  1, 25, 15}};

// The permutations phi(passes, pass) of the seven inputs of the boolean function of each pass: entry
// k names which input x0..x6 becomes the function's argument x(6 - k).
constexpr uint8_t kPhi[3][5][7] = {
    {{1, 0, 3, 5, 6, 2, 4}, {4, 2, 1, 0, 5, 3, 6}, {6, 1, 2, 3, 4, 5, 0}, {}, {}},
    {{2, 6, 1, 4, 5, 3, 0}, {3, 5, 2, 0, 1, 6, 4}, {1, 4, 3, 6, 0, 2, 5}, {6, 4, 0, 5, 2, 1, 3}, {}},
    {{3, 4, 1, 0, 5, 2, 6},
     {6, 2, 1, 0, 3, 4, 5},
     {2, 6, 0, 4, 3, 1, 5},
     {1, 5, 3, 2, 0, 4, 6},
     {2, 5, 0, 6, 4, 3, 1}}};

// The five boolean functions F1..F5 of seven words.
template <int kFn>
inline uint32_t F(uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1, uint32_t x0) {
  if constexpr (kFn == 1) return (x1 & (x0 ^ x4)) ^ (x2 & x5) ^ (x3 & x6) ^ x0;
  if constexpr (kFn == 2) return (x2 & ((x1 & ~x3) ^ (x4 & x5) ^ x6 ^ x0)) ^ (x4 & (x1 ^ x5)) ^ (x3 & x5) ^ x0;
  if constexpr (kFn == 3) return (x3 & ((x1 & x2) ^ x6 ^ x0)) ^ (x1 & x4) ^ (x2 & x5) ^ x0;
  if constexpr (kFn == 4) {
    return (x4 & ((x5 & ~x2) ^ (x3 & ~x6) ^ x1 ^ x6 ^ x0)) ^ (x3 & ((x1 & x2) ^ x5 ^ x6)) ^ (x2 & x6) ^ x0;
  }
  return (x0 & ((x1 & x2 & x3) ^ ~x5)) ^ (x1 & x4) ^ (x2 & x5) ^ (x3 & x6);
}

// One pass of 32 steps: step i rewrites state word (7 - i) mod 8 from the seven others, which take
// the roles x6..x0 in turn.
template <int kPasses, int kPass>
inline void Pass(uint32_t* t, const uint32_t* w) {
  constexpr const uint8_t* phi = kPhi[kPasses - 3][kPass - 1];
#pragma GCC unroll 32
  for (int i = 0; i < 32; ++i) {
    auto x = [&](int k) { return t[(k - i + 32) & 7]; };
    const uint32_t f = F<kPass>(x(phi[0]), x(phi[1]), x(phi[2]), x(phi[3]), x(phi[4]), x(phi[5]), x(phi[6]));
    uint32_t& x7 = t[(7 - i + 32) & 7];
    const uint32_t word = kPass == 1 ? w[i] : w[kOrder[kPass - 2][i]];
    const uint32_t k = kPass == 1 ? 0 : kPi[8 + 32 * (kPass - 2) + i];
    x7 = Ror32(f, 7) + Ror32(x7, 11) + word + k;
  }
}

template <int kPasses>
void Compress(uint32_t* state, const uint8_t* block) {
  uint32_t w[32];
  for (int i = 0; i < 32; ++i) w[i] = LoadLE32(block + 4 * i);
  uint32_t t[8];
  for (int i = 0; i < 8; ++i) t[i] = state[i];
  Pass<kPasses, 1>(t, w);
  Pass<kPasses, 2>(t, w);
  Pass<kPasses, 3>(t, w);
  if constexpr (kPasses >= 4) Pass<kPasses, 4>(t, w);
  if constexpr (kPasses >= 5) Pass<kPasses, 5>(t, w);
  for (int i = 0; i < 8; ++i) state[i] += t[i];
}

// Folds the eight state words into the first digestBits / 32 of them.
void Tailor(uint32_t* t, int digestBits) {
  switch (digestBits) {
    case 128: {
      uint32_t temp = (t[7] & 0x000000FF) | (t[6] & 0xFF000000) | (t[5] & 0x00FF0000) | (t[4] & 0x0000FF00);
      t[0] += Ror32(temp, 8);
      temp = (t[7] & 0x0000FF00) | (t[6] & 0x000000FF) | (t[5] & 0xFF000000) | (t[4] & 0x00FF0000);
      t[1] += Ror32(temp, 16);
      temp = (t[7] & 0x00FF0000) | (t[6] & 0x0000FF00) | (t[5] & 0x000000FF) | (t[4] & 0xFF000000);
      t[2] += Ror32(temp, 24);
      temp = (t[7] & 0xFF000000) | (t[6] & 0x00FF0000) | (t[5] & 0x0000FF00) | (t[4] & 0x000000FF);
      t[3] += temp;
      break;
    }
    case 160: {
      uint32_t temp = (t[7] & 0x3F) | (t[6] & (0x7Fu << 25)) | (t[5] & (0x3Fu << 19));
      t[0] += Ror32(temp, 19);
      temp = (t[7] & (0x3Fu << 6)) | (t[6] & 0x3F) | (t[5] & (0x7Fu << 25));
      t[1] += Ror32(temp, 25);
      temp = (t[7] & (0x7Fu << 12)) | (t[6] & (0x3Fu << 6)) | (t[5] & 0x3F);
      t[2] += temp;
      temp = (t[7] & (0x3Fu << 19)) | (t[6] & (0x7Fu << 12)) | (t[5] & (0x3Fu << 6));
      t[3] += temp >> 6;
      temp = (t[7] & (0x7Fu << 25)) | (t[6] & (0x3Fu << 19)) | (t[5] & (0x7Fu << 12));
      t[4] += temp >> 12;
      break;
    }
    case 192: {
      uint32_t temp = (t[7] & 0x1F) | (t[6] & (0x3Fu << 26));
      t[0] += Ror32(temp, 26);
      temp = (t[7] & (0x1Fu << 5)) | (t[6] & 0x1F);
      t[1] += temp;
      temp = (t[7] & (0x3Fu << 10)) | (t[6] & (0x1Fu << 5));
      t[2] += temp >> 5;
      temp = (t[7] & (0x1Fu << 16)) | (t[6] & (0x3Fu << 10));
      t[3] += temp >> 10;
      temp = (t[7] & (0x1Fu << 21)) | (t[6] & (0x1Fu << 16));
      t[4] += temp >> 16;
      temp = (t[7] & (0x3Fu << 26)) | (t[6] & (0x1Fu << 21));
      t[5] += temp >> 21;
      break;
    }
    case 224:
      t[0] += (t[7] >> 27) & 0x1F;
      t[1] += (t[7] >> 22) & 0x1F;
      t[2] += (t[7] >> 18) & 0x0F;
      t[3] += (t[7] >> 13) & 0x1F;
      t[4] += (t[7] >> 9) & 0x0F;
      t[5] += (t[7] >> 4) & 0x1F;
      t[6] += t[7] & 0x0F;
      break;
    default:
      break;
  }
}

}  // namespace

TROHash_Haval::TROHash_Haval(int digestBits) : digestBits_(digestBits) {
  Init();
}

TROHash_Haval::~TROHash_Haval() {
  SecureZero(state_.data(), sizeof state_);
  feeder_.Wipe();
}

void TROHash_Haval::SetPasses(int passes) {
  if (passes < 3 || passes > 5) throw EROProtection::CreateFmt("HAVAL has 3, 4 or 5 passes, not %d.", passes);
  passes_ = passes;
  Init();
}

void TROHash_Haval::Init() {
  for (int i = 0; i < 8; ++i) state_[i] = kPi[i];
  feeder_.Reset();
}

void TROHash_Haval::Transform(const uint8_t* block) {
  switch (passes_) {
    case 3:
      Compress<3>(state_.data(), block);
      break;
    case 4:
      Compress<4>(state_.data(), block);
      break;
    default:
      Compress<5>(state_.data(), block);
      break;
  }
}

void TROHash_Haval::Calc(const void* data, std::size_t size) {
  feeder_.Feed(data, size, [this](const uint8_t* block) { Transform(block); });
}

void TROHash_Haval::Done() {
  // The tail: version 1, the pass count and the digest length, then the message length in bits.
  uint8_t tail[10];
  tail[0] = static_cast<uint8_t>(((digestBits_ & 3) << 6) | ((passes_ & 7) << 3) | 1);
  tail[1] = static_cast<uint8_t>(digestBits_ >> 2);
  StoreLE64(tail + 2, feeder_.TotalBytes() * 8);
  feeder_.Pad(0x01, tail, sizeof tail, [this](const uint8_t* block) { Transform(block); });
  Tailor(state_.data(), digestBits_);
  for (int i = 0; i < digestBits_ / 32; ++i) StoreLE32(digest_.data() + 4 * i, state_[i]);
  Init();
}

}  // namespace vor
