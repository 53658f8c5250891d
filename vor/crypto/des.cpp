/*
 * Implements DES from the standard's tables and three ciphers on it: single DES,
 * encrypt-decrypt-encrypt triple DES on an 8-byte block, and a 24-byte-block variant that runs
 * each stage over three 8-byte parts and swaps bytes between the first two parts between stages.
 * Compile-time code folds the tables into combined S-box-and-P lookups and per-nibble permutation
 * tables. MakeKeySchedule packs each round's 48 key bits as two words laid out for F, which uses
 * rotated copies of the right half in place of the expansion. Each class schedules zero-padded key
 * bytes once; block routines only read the schedules and treat blocks as big-endian 64-bit words.
 */
#include "vor/crypto/des.h"

#include <array>
#include <cstring>
#include <utility>

#include "vor/core/byte_order.h"

namespace vor {
namespace des {
namespace {

// The tables of the standard; bit positions count from 1 at the most significant bit.
constexpr uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
                             14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
                             27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                              35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                              46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts sum to 28, so C and D are back at their starting positions after the sixteenth round.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// Each box is four rows of 16; MakeTables picks the row from the outer two of the six input bits
// and the column from the middle four.
constexpr uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8, 14, 6,  11, 3,  4, 9, 7, 2,  13, 12, 0, 5, 10, 3,  13, 4,  7, 15, 2,  8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0,  14, 7, 11, 10, 4,  13, 1, 5, 8, 12, 6,  9,  3, 2, 15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0, 8, 13, 3,  12, 9, 7, 5, 10, 6, 1, 13, 0,  11, 7, 4, 9, 1,  10, 14, 3, 5, 12, 2,  15, 8, 6,
     1, 4,  11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5,  9, 2, 6,  11, 13, 8, 1, 4, 10, 7,  9,  5, 0, 15, 14, 2,  3, 12},
    {13, 2, 8, 4, 6,  15, 11, 1, 10, 9,  3,  14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7,  4,  12, 5, 6, 11, 0, 14, 9, 2, 7,
     11, 4, 1, 9, 12, 14, 2,  0, 6,  10, 13, 15, 3, 5, 8,  2, 1, 14, 7,  4, 10, 8, 13, 15, 12, 9, 0, 3,  5, 6,  11}};

struct Tables {
  // S-box i followed by P, indexed by the box's six input bits (first bit most significant).
  uint32_t sp[8][64];
  // The initial and final permutations, one table per input nibble (nibble 0 most significant).
  uint64_t ip[16][16];
  uint64_t fp[16][16];
};

constexpr Tables MakeTables() {
  Tables t{};
  for (int box = 0; box < 8; ++box) {
    for (int v = 0; v < 64; ++v) {
      // E.g. v = 33 (100001): row = 2 | 1 = 3, column = 0, entry 48; the 4-bit result goes into
      // the box's nibble, box 0 highest, before P scatters it.
      const int row = ((v >> 4) & 2) | (v & 1);
      const int col = (v >> 1) & 15;
      const uint32_t s = static_cast<uint32_t>(kS[box][row * 16 + col]) << (28 - 4 * box);
      uint32_t out = 0;
      for (int j = 0; j < 32; ++j) {
        // P's output bit j+1 takes input bit kP[j], both counted from 1 at the most significant
        // bit, hence the shifts by 32 - kP[j] and 31 - j.
        if (s & (uint32_t{1} << (32 - kP[j]))) out |= uint32_t{1} << (31 - j);
      }
      t.sp[box][v] = out;
    }
  }
  uint8_t inverse[64] = {};
  // inverse is the final permutation, IP undone: IP sends input bit kIP[i] to output bit i+1, so
  // FP's output bit i+1 takes input bit inverse[i].
  for (int i = 0; i < 64; ++i) inverse[kIP[i] - 1] = static_cast<uint8_t>(i + 1);
  // For each nibble position n and each value v of that nibble, the tables hold the permuted bits
  // that nibble alone contributes; Permute ORs sixteen such pieces.
  for (int n = 0; n < 16; ++n) {
    for (int v = 0; v < 16; ++v) {
      uint64_t ip = 0, fp = 0;
      for (int i = 0; i < 64; ++i) {
        // Output bit i+1 takes input bit kIP[i]; is that bit in nibble n and set in v?
        const int src = kIP[i] - 1;
        // 8 >> (src % 4) picks the bit inside the nibble, its first bit being the most
        // significant.
        if (src / 4 == n && (v & (8 >> (src % 4)))) ip |= uint64_t{1} << (63 - i);
        const int fsrc = inverse[i] - 1;
        if (fsrc / 4 == n && (v & (8 >> (fsrc % 4)))) fp |= uint64_t{1} << (63 - i);
      }
      t.ip[n][v] = ip;
      t.fp[n][v] = fp;
    }
  }
  return t;
}

// Built by the compiler, so no table setup runs at startup.
constexpr Tables kTables = MakeTables();

// n must lie in 1..31, as a 32-bit shift is undefined; F passes only 1 and 3.
inline uint32_t Rol(uint32_t x, unsigned n) {
  return (x << n) | (x >> (32 - n));
}
inline uint32_t Ror(uint32_t x, unsigned n) {
  return (x >> n) | (x << (32 - n));
}

// Each output bit comes from exactly one input bit, so the per-nibble pieces never overlap and OR
// combines them.
inline uint64_t Permute(const uint64_t (&table)[16][16], uint64_t x) {
  uint64_t r = 0;
  for (int n = 0; n < 16; ++n) r |= table[n][(x >> (60 - 4 * n)) & 15];
  return r;
}

// E.g. the top byte of Ror(r, 3) holds r's bits 30, 31, 32, 1 to 5 (counted from 1 at the most
// significant), whose low six bits are the first expansion group 32, 1, 2, 3, 4, 5; u thus feeds
// boxes 0, 2, 4, 6 and t boxes 1, 3, 5, 7, matching how MakeKeySchedule packs the subkeys.
inline uint32_t F(uint32_t r, uint32_t keven, uint32_t kodd) {
  // The expansion's even groups are the low six bits of each byte of r rotated right by 3, the odd
  // groups those of r rotated left by 1.
  const uint32_t u = Ror(r, 3) ^ keven;
  const uint32_t t = Rol(r, 1) ^ kodd;
  const auto& sp = kTables.sp;
  return sp[0][(u >> 24) & 63] ^ sp[2][(u >> 16) & 63] ^ sp[4][(u >> 8) & 63] ^ sp[6][u & 63] ^ sp[1][(t >> 24) & 63] ^
         sp[3][(t >> 16) & 63] ^ sp[5][(t >> 8) & 63] ^ sp[7][t & 63];
}

// Two rounds per iteration update l then r in place, so no swap is needed between rounds;
// decrypting runs the subkeys backwards, e.g. the first iteration uses rounds 15 and 14.
template <bool Encrypting>
inline uint64_t Crypt(const KeySchedule& ks, uint64_t block) {
  const uint64_t x = Permute(kTables.ip, block);
  uint32_t l = static_cast<uint32_t>(x >> 32), r = static_cast<uint32_t>(x);
  for (int i = 0; i < 16; i += 2) {
    const int a = Encrypting ? i : 15 - i;
    const int b = Encrypting ? i + 1 : 14 - i;
    l ^= F(r, ks.k[2 * a], ks.k[2 * a + 1]);
    r ^= F(l, ks.k[2 * b], ks.k[2 * b + 1]);
  }
  // After sixteen rounds l and r are L16 and R16; the standard feeds R16 L16 to the final
  // permutation, hence r in the high half.
  return Permute(kTables.fp, uint64_t{r} << 32 | l);
}

// Three independent blocks in lockstep, for the instruction-level parallelism of 3TDES.
template <bool Encrypting>
inline void Crypt3(const KeySchedule& ks, uint64_t& b0, uint64_t& b1, uint64_t& b2) {
  const uint64_t x0 = Permute(kTables.ip, b0), x1 = Permute(kTables.ip, b1), x2 = Permute(kTables.ip, b2);
  uint32_t l0 = static_cast<uint32_t>(x0 >> 32), r0 = static_cast<uint32_t>(x0);
  uint32_t l1 = static_cast<uint32_t>(x1 >> 32), r1 = static_cast<uint32_t>(x1);
  uint32_t l2 = static_cast<uint32_t>(x2 >> 32), r2 = static_cast<uint32_t>(x2);
  for (int i = 0; i < 16; i += 2) {
    const int a = Encrypting ? i : 15 - i;
    const int b = Encrypting ? i + 1 : 14 - i;
    // Each round's subkey words are loaded once and shared by the three blocks.
    const uint32_t ke = ks.k[2 * a], ko = ks.k[2 * a + 1];
    l0 ^= F(r0, ke, ko);
    l1 ^= F(r1, ke, ko);
    l2 ^= F(r2, ke, ko);
    const uint32_t ke2 = ks.k[2 * b], ko2 = ks.k[2 * b + 1];
    r0 ^= F(l0, ke2, ko2);
    r1 ^= F(l1, ke2, ko2);
    r2 ^= F(l2, ke2, ko2);
  }
  b0 = Permute(kTables.fp, uint64_t{r0} << 32 | l0);
  b1 = Permute(kTables.fp, uint64_t{r1} << 32 | l1);
  b2 = Permute(kTables.fp, uint64_t{r2} << 32 | l2);
}

// Bytes 4-7 of the first block change places with bytes 0-3 of the second.
inline void Exchange(uint64_t& b0, uint64_t& b1) {
  // As big-endian words, a block's bytes 4-7 are its low half and bytes 0-3 its high half; low is
  // saved before b0 is overwritten.
  const uint64_t low = b0 & 0xFFFFFFFFu;
  b0 = (b0 & 0xFFFFFFFF00000000u) | (b1 >> 32);
  b1 = (b1 & 0xFFFFFFFFu) | (low << 32);
}

}  // namespace

