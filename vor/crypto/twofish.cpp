/*
 * Implements the Twofish block cipher on 16-byte blocks read as four little-endian words. The two
 * fixed byte permutations and the MDS columns are tabulated at compile time. The key schedule uses
 * these tables to fill ctx_ with 40 whitening and round words and four key-dependent 256-entry
 * tables that already include the MDS step. Block operations view ctx_ through a small Ctx that
 * runs the rounds. Bulk decryption and chained decoding first let the AVX2 code take a prefix when
 * it is available, then finish in portable code.
 */
#include "vor/crypto/twofish.h"

#include <array>
#include <cstring>

#include "vor/core/byte_order.h"
#include "vor/crypto/twofish_avx2.h"

namespace vor {
namespace {

// The 4-bit permutations from which the two fixed byte permutations q0 and q1 are built.
constexpr uint8_t kQT[2][4][16] = {{{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
                                    {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
                                    {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
                                    {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
                                   {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
                                    {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
                                    {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
                                    {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}}};

// Rotates a 4-bit value right by one: 0b0001 becomes 0b1000.
constexpr uint8_t Ror4(uint8_t x) {
  return static_cast<uint8_t>(((x >> 1) | (x << 3)) & 15);
}

// Two rounds each mix the two nibbles and pass them through two of the four tables; the t[3]
// output becomes the high nibble of the result.
constexpr uint8_t QPermute(int which, uint8_t x) {
  const auto& t = kQT[which];
  uint8_t a = x >> 4, b = x & 15;
  // (8 * a) & 15 keeps only bit 0 of a, moved to bit 3.
  uint8_t a1 = a ^ b, b1 = static_cast<uint8_t>(a ^ Ror4(b) ^ ((8 * a) & 15));
  a = t[0][a1];
  b = t[1][b1];
  a1 = a ^ b;
  b1 = static_cast<uint8_t>(a ^ Ror4(b) ^ ((8 * a) & 15));
  a = t[2][a1];
  b = t[3][b1];
  return static_cast<uint8_t>(16 * b + a);
}

// Multiplication in GF(2^8) modulo the polynomial `poly`.
constexpr uint8_t GfMul(uint8_t a, uint8_t b, unsigned poly) {
  // Shift-and-add: each set bit of b adds the current multiple of a, which is doubled and reduced
  // whenever it reaches bit 8. Example: 0x80 times 2 is 0x100 ^ 0x169 = 0x69.
  unsigned r = 0, x = a;
  while (b) {
    if (b & 1) r ^= x;
    x <<= 1;
    if (x & 0x100) x ^= poly;
    b >>= 1;
  }
  return static_cast<uint8_t>(r);
}

constexpr unsigned kMdsPoly = 0x169;
constexpr unsigned kRsPoly = 0x14D;
constexpr uint8_t kMds[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};
constexpr uint8_t kRs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                               {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                               {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                               {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

struct Tables {
  std::array<std::array<uint8_t, 256>, 2> q{};
  // Column i of the MDS matrix times every byte value.
  std::array<std::array<uint32_t, 256>, 4> mds{};
};

// constexpr, so kTables is filled at compile time rather than at startup.
constexpr Tables MakeTables() {
  Tables t;
  for (int x = 0; x < 256; ++x) {
    t.q[0][static_cast<std::size_t>(x)] = QPermute(0, static_cast<uint8_t>(x));
    t.q[1][static_cast<std::size_t>(x)] = QPermute(1, static_cast<uint8_t>(x));
  }
  for (int col = 0; col < 4; ++col) {
    for (int x = 0; x < 256; ++x) {
      uint32_t v = 0;
      for (int row = 0; row < 4; ++row) {
        // Row r's product goes into byte r, so one lookup yields the whole column times x.
        v |= uint32_t{GfMul(kMds[row][col], static_cast<uint8_t>(x), kMdsPoly)} << (8 * row);
      }
      t.mds[static_cast<std::size_t>(col)][static_cast<std::size_t>(x)] = v;
    }
  }
  return t;
}

constexpr Tables kTables = MakeTables();

inline uint8_t Q0(uint8_t x) {
  return kTables.q[0][x];
}
inline uint8_t Q1(uint8_t x) {
  return kTables.q[1][x];
}
inline uint8_t Byte(uint32_t x, int n) {
  return static_cast<uint8_t>(x >> (8 * n));
}
inline uint32_t Rol(uint32_t x, unsigned n) {
  return (x << n) | (x >> (32 - n));
}
inline uint32_t Ror(uint32_t x, unsigned n) {
  return (x >> n) | (x << (32 - n));
}

// The S-box chain of byte position `i` of h for the key words l[0..k-1], before the MDS matrix.
uint8_t HByte(int i, uint8_t y, const uint32_t* l, int k) {
  // k is the key length in words (2, 3 or 4); longer keys add leading layers using l[3] and then
  // l[2] before the two layers every size shares.
  if (k == 4) {
    constexpr bool useQ1[4] = {true, false, false, true};
    y = static_cast<uint8_t>((useQ1[i] ? Q1(y) : Q0(y)) ^ Byte(l[3], i));
  }
  if (k >= 3) {
    constexpr bool useQ1[4] = {true, true, false, false};
    y = static_cast<uint8_t>((useQ1[i] ? Q1(y) : Q0(y)) ^ Byte(l[2], i));
  }
  switch (i) {
    case 0:
      return Q1(static_cast<uint8_t>(Q0(static_cast<uint8_t>(Q0(y) ^ Byte(l[1], 0))) ^ Byte(l[0], 0)));
    case 1:
      return Q0(static_cast<uint8_t>(Q0(static_cast<uint8_t>(Q1(y) ^ Byte(l[1], 1))) ^ Byte(l[0], 1)));
    case 2:
      return Q1(static_cast<uint8_t>(Q1(static_cast<uint8_t>(Q0(y) ^ Byte(l[1], 2))) ^ Byte(l[0], 2)));
    default:
      return Q0(static_cast<uint8_t>(Q1(static_cast<uint8_t>(Q1(y) ^ Byte(l[1], 3))) ^ Byte(l[0], 3)));
  }
}

uint32_t H(uint32_t x, const uint32_t* l, int k) {
  uint32_t r = 0;
  // Each byte of x goes through its permutation chain and then its MDS column, and the four column
  // words are xored.
  for (int i = 0; i < 4; ++i) r ^= kTables.mds[static_cast<std::size_t>(i)][HByte(i, Byte(x, i), l, k)];
  return r;
}

// k points to 40 words: 0..3 whiten the input, 4..7 the output, and 8..39 serve two per round. s
// holds four tables that already combine S-box and MDS column, so G0 is four lookups xored.
struct Ctx {
  const uint32_t* k;
  const uint32_t (*s)[256];
  uint32_t G0(uint32_t x) const { return s[0][x & 255] ^ s[1][(x >> 8) & 255] ^ s[2][(x >> 16) & 255] ^ s[3][x >> 24]; }
  // g of the word rotated left by 8.
  uint32_t G1(uint32_t x) const { return s[0][x >> 24] ^ s[1][x & 255] ^ s[2][(x >> 8) & 255] ^ s[3][(x >> 16) & 255]; }

  void Encrypt(uint32_t* x) const {
    // Input whitening. Each iteration does two rounds, and the halves swap by alternating which
    // pair is updated instead of moving values.
    uint32_t a = x[0] ^ k[0], b = x[1] ^ k[1], c = x[2] ^ k[2], d = x[3] ^ k[3];
    for (int r = 0; r < 16; r += 2) {
      uint32_t t0 = G0(a), t1 = G1(b);
      // t0 + t1 and t0 + 2·t1 combine the two g outputs with the round keys; c is rotated after
      // its xor, d before.
      c = Ror(c ^ (t0 + t1 + k[2 * r + 8]), 1);
      d = Rol(d, 1) ^ (t0 + 2 * t1 + k[2 * r + 9]);
      t0 = G0(c);
      t1 = G1(d);
      a = Ror(a ^ (t0 + t1 + k[2 * r + 10]), 1);
      b = Rol(b, 1) ^ (t0 + 2 * t1 + k[2 * r + 11]);
    }
    // The output writes c, d before a, b, which undoes the last swap, then applies output
    // whitening.
    x[0] = c ^ k[4];
    x[1] = d ^ k[5];
    x[2] = a ^ k[6];
    x[3] = b ^ k[7];
  }

  void Decrypt(uint32_t* x) const {
    // Reverses Encrypt: it starts from output whitening, runs the rounds from last to first, and
    // swaps the side of the xor on which each rotation happens.
    uint32_t c = x[0] ^ k[4], d = x[1] ^ k[5], a = x[2] ^ k[6], b = x[3] ^ k[7];
    for (int r = 14; r >= 0; r -= 2) {
      uint32_t t0 = G0(c), t1 = G1(d);
      a = Rol(a, 1) ^ (t0 + t1 + k[2 * r + 10]);
      b = Ror(b ^ (t0 + 2 * t1 + k[2 * r + 11]), 1);
      t0 = G0(a);
      t1 = G1(b);
      c = Rol(c, 1) ^ (t0 + t1 + k[2 * r + 8]);
      d = Ror(d ^ (t0 + 2 * t1 + k[2 * r + 9]), 1);
    }
    x[0] = a ^ k[0];
    x[1] = b ^ k[1];
    x[2] = c ^ k[2];
    x[3] = d ^ k[3];
  }

  // N blocks side by side: their table lookups overlap.
  template <int N>
  void DecryptN(uint32_t (*x)[4]) const {
    // Same steps as Decrypt, but each half-round is done for all N blocks before the next, so
    // independent lookups can overlap; the round keys are read once per round pair.
    uint32_t a[N], b[N], c[N], d[N];
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j) {
      c[j] = x[j][0] ^ k[4];
      d[j] = x[j][1] ^ k[5];
      a[j] = x[j][2] ^ k[6];
      b[j] = x[j][3] ^ k[7];
    }
    for (int r = 14; r >= 0; r -= 2) {
      const uint32_t k8 = k[2 * r + 8], k9 = k[2 * r + 9], k10 = k[2 * r + 10], k11 = k[2 * r + 11];
#pragma GCC unroll 4
      for (int j = 0; j < N; ++j) {
        const uint32_t t0 = G0(c[j]), t1 = G1(d[j]);
        a[j] = Rol(a[j], 1) ^ (t0 + t1 + k10);
        b[j] = Ror(b[j] ^ (t0 + 2 * t1 + k11), 1);
      }
#pragma GCC unroll 4
      for (int j = 0; j < N; ++j) {
        const uint32_t t0 = G0(a[j]), t1 = G1(b[j]);
        c[j] = Rol(c[j], 1) ^ (t0 + t1 + k8);
        d[j] = Ror(d[j] ^ (t0 + 2 * t1 + k9), 1);
      }
    }
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j) {
      x[j][0] = a[j] ^ k[0];
      x[j][1] = b[j] ^ k[1];
      x[j][2] = c[j] ^ k[2];
      x[j][3] = d[j] ^ k[3];
    }
  }
};

void Load4(const uint8_t* p, uint32_t* x) {
  for (int i = 0; i < 4; ++i) x[i] = LoadLE32(p + 4 * i);
}
void Store4(uint8_t* p, const uint32_t* x) {
  for (int i = 0; i < 4; ++i) StoreLE32(p + 4 * i, x[i]);
}

}  // namespace

// Whether the AVX2 code is usable is decided once per object.
TROCipher_Twofish::TROCipher_Twofish() : TROCipher(16, 32, &ctx_, sizeof ctx_), useHardware_(HardwareAvailable()) {}
TROCipher_Twofish::~TROCipher_Twofish() = default;

bool TROCipher_Twofish::HardwareAvailable() {
  return twofish_avx2::Available();
}

void TROCipher_Twofish::KeySchedule(const uint8_t* key, int size) {
  // Up to 16 key bytes give 2 words, up to 24 give 3, otherwise 4; a 20-byte key uses 3, with
  // bytes 20..23 zero.
  const int k = size <= 16 ? 2 : size <= 24 ? 3 : 4;
  uint8_t m[32] = {};
  // The key is zero-padded to 32 bytes; a size of 0 leaves all zeros.
  if (size > 0) std::memcpy(m, key, static_cast<std::size_t>(size));
  uint32_t me[4] = {}, mo[4] = {}, sv[4] = {};
  for (int i = 0; i < k; ++i) {
    // Even key words feed the even h inputs, odd words the odd ones.
    me[i] = LoadLE32(m + 8 * i);
    mo[i] = LoadLE32(m + 8 * i + 4);
    // The S-box key words come from the key through the RS code, in reverse order.
    uint32_t w = 0;
    for (int row = 0; row < 4; ++row) {
      uint8_t v = 0;
      for (int col = 0; col < 8; ++col) v ^= GfMul(kRs[row][col], m[8 * i + col], kRsPoly);
      w |= uint32_t{v} << (8 * row);
    }
    // With k = 2, the first 8 key bytes give sv[1] and the next 8 give sv[0].
    sv[k - 1 - i] = w;
  }
  constexpr uint32_t rho = 0x01010101;
  for (uint32_t i = 0; i < 20; ++i) {
    // rho puts a byte in all four positions: for i = 1, a = h(0x02020202) and b is h(0x03030303)
    // rotated left by 8.
    const uint32_t a = H(2 * i * rho, me, k);
    const uint32_t b = Rol(H((2 * i + 1) * rho, mo, k), 8);
    ctx_.k[2 * i] = a + b;
    ctx_.k[2 * i + 1] = Rol(a + 2 * b, 9);
  }
  for (int i = 0; i < 4; ++i) {
    for (int x = 0; x < 256; ++x) {
      // Precomputes g for this key: byte i of any input indexes s[i] directly.
      ctx_.s[i][x] = kTables.mds[static_cast<std::size_t>(i)][HByte(i, static_cast<uint8_t>(x), sv, k)];
    }
  }
  // Key-derived temporaries are wiped before return.
  SecureZero(m, sizeof m);
  SecureZero(me, sizeof me);
  SecureZero(mo, sizeof mo);
  SecureZero(sv, sizeof sv);
}

void TROCipher_Twofish::EncryptBlock(void* block) {
  auto* p = static_cast<uint8_t*>(block);
  uint32_t x[4];
  Load4(p, x);
  Ctx{ctx_.k, ctx_.s}.Encrypt(x);
  Store4(p, x);
}

void TROCipher_Twofish::DecryptBlock(void* block) {
  auto* p = static_cast<uint8_t*>(block);
  uint32_t x[4];
  Load4(p, x);
  Ctx{ctx_.k, ctx_.s}.Decrypt(x);
  Store4(p, x);
}

void TROCipher_Twofish::DecryptBlocks(const uint8_t* source, uint8_t* dest, std::size_t blocks) {
  if (useHardware_) {
    // The AVX2 routine returns how many blocks it handled, possibly none; pointers and count
    // advance past them, and the portable loops do the rest.
    const std::size_t done = twofish_avx2::DecryptBlocks(ctx_.k, ctx_.s, source, dest, blocks);
    source += 16 * done;
    dest += 16 * done;
    blocks -= done;
  }
  constexpr int kWays = 4;
  const Ctx c{ctx_.k, ctx_.s};
  uint32_t x[kWays][4];
  // Groups of four go through DecryptN; leftovers are decrypted one at a time.
  for (; blocks >= kWays; blocks -= kWays, source += 16 * kWays, dest += 16 * kWays) {
    for (int j = 0; j < kWays; ++j) Load4(source + 16 * j, x[j]);
    c.DecryptN<kWays>(x);
    for (int j = 0; j < kWays; ++j) Store4(dest + 16 * j, x[j]);
  }
  for (; blocks > 0; --blocks, source += 16, dest += 16) {
    Load4(source, x[0]);
    c.Decrypt(x[0]);
    Store4(dest, x[0]);
  }
}

void TROCipher_Twofish::XorChainEncode(const uint8_t* source, uint8_t* dest, std::size_t blocks, uint8_t* fb) {
  const Ctx c{ctx_.k, ctx_.s};
  uint32_t f[4], x[4];
  // Each plaintext block is xored with f before encryption, and each ciphertext is then xored into
  // f, so f accumulates all ciphertexts rather than being replaced by the latest one.
  Load4(fb, f);
  for (; blocks > 0; --blocks, source += 16, dest += 16) {
    Load4(source, x);
    for (int i = 0; i < 4; ++i) x[i] ^= f[i];
    c.Encrypt(x);
    Store4(dest, x);
    for (int i = 0; i < 4; ++i) f[i] ^= x[i];
  }
  // Written back so chaining continues across calls.
  Store4(fb, f);
}

void TROCipher_Twofish::XorChainDecode(const uint8_t* source, uint8_t* dest, std::size_t blocks, uint8_t* fb) {
  if (useHardware_) {
    const std::size_t done = twofish_avx2::XorChainDecode(ctx_.k, ctx_.s, source, dest, blocks, fb);
    source += 16 * done;
    dest += 16 * done;
    blocks -= done;
  }
  // The base class finishes from the advanced pointers, using fb as the AVX2 step left it.
  TROCipher::XorChainDecode(source, dest, blocks, fb);
}

}  // namespace vor
