#include "vor/crypto/snefru.h"

#include "vor/core/byte_order.h"

namespace vor {

using hashing::Ror32;

namespace {

constexpr uint32_t kSBoxes[16][256] = {
#include "vor/crypto/snefru_sboxes.inc"
};

constexpr int kPasses = 8;

// One application of the compression: the chaining words and the message words are mixed by the
// S-boxes; the chaining value becomes the first eight input words XOR the last eight output words,
// taken in reverse.
void Compress(uint32_t* chain, const uint8_t* data) {
  uint32_t block[16];
  for (int i = 0; i < 8; ++i) {
    block[i] = chain[i];
    block[8 + i] = LoadBE32(data + 4 * i);
  }
  constexpr unsigned kShifts[4] = {16, 8, 16, 24};
  for (int pass = 0; pass < kPasses; ++pass) {
    const uint32_t* box0 = kSBoxes[2 * pass];
    const uint32_t* box1 = kSBoxes[2 * pass + 1];
#pragma GCC unroll 4
    for (const unsigned shift : kShifts) {
      // Each word's low byte picks an entry (words 0-1 from the first box, 2-3 from the second, and
      // so on) that is XORed into both neighbours.
#pragma GCC unroll 16
      for (int i = 0; i < 16; ++i) {
        const uint32_t entry = ((i >> 1) & 1 ? box1 : box0)[block[i] & 0xFF];
        block[(i + 15) & 15] ^= entry;
        block[(i + 1) & 15] ^= entry;
      }
#pragma GCC unroll 16
      for (uint32_t& word : block) word = Ror32(word, shift);
    }
  }
  for (int i = 0; i < 8; ++i) chain[i] ^= block[15 - i];
}

}  // namespace

TROHash_Snefru::TROHash_Snefru() {
  Init();
}

TROHash_Snefru::~TROHash_Snefru() {
  SecureZero(state_.data(), sizeof state_);
  feeder_.Wipe();
}

void TROHash_Snefru::Init() {
  state_.fill(0);
  feeder_.Reset();
}

void TROHash_Snefru::Transform(const uint8_t* block) {
  Compress(state_.data(), block);
}

void TROHash_Snefru::Calc(const void* data, std::size_t size) {
  feeder_.Feed(data, size, [this](const uint8_t* block) { Transform(block); });
}

void TROHash_Snefru::Done() {
  const uint64_t bits = feeder_.TotalBytes() * 8;
  feeder_.FlushZeroPadded([this](const uint8_t* block) { Transform(block); });
  uint8_t last[32] = {};
  StoreBE64(last + 24, bits);
  Transform(last);
  for (int i = 0; i < 8; ++i) StoreBE32(digest_.data() + 4 * i, state_[i]);
  Init();
}

}  // namespace vor