void MakeKeySchedule(const uint8_t key[8], KeySchedule& ks) {
  // Read big-endian so that bit 1 of the standard is bit 63 of k.
  const uint64_t k = LoadBE64(key);
  uint32_t c = 0, d = 0;
  for (int i = 0; i < 28; ++i) {
    // kPC1 never names bits 8, 16, ..., 64, so the parity bit of each key byte has no effect on
    // the schedule.
    c = (c << 1) | static_cast<uint32_t>((k >> (64 - kPC1[i])) & 1);
    d = (d << 1) | static_cast<uint32_t>((k >> (64 - kPC1[28 + i])) & 1);
  }
  for (int round = 0; round < 16; ++round) {
    for (int s = 0; s < kShifts[round]; ++s) {
      // A one-bit left rotation inside 28 bits; the mask drops the bit pushed past bit 27.
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
    }
    const uint64_t cd = uint64_t{c} << 28 | d;  // 56 bits, bit 1 at position 55
    uint32_t groups[8] = {};
    for (int j = 0; j < 48; ++j) {
      // kPC2 counts from 1 at the top of the 56-bit cd, so bit p sits at shift 56 - p; six
      // consecutive output bits form one group, first bit most significant.
      const uint32_t bit = static_cast<uint32_t>((cd >> (56 - kPC2[j])) & 1);
      groups[j / 6] = (groups[j / 6] << 1) | bit;
    }
    // Even groups fill the bytes of k[2r], group 0 highest, and odd groups k[2r+1], the layout F's
    // u and t expect; each byte keeps its top two bits clear, and F's & 63 drops them anyway.
    ks.k[2 * round] = groups[0] << 24 | groups[2] << 16 | groups[4] << 8 | groups[6];
    ks.k[2 * round + 1] = groups[1] << 24 | groups[3] << 16 | groups[5] << 8 | groups[7];
  }
}

