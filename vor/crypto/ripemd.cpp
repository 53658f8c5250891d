/*
 * Implements four RIPEMD hashes over 64-byte blocks. Calc hands input to a block feeder, which
 * calls Transform for each full block. Done pads with 0x80 and the length through the same
 * callback, writes the state as little-endian words into the digest, and calls Init so the object
 * can start a new message. Transform loads sixteen little-endian message words, runs a left and a
 * right line of rounds built from shared tables, and merges both into the chaining state. The 128
 * and 256 forms use four-word rounds and the 160 and 320 forms use five-word rounds; the 256 and
 * 320 forms keep separate line states and swap one word between them after each round.
 */
#include "vor/crypto/ripemd.h"

#include <utility>

#include "vor/core/byte_order.h"

namespace vor {

using hashing::Rol32;

namespace {

// Message word order and rotation amounts of the five rounds of the left and right lines (the
// 128- and 256-bit forms run the first four).
constexpr uint8_t kWordLeft[80] = {0, 1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15,  //
                                   7, 4,  13, 1,  10, 6,  15, 3,  12, 0, 9,  5,  2,  14, 11, 8,   //
                                   3, 10, 14, 4,  9,  15, 8,  1,  2,  7, 0,  6,  13, 11, 5,  12,  //
                                   1, 9,  11, 10, 0,  8,  12, 4,  13, 3, 7,  15, 14, 5,  6,  2,   //
                                   4, 0,  5,  9,  7,  12, 2,  10, 14, 1, 3,  8,  11, 6,  15, 13};
// Each table has 80 entries, sixteen per round; step j of round r uses entry r * 16 + j.
constexpr uint8_t kWordRight[80] = {5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,  //
                                    6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,   //
                                    15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,  //
                                    8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14,  //
                                    12, 15, 10, 4, 1, 5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
constexpr uint8_t kShiftLeft[80] = {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,   //
                                    7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,  //
                                    11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,   //
                                    11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12,  //
                                    9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr uint8_t kShiftRight[80] = {8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,   //
                                     9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,  //
                                     9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,   //
                                     15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8,   //
                                     8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
// There is one additive constant per round. Both right-line tables end with zero, so the last
// right-line round of each form adds no constant.
constexpr uint32_t kConstLeft[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
constexpr uint32_t kConstRight4[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};
constexpr uint32_t kConstRight5[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};

// kFn selects one of five boolean functions at compile time; values 0 to 3 pick an explicit form
// and any other value falls through to the last one.
template <int kFn>
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) {
  if constexpr (kFn == 0) return x ^ y ^ z;
  // Bitwise choose: where x has a 1 bit the result takes y, otherwise z.
  if constexpr (kFn == 1) return z ^ (x & (y ^ z));
  if constexpr (kFn == 2) return (x | ~y) ^ z;
  // Choose with z as selector: where z has a 1 bit the result takes x, otherwise y.
  if constexpr (kFn == 3) return y ^ (z & (x ^ y));
  return x ^ (y | ~z);
}

// One round of sixteen steps of a line of the four-word forms (128, 256). The left line uses the
// boolean functions in order, the right line in reverse.
template <int kRound, bool kLeft>
inline void Round4(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* x) {
  constexpr uint32_t k = kLeft ? kConstLeft[kRound] : kConstRight4[kRound];
#pragma GCC unroll 16
  for (int j = 0; j < 16; ++j) {
    const int step = kRound * 16 + j;
    // The function index is the round number for the left line and 3 - round for the right line;
    // for example round 0 of the right line uses F<3>.
    const uint32_t t =
        Rol32(a + F < kLeft ? kRound : 3 - kRound > (b, c, d) + x[kLeft ? kWordLeft[step] : kWordRight[step]] + k,
              kLeft ? kShiftLeft[step] : kShiftRight[step]);
    // The words move by value, so after every step b holds the newest word and a the oldest, and
    // the caller's references end up in the right roles whatever the step count.
    a = d;
    d = c;
    c = b;
    b = t;
  }
}

// The same for the five-word forms (160, 320).
template <int kRound, bool kLeft>
inline void Round5(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, const uint32_t* x) {
  constexpr uint32_t k = kLeft ? kConstLeft[kRound] : kConstRight5[kRound];
#pragma GCC unroll 16
  for (int j = 0; j < 16; ++j) {
    const int step = kRound * 16 + j;
    const uint32_t t =
        Rol32(a + F < kLeft ? kRound : 4 - kRound > (b, c, d) + x[kLeft ? kWordLeft[step] : kWordRight[step]] + k,
              kLeft ? kShiftLeft[step] : kShiftRight[step]) +
        e;
    a = e;
    e = d;
    // The word moving from c to d is rotated left by 10 bits, a step the four-word form does not
    // have.
    d = Rol32(c, 10);
    c = b;
    b = t;
  }
}

void LoadBlock(const uint8_t* block, uint32_t* x) {
  for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
}

template <std::size_t N, std::size_t D>
void StoreDigest(const std::array<uint32_t, N>& state, std::array<uint8_t, D>& digest) {
  // The digest must be exactly four bytes per state word, for example 5 words for a 20-byte
  // digest.
  static_assert(D == 4 * N);
  for (std::size_t i = 0; i < N; ++i) StoreLE32(digest.data() + 4 * i, state[i]);
}

// The 128 form takes words 0 to 3 and the 160 form words 0 to 4. The 256 form takes 0 to 3 and 5
// to 8, skipping word 4, and the 320 form takes all ten.
constexpr uint32_t kInit[10] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0,
                                0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567, 0x3C2D1E0F};

}  // namespace

// ---- RIPEMD-128 ----

TROHash_RipeMD128::TROHash_RipeMD128() {
  Init();
}

TROHash_RipeMD128::~TROHash_RipeMD128() {
  // Clears the chaining state before the object's memory is released and asks the feeder to wipe
  // its buffered bytes.
  SecureZero(state_.data(), sizeof state_);
  feeder_.Wipe();
}

void TROHash_RipeMD128::Init() {
  state_ = {kInit[0], kInit[1], kInit[2], kInit[3]};
  feeder_.Reset();
}

void TROHash_RipeMD128::Transform(const uint8_t* block) {
  uint32_t x[16];
  LoadBlock(block, x);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  // In this form both lines start from the same four state words.
  uint32_t aa = a, bb = b, cc = c, dd = d;
  Round4<0, true>(a, b, c, d, x);
  Round4<1, true>(a, b, c, d, x);
  Round4<2, true>(a, b, c, d, x);
  Round4<3, true>(a, b, c, d, x);
  Round4<0, false>(aa, bb, cc, dd, x);
  Round4<1, false>(aa, bb, cc, dd, x);
  Round4<2, false>(aa, bb, cc, dd, x);
  Round4<3, false>(aa, bb, cc, dd, x);
  // Each new word adds one state word, one left word and one right word from different positions;
  // t holds the new word 0 because state_[0] is still needed to form the new word 3.
  const uint32_t t = state_[1] + c + dd;
  state_[1] = state_[2] + d + aa;
  state_[2] = state_[3] + a + bb;
  state_[3] = state_[0] + b + cc;
  state_[0] = t;
}

void TROHash_RipeMD128::Calc(const void* data, std::size_t size) {
  feeder_.Feed(data, size, [this](const uint8_t* block) { Transform(block); });
}

void TROHash_RipeMD128::Done() {
  // The digest stays in digest_ for DigestKey until the next Done, while Init makes the object
  // ready at once for another message.
  feeder_.PadWithLength(0x80, false, [this](const uint8_t* block) { Transform(block); });
  StoreDigest(state_, digest_);
  Init();
}

// ---- RIPEMD-160 ----

TROHash_RipeMD160::TROHash_RipeMD160() {
  Init();
}

TROHash_RipeMD160::~TROHash_RipeMD160() {
  SecureZero(state_.data(), sizeof state_);
  feeder_.Wipe();
}

void TROHash_RipeMD160::Init() {
  state_ = {kInit[0], kInit[1], kInit[2], kInit[3], kInit[4]};
  feeder_.Reset();
}

void TROHash_RipeMD160::Transform(const uint8_t* block) {
  uint32_t x[16];
  LoadBlock(block, x);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
  uint32_t aa = a, bb = b, cc = c, dd = d, ee = e;
  Round5<0, true>(a, b, c, d, e, x);
  Round5<1, true>(a, b, c, d, e, x);
  Round5<2, true>(a, b, c, d, e, x);
  Round5<3, true>(a, b, c, d, e, x);
  Round5<4, true>(a, b, c, d, e, x);
  Round5<0, false>(aa, bb, cc, dd, ee, x);
  Round5<1, false>(aa, bb, cc, dd, ee, x);
  Round5<2, false>(aa, bb, cc, dd, ee, x);
  Round5<3, false>(aa, bb, cc, dd, ee, x);
  Round5<4, false>(aa, bb, cc, dd, ee, x);
  // Same rotation of roles as the 128 form, over five words: the new word i adds state word i+1, a
  // left word and a right word; t keeps the new word 0 until state_[0] has been used.
  const uint32_t t = state_[1] + c + dd;
  state_[1] = state_[2] + d + ee;
  state_[2] = state_[3] + e + aa;
  state_[3] = state_[4] + a + bb;
  state_[4] = state_[0] + b + cc;
  state_[0] = t;
}

void TROHash_RipeMD160::Calc(const void* data, std::size_t size) {
  feeder_.Feed(data, size, [this](const uint8_t* block) { Transform(block); });
}

void TROHash_RipeMD160::Done() {
  feeder_.PadWithLength(0x80, false, [this](const uint8_t* block) { Transform(block); });
  StoreDigest(state_, digest_);
  Init();
}

// ---- RIPEMD-256 ----

TROHash_RipeMD256::TROHash_RipeMD256() {
  Init();
}

TROHash_RipeMD256::~TROHash_RipeMD256() {
  SecureZero(state_.data(), sizeof state_);
  feeder_.Wipe();
}

void TROHash_RipeMD256::Init() {
  state_ = {kInit[0], kInit[1], kInit[2], kInit[3], kInit[5], kInit[6], kInit[7], kInit[8]};
  feeder_.Reset();
}

void TROHash_RipeMD256::Transform(const uint8_t* block) {
  uint32_t x[16];
  LoadBlock(block, x);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  // Unlike the 128 form, the right line starts from its own words state_[4..7], not from a copy of
  // the left line.
  uint32_t aa = state_[4], bb = state_[5], cc = state_[6], dd = state_[7];
  // The two lines exchange one chaining variable after each round.
  Round4<0, true>(a, b, c, d, x);
  Round4<0, false>(aa, bb, cc, dd, x);
  std::swap(a, aa);
  Round4<1, true>(a, b, c, d, x);
  Round4<1, false>(aa, bb, cc, dd, x);
  std::swap(b, bb);
  Round4<2, true>(a, b, c, d, x);
  Round4<2, false>(aa, bb, cc, dd, x);
  std::swap(c, cc);
  Round4<3, true>(a, b, c, d, x);
  Round4<3, false>(aa, bb, cc, dd, x);
  std::swap(d, dd);
  // Each line is added back to the words it started from, with none of the cross mixing of the 128
  // form.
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
  feeder_.Feed(data, size, [this](const uint8_t* block) { Transform(block); });
}

void TROHash_RipeMD256::Done() {
  feeder_.PadWithLength(0x80, false, [this](const uint8_t* block) { Transform(block); });
  StoreDigest(state_, digest_);
  Init();
}

// ---- RIPEMD-320 ----

TROHash_RipeMD320::TROHash_RipeMD320() {
  Init();
}

TROHash_RipeMD320::~TROHash_RipeMD320() {
  SecureZero(state_.data(), sizeof state_);
  feeder_.Wipe();
}

void TROHash_RipeMD320::Init() {
  std::copy(std::begin(kInit), std::end(kInit), state_.begin());
  feeder_.Reset();
}

void TROHash_RipeMD320::Transform(const uint8_t* block) {
  uint32_t x[16];
  LoadBlock(block, x);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
  uint32_t aa = state_[5], bb = state_[6], cc = state_[7], dd = state_[8], ee = state_[9];
  Round5<0, true>(a, b, c, d, e, x);
  Round5<0, false>(aa, bb, cc, dd, ee, x);
  // The swap order here is b, d, a, c, e, not the 256 form's a, b, c, d.
  std::swap(b, bb);
  Round5<1, true>(a, b, c, d, e, x);
  Round5<1, false>(aa, bb, cc, dd, ee, x);
  std::swap(d, dd);
  Round5<2, true>(a, b, c, d, e, x);
  Round5<2, false>(aa, bb, cc, dd, ee, x);
  std::swap(a, aa);
  Round5<3, true>(a, b, c, d, e, x);
  Round5<3, false>(aa, bb, cc, dd, ee, x);
  std::swap(c, cc);
  Round5<4, true>(a, b, c, d, e, x);
  Round5<4, false>(aa, bb, cc, dd, ee, x);
  std::swap(e, ee);
  // The ten words are gathered in state order so that one loop can add them back.
  const uint32_t out[10] = {a, b, c, d, e, aa, bb, cc, dd, ee};
  for (int i = 0; i < 10; ++i) state_[i] += out[i];
}

void TROHash_RipeMD320::Calc(const void* data, std::size_t size) {
  feeder_.Feed(data, size, [this](const uint8_t* block) { Transform(block); });
}

void TROHash_RipeMD320::Done() {
  feeder_.PadWithLength(0x80, false, [this](const uint8_t* block) { Transform(block); });
  StoreDigest(state_, digest_);
  Init();
}

}  // namespace vor
