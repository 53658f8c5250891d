/*
 * Implements the Rijndael block cipher (16-byte blocks, keys up to 32 bytes) as a TROCipher
 * descendant. Lookup tables are computed at compile time from field arithmetic. KeySchedule fills
 * ctx_ with the encryption round keys and the reversed decryption keys. Every block and bulk
 * override then picks, by a flag fixed at construction, either the aesni routines or the portable
 * table code.
 */
#include "vor/crypto/rijndael.h"

#include <array>
#include <cstring>

#include "vor/core/byte_order.h"
#include "vor/crypto/rijndael_aesni.h"

namespace vor {
namespace {

// Doubles x in the AES field: the shift drops the top bit, and if that bit was set the reduction
// constant is folded back in.
constexpr uint8_t Mul2(uint8_t x) {
  return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

// Shift-and-add multiply: each set bit of b adds the current doubling of a, so b = 3 gives a ^
// Mul2(a).
constexpr uint8_t Mul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = Mul2(a);
    b >>= 1;
  }
  return r;
}

// te and td each hold one round column word in four copies, rotated by 0, 8, 16 and 24 bits, one
// copy per row position.
struct Tables {
  std::array<uint8_t, 256> sbox{};
  std::array<uint8_t, 256> inv{};
  std::array<std::array<uint32_t, 256>, 4> te{};
  std::array<std::array<uint32_t, 256>, 4> td{};
};

// Zero is handled apart because x << 32 is undefined for a 32-bit value.
constexpr uint32_t Ror(uint32_t x, unsigned n) {
  return n == 0 ? x : (x >> n) | (x << (32 - n));
}

constexpr Tables MakeTables() {
  Tables t;
  // Multiplicative inverses through powers of the generator 3 (0 maps to 0), then the affine map.
  std::array<uint8_t, 256> exp{}, log{};
  // Mul2(p) ^ p is 3p, so p runs through the powers of 3 and fills exp and log for all 255 nonzero
  // bytes.
  uint8_t p = 1;
  for (int i = 0; i < 255; ++i) {
    exp[static_cast<std::size_t>(i)] = p;
    log[p] = static_cast<uint8_t>(i);
    p = static_cast<uint8_t>(Mul2(p) ^ p);
  }
  for (int x = 0; x < 256; ++x) {
    // The inverse is exp[255 - log x]; the % 255 maps x = 1 (log 0) to exp[0] = 1 instead of past
    // the table.
    const uint8_t invx = x == 0 ? 0 : exp[static_cast<std::size_t>((255 - log[static_cast<std::size_t>(x)]) % 255)];
    uint8_t s = invx;
    uint8_t r = invx;
    for (int i = 0; i < 4; ++i) {
      r = static_cast<uint8_t>((r << 1) | (r >> 7));
      s ^= r;
    }
    s ^= 0x63;
    t.sbox[static_cast<std::size_t>(x)] = s;
    // Filling inv as sbox's reverse lookup relies on sbox hitting each byte value exactly once.
    t.inv[s] = static_cast<uint8_t>(x);
  }
  for (int x = 0; x < 256; ++x) {
    const uint8_t s = t.sbox[static_cast<std::size_t>(x)];
    // e packs the mixing column 2s, s, s, 3s and d packs 14v, 9v, 13v, 11v, so one lookup does
    // both substitution and mixing.
    const uint32_t e = uint32_t{Mul(s, 2)} << 24 | uint32_t{s} << 16 | uint32_t{s} << 8 | Mul(s, 3);
    const uint8_t v = t.inv[static_cast<std::size_t>(x)];
    const uint32_t d = uint32_t{Mul(v, 14)} << 24 | uint32_t{Mul(v, 9)} << 16 | uint32_t{Mul(v, 13)} << 8 | Mul(v, 11);
    for (unsigned k = 0; k < 4; ++k) {
      t.te[k][static_cast<std::size_t>(x)] = Ror(e, 8 * k);
      t.td[k][static_cast<std::size_t>(x)] = Ror(d, 8 * k);
    }
  }
  return t;
}

// Built at compile time, so no run-time set-up or initialisation order is involved.
constexpr Tables kTables = MakeTables();

// Byte n counts from the most significant: n = 0 gives bits 24..31.
inline uint32_t B(uint32_t x, int n) {
  return (x >> (24 - 8 * n)) & 0xFF;
}

// The state is four big-endian column words. After the first key XOR, each middle round takes row
// n from column i + n, which is the row shift, and the last round uses the plain sbox without
// mixing. All input is read before out is written, so in and out may alias.
void EncryptPortable(const uint8_t* keys, int rounds, const uint8_t* in, uint8_t* out) {
  const auto& te = kTables.te;
  uint32_t s0 = LoadBE32(in) ^ LoadBE32(keys), s1 = LoadBE32(in + 4) ^ LoadBE32(keys + 4);
  uint32_t s2 = LoadBE32(in + 8) ^ LoadBE32(keys + 8), s3 = LoadBE32(in + 12) ^ LoadBE32(keys + 12);
  for (int r = 1; r < rounds; ++r) {
    const uint8_t* k = keys + 16 * r;
    const uint32_t t0 = te[0][B(s0, 0)] ^ te[1][B(s1, 1)] ^ te[2][B(s2, 2)] ^ te[3][B(s3, 3)] ^ LoadBE32(k);
    const uint32_t t1 = te[0][B(s1, 0)] ^ te[1][B(s2, 1)] ^ te[2][B(s3, 2)] ^ te[3][B(s0, 3)] ^ LoadBE32(k + 4);
    const uint32_t t2 = te[0][B(s2, 0)] ^ te[1][B(s3, 1)] ^ te[2][B(s0, 2)] ^ te[3][B(s1, 3)] ^ LoadBE32(k + 8);
    const uint32_t t3 = te[0][B(s3, 0)] ^ te[1][B(s0, 1)] ^ te[2][B(s1, 2)] ^ te[3][B(s2, 3)] ^ LoadBE32(k + 12);
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  const auto& sb = kTables.sbox;
  const uint8_t* k = keys + 16 * rounds;
  const uint32_t s[4] = {s0, s1, s2, s3};
  for (int i = 0; i < 4; ++i) {
    const uint32_t v = uint32_t{sb[B(s[i], 0)]} << 24 | uint32_t{sb[B(s[(i + 1) & 3], 1)]} << 16 |
                       uint32_t{sb[B(s[(i + 2) & 3], 2)]} << 8 | sb[B(s[(i + 3) & 3], 3)];
    StoreBE32(out + 4 * i, v ^ LoadBE32(k + 4 * i));
  }
}

// Mirrors EncryptPortable with the inverse tables and ctx_.dec keys; row n comes from column i -
// n, which undoes the shift.
void DecryptPortable(const uint8_t* keys, int rounds, const uint8_t* in, uint8_t* out) {
  const auto& td = kTables.td;
  uint32_t s0 = LoadBE32(in) ^ LoadBE32(keys), s1 = LoadBE32(in + 4) ^ LoadBE32(keys + 4);
  uint32_t s2 = LoadBE32(in + 8) ^ LoadBE32(keys + 8), s3 = LoadBE32(in + 12) ^ LoadBE32(keys + 12);
  for (int r = 1; r < rounds; ++r) {
    const uint8_t* k = keys + 16 * r;
    const uint32_t t0 = td[0][B(s0, 0)] ^ td[1][B(s3, 1)] ^ td[2][B(s2, 2)] ^ td[3][B(s1, 3)] ^ LoadBE32(k);
    const uint32_t t1 = td[0][B(s1, 0)] ^ td[1][B(s0, 1)] ^ td[2][B(s3, 2)] ^ td[3][B(s2, 3)] ^ LoadBE32(k + 4);
    const uint32_t t2 = td[0][B(s2, 0)] ^ td[1][B(s1, 1)] ^ td[2][B(s0, 2)] ^ td[3][B(s3, 3)] ^ LoadBE32(k + 8);
    const uint32_t t3 = td[0][B(s3, 0)] ^ td[1][B(s2, 1)] ^ td[2][B(s1, 2)] ^ td[3][B(s0, 3)] ^ LoadBE32(k + 12);
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  const auto& ib = kTables.inv;
  const uint8_t* k = keys + 16 * rounds;
  const uint32_t s[4] = {s0, s1, s2, s3};
  for (int i = 0; i < 4; ++i) {
    const uint32_t v = uint32_t{ib[B(s[i], 0)]} << 24 | uint32_t{ib[B(s[(i + 3) & 3], 1)]} << 16 |
                       uint32_t{ib[B(s[(i + 2) & 3], 2)]} << 8 | ib[B(s[(i + 1) & 3], 3)];
    StoreBE32(out + 4 * i, v ^ LoadBE32(k + 4 * i));
  }
}

// InvMixColumns of one column given as four bytes.
void InvMixColumn(uint8_t* c) {
  const uint8_t a0 = c[0], a1 = c[1], a2 = c[2], a3 = c[3];
  c[0] = static_cast<uint8_t>(Mul(a0, 14) ^ Mul(a1, 11) ^ Mul(a2, 13) ^ Mul(a3, 9));
  c[1] = static_cast<uint8_t>(Mul(a0, 9) ^ Mul(a1, 14) ^ Mul(a2, 11) ^ Mul(a3, 13));
  c[2] = static_cast<uint8_t>(Mul(a0, 13) ^ Mul(a1, 9) ^ Mul(a2, 14) ^ Mul(a3, 11));
  c[3] = static_cast<uint8_t>(Mul(a0, 11) ^ Mul(a1, 13) ^ Mul(a2, 9) ^ Mul(a3, 14));
}

}  // namespace

// Passing ctx_ as the work area lets the base's Wipe clear the round keys.
TROCipher_Rijndael::TROCipher_Rijndael() : TROCipher(16, 32, &ctx_, sizeof ctx_), useHardware_(HardwareAvailable()) {}

TROCipher_Rijndael::~TROCipher_Rijndael() = default;

bool TROCipher_Rijndael::HardwareAvailable() {
  return aesni::Available();
}

void TROCipher_Rijndael::KeySchedule(const uint8_t* key, int size) {
  // Sizes round up: 16 bytes gives 10 rounds (44 words), 24 gives 12 (52), and 32 gives 14 (60). A
  // 20-byte key uses nk 6 with four zero bytes from the memset.
  const int nk = size <= 16 ? 4 : size <= 24 ? 6 : 8;
  const int rounds = nk + 6;
  ctx_.rounds = rounds;
  uint8_t* w = ctx_.enc;
  std::memset(w, 0, sizeof ctx_.enc);
  if (size > 0) std::memcpy(w, key, static_cast<std::size_t>(size));
  const int words = 4 * (rounds + 1);
  uint8_t rcon = 1;
  for (int i = nk; i < words; ++i) {
    uint8_t t[4];
    std::memcpy(t, w + 4 * (i - 1), 4);
    // Every nk-th word is rotated, substituted and given the round constant, which doubles each
    // time; 32-byte keys also substitute the word four past it.
    if (i % nk == 0) {
      const uint8_t first = t[0];
      t[0] = static_cast<uint8_t>(kTables.sbox[t[1]] ^ rcon);
      t[1] = kTables.sbox[t[2]];
      t[2] = kTables.sbox[t[3]];
      t[3] = kTables.sbox[first];
      rcon = Mul2(rcon);
    } else if (nk > 6 && i % nk == 4) {
      for (uint8_t& b : t) b = kTables.sbox[b];
    }
    for (int k = 0; k < 4; ++k) w[4 * i + k] = static_cast<uint8_t>(w[4 * (i - nk) + k] ^ t[k]);
  }
  // Decryption keys of the equivalent inverse cipher.
  for (int r = 0; r <= rounds; ++r) {
    // Round keys are taken in reverse order. Only the inner ones get InvMixColumn, because the
    // first and last key XORs of DecryptPortable lie outside the mixing step.
    uint8_t* d = ctx_.dec + 16 * r;
    std::memcpy(d, ctx_.enc + 16 * (rounds - r), 16);
    if (r > 0 && r < rounds) {
      for (int c = 0; c < 4; ++c) InvMixColumn(d + 4 * c);
    }
  }
}

void TROCipher_Rijndael::EncryptBlock(void* block) {
  auto* p = static_cast<uint8_t*>(block);
  if (useHardware_) {
    aesni::EncryptBlocks(ctx_.enc, ctx_.rounds, p, p, 1);
  } else {
    EncryptPortable(ctx_.enc, ctx_.rounds, p, p);
  }
}

void TROCipher_Rijndael::DecryptBlock(void* block) {
  auto* p = static_cast<uint8_t*>(block);
  if (useHardware_) {
    aesni::DecryptBlocks(ctx_.dec, ctx_.rounds, p, p, 1);
  } else {
    DecryptPortable(ctx_.dec, ctx_.rounds, p, p);
  }
}

void TROCipher_Rijndael::EncryptBlocks(const uint8_t* source, uint8_t* dest, std::size_t blocks) {
  if (useHardware_) {
    aesni::EncryptBlocks(ctx_.enc, ctx_.rounds, source, dest, blocks);
    return;
  }
  // Each block is loaded before it is stored, so source and dest may be the same buffer.
  for (std::size_t i = 0; i < blocks; ++i) EncryptPortable(ctx_.enc, ctx_.rounds, source + 16 * i, dest + 16 * i);
}

void TROCipher_Rijndael::DecryptBlocks(const uint8_t* source, uint8_t* dest, std::size_t blocks) {
  if (useHardware_) {
    aesni::DecryptBlocks(ctx_.dec, ctx_.rounds, source, dest, blocks);
    return;
  }
  for (std::size_t i = 0; i < blocks; ++i) DecryptPortable(ctx_.dec, ctx_.rounds, source + 16 * i, dest + 16 * i);
}

void TROCipher_Rijndael::XorChainEncode(const uint8_t* source, uint8_t* dest, std::size_t blocks, uint8_t* fb) {
  if (useHardware_) {
    aesni::XorChainEncode(ctx_.enc, ctx_.rounds, source, dest, blocks, fb);
    return;
  }
  // Per block: dest = E(source ^ fb), then fb ^= that ciphertext. The result is built in t and
  // copied out last, so the chain can be coded in place.
  uint8_t t[16];
  for (std::size_t i = 0; i < blocks; ++i, source += 16, dest += 16) {
    for (int k = 0; k < 16; ++k) t[k] = static_cast<uint8_t>(source[k] ^ fb[k]);
    EncryptPortable(ctx_.enc, ctx_.rounds, t, t);
    for (int k = 0; k < 16; ++k) fb[k] ^= t[k];
    std::memcpy(dest, t, 16);
  }
}

void TROCipher_Rijndael::XorChainDecode(const uint8_t* source, uint8_t* dest, std::size_t blocks, uint8_t* fb) {
  if (useHardware_) {
    aesni::XorChainDecode(ctx_.dec, ctx_.rounds, source, dest, blocks, fb);
    return;
  }
  // The software path uses the base class's per-block form of the same chain.
  TROCipher::XorChainDecode(source, dest, blocks, fb);
}

}  // namespace vor