uint64_t Encrypt(const KeySchedule& ks, uint64_t block) {
  return Crypt<true>(ks, block);
}
uint64_t Decrypt(const KeySchedule& ks, uint64_t block) {
  return Crypt<false>(ks, block);
}

namespace {

// Three lockstep stages, encrypt, decrypt, encrypt, with Exchange between them; the third block c
// is never exchanged.
void Encrypt3TDES(const KeySchedule* ks, uint64_t& a, uint64_t& b, uint64_t& c) {
  Crypt3<true>(ks[0], a, b, c);
  Exchange(a, b);
  Crypt3<false>(ks[1], a, b, c);
  Exchange(a, b);
  Crypt3<true>(ks[2], a, b, c);
}

// Undoes Encrypt3TDES: the stages run in reverse order with the opposite direction, and Exchange,
// being its own inverse, is the same call.
void Decrypt3TDES(const KeySchedule* ks, uint64_t& a, uint64_t& b, uint64_t& c) {
  Crypt3<false>(ks[2], a, b, c);
  Exchange(a, b);
  Crypt3<true>(ks[1], a, b, c);
  Exchange(a, b);
  Crypt3<false>(ks[0], a, b, c);
}

// Encrypt under key 0, decrypt under key 1, encrypt under key 2; with all three keys equal the
// first two steps cancel and the result equals single DES under that key.
inline uint64_t EDE(const KeySchedule* ks, uint64_t x) {
  return Crypt<true>(ks[2], Crypt<false>(ks[1], Crypt<true>(ks[0], x)));
}
inline uint64_t DED(const KeySchedule* ks, uint64_t x) {
  return Crypt<false>(ks[0], Crypt<true>(ks[1], Crypt<false>(ks[2], x)));
}

// Zero-pads `size` key bytes to `count` DES keys and schedules each.
void ScheduleKeys(const uint8_t* key, int size, KeySchedule* ks, int count) {
  // size must not exceed 24, the buffer's length; a shorter key leaves zeros, e.g. 20 bytes make
  // the third key its last 4 bytes and four zeros, and size 0 or less copies nothing.
  uint8_t buffer[24] = {};
  if (size > 0) std::memcpy(buffer, key, static_cast<std::size_t>(size));
  for (int i = 0; i < count; ++i) MakeKeySchedule(buffer + 8 * i, ks[i]);
  // The stack copy of the key is wiped once the schedules are built.
  SecureZero(buffer, sizeof buffer);
}

}  // namespace
}  // namespace des

