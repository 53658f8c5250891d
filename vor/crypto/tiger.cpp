/*
 * Computes the Tiger hash. Each 64-byte block is loaded as eight little-endian words and mixed
 * into a three-word state by three passes of S-box rounds, with a key schedule between passes and
 * a feed-forward at the end. The four S-boxes are generated once per process and shared read-only
 * by every instance. Input is buffered in a block feeder that calls Transform per full block. Done
 * pads, stores the state as the digest and re-initialises the object.
 */
#include "vor/crypto/tiger.h"

#include "vor/core/byte_order.h"

namespace vor {
namespace {

using SBoxes = std::array<std::array<uint64_t, 256>, 4>;

constexpr uint64_t kTigerInit[3] = {0x0123456789ABCDEF, 0xFEDCBA9876543210, 0xF096A5B4C3B2E187};

// c absorbs a message word; its even bytes index the boxes subtracted from a, its odd bytes those
// added to b, and b is then scaled by the pass multiplier.
inline void Round(const SBoxes& t, uint64_t& a, uint64_t& b, uint64_t& c, uint64_t x, uint64_t mul) {
  c ^= x;
  a -= t[0][c & 0xFF] ^ t[1][(c >> 16) & 0xFF] ^ t[2][(c >> 32) & 0xFF] ^ t[3][(c >> 48) & 0xFF];
  b += t[3][(c >> 8) & 0xFF] ^ t[2][(c >> 24) & 0xFF] ^ t[1][(c >> 40) & 0xFF] ^ t[0][c >> 56];
  b *= mul;
}

// The registers change roles each round, so each takes the c role in turn.
inline void Pass(const SBoxes& t, uint64_t& a, uint64_t& b, uint64_t& c, const uint64_t* x, uint64_t mul) {
  Round(t, a, b, c, x[0], mul);
  Round(t, b, c, a, x[1], mul);
  Round(t, c, a, b, x[2], mul);
  Round(t, a, b, c, x[3], mul);
  Round(t, b, c, a, x[4], mul);
  Round(t, c, a, b, x[5], mul);
  Round(t, a, b, c, x[6], mul);
  Round(t, b, c, a, x[7], mul);
}

// Mixes the eight words between passes, so later passes use words that depend on the whole block.
inline void KeySchedule(uint64_t* x) {
  x[0] -= x[7] ^ 0xA5A5A5A5A5A5A5A5;
  x[1] ^= x[0];
  x[2] += x[1];
  x[3] -= x[2] ^ ((~x[1]) << 19);
  x[4] ^= x[3];
  x[5] += x[4];
  x[6] -= x[5] ^ ((~x[4]) >> 23);
  x[7] ^= x[6];
  x[0] += x[7];
  x[1] -= x[0] ^ ((~x[7]) << 19);
  x[2] ^= x[1];
  x[3] += x[2];
  x[4] -= x[3] ^ ((~x[2]) >> 23);
  x[5] ^= x[4];
  x[6] += x[5];
  x[7] -= x[6] ^ 0x0123456789ABCDEF;
}

void Compress(const SBoxes& t, uint64_t* state, const uint8_t* block) {
  uint64_t x[8];
  for (int i = 0; i < 8; ++i) x[i] = LoadLE64(block + 8 * i);
  uint64_t a = state[0], b = state[1], c = state[2];
  // Each pass has its own multiplier (5, 7, 9), and the register roles rotate between passes.
  Pass(t, a, b, c, x, 5);
  KeySchedule(x);
  Pass(t, c, a, b, x, 7);
  KeySchedule(x);
  Pass(t, b, c, a, x, 9);
  state[0] ^= a;
  // state[1] becomes b minus the saved word, not the reverse.
  state[1] = b - state[1];
  state[2] += c;
}

inline uint8_t ByteOf(uint64_t v, int i) {
  return static_cast<uint8_t>(v >> (8 * i));
}

inline void SetByte(uint64_t& v, int i, uint8_t b) {
  v = (v & ~(uint64_t{0xFF} << (8 * i))) | (uint64_t{b} << (8 * i));
}

// The authors' generation of the S-boxes: every byte column of every box starts as the identity
// permutation; five times over, each entry exchanges, column by column, its byte with the entry
// named by the corresponding byte of a state word, the state advancing by compressing a fixed
// text with the boxes as far as they are built.
SBoxes GenerateSBoxes() {
  static constexpr char kSeed[] = "Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham";
  static_assert(sizeof kSeed == 65);
  SBoxes t{};
  for (auto& box : t) {
    // Multiplying i by a word of 0x01 bytes puts i in every byte, so each byte column starts as
    // the identity permutation.
    for (unsigned i = 0; i < 256; ++i) box[i] = uint64_t{0x0101010101010101} * i;
  }
  uint64_t state[3] = {kTigerInit[0], kTigerInit[1], kTigerInit[2]};
  // Starts at 2 so the first increment reaches 3 and compresses before any swap; each compression
  // then serves three entries, one per state word.
  int abc = 2;
  for (int pass = 0; pass < 5; ++pass) {
    for (int i = 0; i < 256; ++i) {
      for (auto& box : t) {
        if (++abc == 3) {
          abc = 0;
          // Compress reads the boxes being built, so the order of swaps determines the result.
          Compress(t, state, reinterpret_cast<const uint8_t*>(kSeed));
        }
        for (int col = 0; col < 8; ++col) {
          const uint8_t j = ByteOf(state[abc], col);
          const uint8_t mine = ByteOf(box[i], col);
          SetByte(box[i], col, ByteOf(box[j], col));
          // Exchanging bytes keeps every column a permutation of 0..255, including when j equals
          // i.
          SetByte(box[j], col, mine);
        }
      }
    }
  }
  return t;
}

const SBoxes& TigerSBoxes() {
  static const SBoxes boxes = GenerateSBoxes();
  return boxes;
}

}  // namespace

TROHash_Tiger::TROHash_Tiger() {
  // Forces generation here, before any hashing.
  TigerSBoxes();
  Init();
}

TROHash_Tiger::~TROHash_Tiger() {
  // Clears the chaining state and buffered input before the memory is released.
  SecureZero(state_.data(), sizeof state_);
  feeder_.Wipe();
}

void TROHash_Tiger::Init() {
  state_ = {kTigerInit[0], kTigerInit[1], kTigerInit[2]};
  feeder_.Reset();
}

void TROHash_Tiger::Transform(const uint8_t* block) {
  Compress(TigerSBoxes(), state_.data(), block);
}

void TROHash_Tiger::Calc(const void* data, std::size_t size) {
  feeder_.Feed(data, size, [this](const uint8_t* block) { Transform(block); });
}

void TROHash_Tiger::Done() {
  feeder_.PadWithLength(0x01, false, [this](const uint8_t* block) { Transform(block); });
  for (int i = 0; i < 3; ++i) StoreLE64(digest_.data() + 8 * i, state_[i]);
  // Resets so the object can hash a new message; digest_ keeps the result until the next Done.
  Init();
}

}  // namespace vor
