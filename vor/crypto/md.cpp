/*
 * Computes MD4 and MD5 digests. Both keep four 32-bit chaining words that start from the same
 * constants. A block feeder gathers input into 64-byte blocks and calls Transform on each full
 * block. Done pads the message with its length, runs the final blocks, writes the state
 * little-endian into digest_ and reinitializes. Transform loads a block as sixteen little-endian
 * words, mixes them into working copies of the state over three rounds (MD4) or four rounds (MD5),
 * and adds the result back into the state.
 */
#include "vor/crypto/md.h"

#include "vor/core/byte_order.h"

namespace vor {

using hashing::Rol32;

namespace {

// The starting chaining words, used by the Init of both classes.
constexpr std::array<uint32_t, 4> kMdInit = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

// Writes words * 4 bytes, least significant byte first; for example 0x67452301 becomes 01 23 45
// 67.
void StoreStateLE(const uint32_t* state, int words, uint8_t* out) {
  for (int i = 0; i < words; ++i) StoreLE32(out + 4 * i, state[i]);
}

// MD4's three rounds.
inline uint32_t Md4F(uint32_t x, uint32_t y, uint32_t z) {
  // Bitwise select: each result bit is y's bit where x is 1 and z's bit where x is 0. For example,
  // x=1, y=0, z=1 gives 1 ^ (1 & 1) = 0, which is y.
  return z ^ (x & (y ^ z));
}
inline uint32_t Md4G(uint32_t x, uint32_t y, uint32_t z) {
  // Bitwise majority: a result bit is 1 when at least two of the three input bits are 1.
  return (x & y) | (z & (x | y));
}
inline uint32_t Md4H(uint32_t x, uint32_t y, uint32_t z) {
  return x ^ y ^ z;
}

// The integer parts of 2^32 * |sin(i + 1)|, i = 0..63 (RFC 1321).
constexpr uint32_t kMd5Sine[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391};

inline uint32_t Md5F(uint32_t x, uint32_t y, uint32_t z) {
  return z ^ (x & (y ^ z));
}
inline uint32_t Md5G(uint32_t x, uint32_t y, uint32_t z) {
  // Bitwise select keyed on z: x's bit where z is 1, y's bit where z is 0.
  return y ^ (z & (x ^ y));
}
inline uint32_t Md5H(uint32_t x, uint32_t y, uint32_t z) {
  return x ^ y ^ z;
}
inline uint32_t Md5I(uint32_t x, uint32_t y, uint32_t z) {
  return y ^ (x | ~z);
}

}  // namespace

// ---- MD4 ----

TROHash_MD4::TROHash_MD4() {
  Init();
}

TROHash_MD4::~TROHash_MD4() {
  SecureZero(state_.data(), sizeof state_);
  feeder_.Wipe();
}

void TROHash_MD4::Init() {
  state_ = kMdInit;
  feeder_.Reset();
}

void TROHash_MD4::Transform(const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
  // The rounds work on local copies; state_ changes only through the additions at the end.
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  // Each round: four groups of four steps, the shift amounts repeating per group.
  for (int i = 0; i < 16; i += 4) {
    a = Rol32(a + Md4F(b, c, d) + x[i], 3);
    d = Rol32(d + Md4F(a, b, c) + x[i + 1], 7);
    c = Rol32(c + Md4F(d, a, b) + x[i + 2], 11);
    b = Rol32(b + Md4F(c, d, a) + x[i + 3], 19);
  }
  // Round two reads the words by column: i=0 uses x0, x4, x8, x12, then i=1 uses x1, x5, x9, x13,
  // and so on.
  for (int i = 0; i < 4; ++i) {
    a = Rol32(a + Md4G(b, c, d) + x[i] + 0x5A827999, 3);
    d = Rol32(d + Md4G(a, b, c) + x[i + 4] + 0x5A827999, 5);
    c = Rol32(c + Md4G(d, a, b) + x[i + 8] + 0x5A827999, 9);
    b = Rol32(b + Md4G(c, d, a) + x[i + 12] + 0x5A827999, 13);
  }
  // Each start index i expands to i, i+8, i+4, i+12. This gives round three the word order
  // 0,8,4,12, 2,10,6,14, 1,9,5,13, 3,11,7,15.
  constexpr int kThird[4] = {0, 2, 1, 3};
  for (const int i : kThird) {
    a = Rol32(a + Md4H(b, c, d) + x[i] + 0x6ED9EBA1, 3);
    d = Rol32(d + Md4H(a, b, c) + x[i + 8] + 0x6ED9EBA1, 9);
    c = Rol32(c + Md4H(d, a, b) + x[i + 4] + 0x6ED9EBA1, 11);
    b = Rol32(b + Md4H(c, d, a) + x[i + 12] + 0x6ED9EBA1, 15);
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void TROHash_MD4::Calc(const void* data, std::size_t size) {
  feeder_.Feed(data, size, [this](const uint8_t* block) { Transform(block); });
}

void TROHash_MD4::Done() {
  // The feeder adds the 0x80 marker and the length, running Transform on each final block. Init
  // afterwards readies the object for a new message, while digest_ keeps the result.
  feeder_.PadWithLength(0x80, false, [this](const uint8_t* block) { Transform(block); });
  StoreStateLE(state_.data(), 4, digest_.data());
  Init();
}

// ---- MD5 ----

TROHash_MD5::TROHash_MD5() {
  Init();
}

TROHash_MD5::~TROHash_MD5() {
  SecureZero(state_.data(), sizeof state_);
  feeder_.Wipe();
}

void TROHash_MD5::Init() {
  state_ = kMdInit;
  feeder_.Reset();
}

void TROHash_MD5::Transform(const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  // t moves forward by four after every group in all four rounds, so the sixteen groups use the 64
  // constants in order.
  const uint32_t* t = kMd5Sine;
  for (int i = 0; i < 16; i += 4, t += 4) {
    // Unlike MD4, each MD5 step adds the word updated just before it (b for the step on a) after
    // the rotation.
    a = b + Rol32(a + Md5F(b, c, d) + x[i] + t[0], 7);
    d = a + Rol32(d + Md5F(a, b, c) + x[i + 1] + t[1], 12);
    c = d + Rol32(c + Md5F(d, a, b) + x[i + 2] + t[2], 17);
    b = c + Rol32(b + Md5F(c, d, a) + x[i + 3] + t[3], 22);
  }
  // Rounds two to four take the words in the orders 5i + 1, 3i + 5 and 7i (mod 16).
  for (int i = 0; i < 16; i += 4, t += 4) {
    // For i=0 the four steps read x[1], x[6], x[11] and x[0], since 16 & 15 is 0.
    a = b + Rol32(a + Md5G(b, c, d) + x[(5 * i + 1) & 15] + t[0], 5);
    d = a + Rol32(d + Md5G(a, b, c) + x[(5 * i + 6) & 15] + t[1], 9);
    c = d + Rol32(c + Md5G(d, a, b) + x[(5 * i + 11) & 15] + t[2], 14);
    b = c + Rol32(b + Md5G(c, d, a) + x[(5 * i + 16) & 15] + t[3], 20);
  }
  for (int i = 0; i < 16; i += 4, t += 4) {
    // For i=0 the four steps read x[5], x[8], x[11] and x[14].
    a = b + Rol32(a + Md5H(b, c, d) + x[(3 * i + 5) & 15] + t[0], 4);
    d = a + Rol32(d + Md5H(a, b, c) + x[(3 * i + 8) & 15] + t[1], 11);
    c = d + Rol32(c + Md5H(d, a, b) + x[(3 * i + 11) & 15] + t[2], 16);
    b = c + Rol32(b + Md5H(c, d, a) + x[(3 * i + 14) & 15] + t[3], 23);
  }
  for (int i = 0; i < 16; i += 4, t += 4) {
    // For i=0 the four steps read x[0], x[7], x[14] and x[5], since 21 & 15 is 5.
    a = b + Rol32(a + Md5I(b, c, d) + x[(7 * i) & 15] + t[0], 6);
    d = a + Rol32(d + Md5I(a, b, c) + x[(7 * i + 7) & 15] + t[1], 10);
    c = d + Rol32(c + Md5I(d, a, b) + x[(7 * i + 14) & 15] + t[2], 15);
    b = c + Rol32(b + Md5I(c, d, a) + x[(7 * i + 21) & 15] + t[3], 21);
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void TROHash_MD5::Calc(const void* data, std::size_t size) {
  feeder_.Feed(data, size, [this](const uint8_t* block) { Transform(block); });
}

void TROHash_MD5::Done() {
  feeder_.PadWithLength(0x80, false, [this](const uint8_t* block) { Transform(block); });
  StoreStateLE(state_.data(), 4, digest_.data());
  Init();
}

}  // namespace vor