// ---- single DES ----

TROCipher_1DES::TROCipher_1DES() : TROCipher(8, 8, &ks_, sizeof ks_) {}
TROCipher_1DES::~TROCipher_1DES() = default;

// Only the first 8 key bytes form the key; fewer are zero-padded.
void TROCipher_1DES::KeySchedule(const uint8_t* key, int size) {
  des::ScheduleKeys(key, size, &ks_, 1);
}

void TROCipher_1DES::EncryptBlock(void* block) {
  auto* p = static_cast<uint8_t*>(block);
  // The block is read and written big-endian, in place.
  StoreBE64(p, des::Encrypt(ks_, LoadBE64(p)));
}

void TROCipher_1DES::DecryptBlock(void* block) {
  auto* p = static_cast<uint8_t*>(block);
  StoreBE64(p, des::Decrypt(ks_, LoadBE64(p)));
}

// ---- triple DES on 8 bytes ----

TROCipher_3DES::TROCipher_3DES() : TROCipher(8, 24, &ks_, sizeof ks_) {}
TROCipher_3DES::~TROCipher_3DES() = default;

// Up to 24 bytes are split into three 8-byte keys, missing bytes zero.
void TROCipher_3DES::KeySchedule(const uint8_t* key, int size) {
  des::ScheduleKeys(key, size, ks_, 3);
}

void TROCipher_3DES::EncryptBlock(void* block) {
  auto* p = static_cast<uint8_t*>(block);
  StoreBE64(p, des::EDE(ks_, LoadBE64(p)));
}

void TROCipher_3DES::DecryptBlock(void* block) {
  auto* p = static_cast<uint8_t*>(block);
  StoreBE64(p, des::DED(ks_, LoadBE64(p)));
}

// Each plaintext block is XORed with the feedback f before EDE, and f then takes f XOR ciphertext,
// so it accumulates: after two blocks f = fb ^ c1 ^ c2. The final f is written back to fb so a
// later call continues the chain.
void TROCipher_3DES::XorChainEncode(const uint8_t* source, uint8_t* dest, std::size_t blocks, uint8_t* fb) {
  uint64_t f = LoadBE64(fb);
  for (std::size_t i = 0; i < blocks; ++i, source += 8, dest += 8) {
    const uint64_t c = des::EDE(ks_, LoadBE64(source) ^ f);
    StoreBE64(dest, c);
    f ^= c;
  }
  StoreBE64(fb, f);
}

// ---- triple DES on 24 bytes ----

TROCipher_3TDES::TROCipher_3TDES() : TROCipher(24, 24, &ks_, sizeof ks_) {}
TROCipher_3TDES::~TROCipher_3TDES() = default;

void TROCipher_3TDES::KeySchedule(const uint8_t* key, int size) {
  des::ScheduleKeys(key, size, ks_, 3);
}

// A single block is a one-block call of the bulk path, in place.
void TROCipher_3TDES::EncryptBlock(void* block) {
  EncryptBlocks(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block), 1);
}
void TROCipher_3TDES::DecryptBlock(void* block) {
  DecryptBlocks(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block), 1);
}

void TROCipher_3TDES::EncryptBlocks(const uint8_t* source, uint8_t* dest, std::size_t blocks) {
  for (std::size_t i = 0; i < blocks; ++i, source += 24, dest += 24) {
    // All three words are loaded before any store, so source and dest may be the same buffer.
    uint64_t a = LoadBE64(source), b = LoadBE64(source + 8), c = LoadBE64(source + 16);
    des::Encrypt3TDES(ks_, a, b, c);
    StoreBE64(dest, a);
    StoreBE64(dest + 8, b);
    StoreBE64(dest + 16, c);
  }
}

void TROCipher_3TDES::DecryptBlocks(const uint8_t* source, uint8_t* dest, std::size_t blocks) {
  for (std::size_t i = 0; i < blocks; ++i, source += 24, dest += 24) {
    uint64_t a = LoadBE64(source), b = LoadBE64(source + 8), c = LoadBE64(source + 16);
    des::Decrypt3TDES(ks_, a, b, c);
    StoreBE64(dest, a);
    StoreBE64(dest + 8, b);
    StoreBE64(dest + 16, c);
  }
}

// The same chaining as the 8-byte cipher's, kept per 8-byte word: each of f0, f1, f2 accumulates
// the XOR of its word of every ciphertext block.
void TROCipher_3TDES::XorChainEncode(const uint8_t* source, uint8_t* dest, std::size_t blocks, uint8_t* fb) {
  uint64_t f0 = LoadBE64(fb), f1 = LoadBE64(fb + 8), f2 = LoadBE64(fb + 16);
  for (std::size_t i = 0; i < blocks; ++i, source += 24, dest += 24) {
    uint64_t a = LoadBE64(source) ^ f0, b = LoadBE64(source + 8) ^ f1, c = LoadBE64(source + 16) ^ f2;
    des::Encrypt3TDES(ks_, a, b, c);
    StoreBE64(dest, a);
    StoreBE64(dest + 8, b);
    StoreBE64(dest + 16, c);
    f0 ^= a;
    f1 ^= b;
    f2 ^= c;
  }
  StoreBE64(fb, f0);
  StoreBE64(fb + 8, f1);
  StoreBE64(fb + 16, f2);
}

}  // namespace vor
