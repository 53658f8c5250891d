/*
 * Implements the Blowfish block cipher for the cipher framework. KeySchedule fills the 18 P words
 * and four 256-entry S-boxes in ctx_, and every coding method reads that state through a
 * short-lived Ctx view that runs the 16-round Feistel network on two big-endian 32-bit halves.
 * KeySchedule therefore has to run before any block is coded. DecryptBlocks and XorChainDecode
 * decipher blocks in pairs through Decrypt2 and send an odd last block through Decrypt. The
 * XorChain methods read the feedback block from fb and write it back there, so consecutive calls
 * continue one chain.
 */
#include "vor/crypto/blowfish.h"

#include <cstring>

#include "vor/core/byte_order.h"

namespace vor {
namespace {

// The 18 initial P words come first, then the 4 x 256 S-box words, which is the layout KeySchedule
// copies out.
constexpr uint32_t kInit[18 + 4 * 256] = {
#include "vor/crypto/blowfish_init.inc"
};

// A non-owning view that holds pointers into ctx_, so it sees every table update made during the
// key schedule without any copy being made.
struct Ctx {
  const uint32_t* p;
  const uint32_t (*s)[256];
  uint32_t F(uint32_t x) const {
    // The round function combines four S-box lookups indexed by the bytes of x, most significant
    // byte first, alternating addition and XOR modulo 2^32.
    return ((s[0][x >> 24] + s[1][(x >> 16) & 255]) ^ s[2][(x >> 8) & 255]) + s[3][x & 255];
  }
  void Encrypt(uint32_t& l, uint32_t& r) const {
    uint32_t a = l, b = r;
    // Each pass does two rounds and swaps the roles of a and b instead of swapping values, so
    // eight passes give the 16 rounds keyed by p[0] to p[15].
    for (int i = 0; i < 16; i += 2) {
      a ^= p[i];
      b ^= F(a);
      b ^= p[i + 1];
      a ^= F(b);
    }
    // The output whitening with p[16] and p[17] also crosses the halves back, undoing the final
    // implicit swap.
    l = b ^ p[17];
    r = a ^ p[16];
  }
  void Decrypt(uint32_t& l, uint32_t& r) const {
    uint32_t a = l, b = r;
    // Deciphering runs the same network with the P words in reverse, from p[17] down to p[2], and
    // whitens with p[1] and p[0].
    for (int i = 17; i > 1; i -= 2) {
      a ^= p[i];
      b ^= F(a);
      b ^= p[i - 1];
      a ^= F(b);
    }
    l = b ^ p[0];
    r = a ^ p[1];
  }
  // Two blocks side by side: their lookups overlap.
  void Decrypt2(uint32_t& l0, uint32_t& r0, uint32_t& l1, uint32_t& r1) const {
    // Steps two independent blocks in lockstep. The results equal two separate Decrypt calls.
    uint32_t a0 = l0, b0 = r0, a1 = l1, b1 = r1;
    for (int i = 17; i > 1; i -= 2) {
      a0 ^= p[i];
      a1 ^= p[i];
      b0 ^= F(a0) ^ p[i - 1];
      b1 ^= F(a1) ^ p[i - 1];
      a0 ^= F(b0);
      a1 ^= F(b1);
    }
    l0 = b0 ^ p[0];
    r0 = a0 ^ p[1];
    l1 = b1 ^ p[0];
    r1 = a1 ^ p[1];
  }
};

}  // namespace

TROCipher_Blowfish::TROCipher_Blowfish() : TROCipher(8, 56, &ctx_, sizeof ctx_) {}
TROCipher_Blowfish::~TROCipher_Blowfish() = default;

void TROCipher_Blowfish::KeySchedule(const uint8_t* key, int size) {
  // Both arrays are reset from kInit first, so calling KeySchedule again with a new key starts
  // from the fixed initial tables and not from the previous key's tables.
  std::memcpy(ctx_.p, kInit, sizeof ctx_.p);
  std::memcpy(ctx_.s, kInit + 18, sizeof ctx_.s);
  // Key bytes are cycled big-endian into the P words. With a 5-byte key, word 0 takes bytes 0-3
  // and word 1 takes bytes 4, 0, 1, 2. A size of 0 or less skips the mixing.
  if (size > 0) {
    int k = 0;
    for (uint32_t& word : ctx_.p) {
      uint32_t data = 0;
      for (int i = 0; i < 4; ++i) {
        data = (data << 8) | key[k];
        if (++k == size) k = 0;
      }
      word ^= data;
    }
  }
  // A zero block is enciphered repeatedly: 9 encryptions replace P pairwise, then 512 more replace
  // the S-boxes. Each encryption uses the tables as already updated, so this order is part of the
  // key schedule.
  const Ctx c{ctx_.p, ctx_.s};
  uint32_t l = 0, r = 0;
  for (int i = 0; i < 18; i += 2) {
    c.Encrypt(l, r);
    ctx_.p[i] = l;
    ctx_.p[i + 1] = r;
  }
  for (auto& box : ctx_.s) {
    for (int i = 0; i < 256; i += 2) {
      c.Encrypt(l, r);
      box[i] = l;
      box[i + 1] = r;
    }
  }
}

void TROCipher_Blowfish::EncryptBlock(void* block) {
  auto* b = static_cast<uint8_t*>(block);
  uint32_t l = LoadBE32(b), r = LoadBE32(b + 4);
  Ctx{ctx_.p, ctx_.s}.Encrypt(l, r);
  StoreBE32(b, l);
  StoreBE32(b + 4, r);
}

void TROCipher_Blowfish::DecryptBlock(void* block) {
  auto* b = static_cast<uint8_t*>(block);
  uint32_t l = LoadBE32(b), r = LoadBE32(b + 4);
  Ctx{ctx_.p, ctx_.s}.Decrypt(l, r);
  StoreBE32(b, l);
  StoreBE32(b + 4, r);
}

void TROCipher_Blowfish::DecryptBlocks(const uint8_t* source, uint8_t* dest, std::size_t blocks) {
  const Ctx c{ctx_.p, ctx_.s};
  // Pairs go through Decrypt2. A single leftover block is handled after the loop.
  for (; blocks >= 2; blocks -= 2, source += 16, dest += 16) {
    uint32_t l0 = LoadBE32(source), r0 = LoadBE32(source + 4), l1 = LoadBE32(source + 8), r1 = LoadBE32(source + 12);
    c.Decrypt2(l0, r0, l1, r1);
    StoreBE32(dest, l0);
    StoreBE32(dest + 4, r0);
    StoreBE32(dest + 8, l1);
    StoreBE32(dest + 12, r1);
  }
  if (blocks) {
    uint32_t l = LoadBE32(source), r = LoadBE32(source + 4);
    c.Decrypt(l, r);
    StoreBE32(dest, l);
    StoreBE32(dest + 4, r);
  }
}

// Unlike CBC, the feedback is not replaced by the ciphertext. It accumulates it by XOR: f starts
// as fb, each block is E(p ^ f), then f ^= c. The final f is stored back to fb for the next call.
void TROCipher_Blowfish::XorChainEncode(const uint8_t* source, uint8_t* dest, std::size_t blocks, uint8_t* fb) {
  const Ctx c{ctx_.p, ctx_.s};
  uint32_t fl = LoadBE32(fb), fr = LoadBE32(fb + 4);
  for (; blocks > 0; --blocks, source += 8, dest += 8) {
    uint32_t l = LoadBE32(source) ^ fl, r = LoadBE32(source + 4) ^ fr;
    c.Encrypt(l, r);
    StoreBE32(dest, l);
    StoreBE32(dest + 4, r);
    fl ^= l;
    fr ^= r;
  }
  StoreBE32(fb, fl);
  StoreBE32(fb + 4, fr);
}

void TROCipher_Blowfish::XorChainDecode(const uint8_t* source, uint8_t* dest, std::size_t blocks, uint8_t* fb) {
  const Ctx c{ctx_.p, ctx_.s};
  uint32_t fl = LoadBE32(fb), fr = LoadBE32(fb + 4);
  // Deciphering is p = D(c) ^ f followed by f ^= c. The second block of a pair must use the
  // feedback already updated by the first block's ciphertext, so the stores and updates are
  // interleaved in this order.
  for (; blocks >= 2; blocks -= 2, source += 16, dest += 16) {
    const uint32_t cl0 = LoadBE32(source), cr0 = LoadBE32(source + 4), cl1 = LoadBE32(source + 8),
                   cr1 = LoadBE32(source + 12);
    uint32_t l0 = cl0, r0 = cr0, l1 = cl1, r1 = cr1;
    c.Decrypt2(l0, r0, l1, r1);
    StoreBE32(dest, l0 ^ fl);
    StoreBE32(dest + 4, r0 ^ fr);
    fl ^= cl0;
    fr ^= cr0;
    StoreBE32(dest + 8, l1 ^ fl);
    StoreBE32(dest + 12, r1 ^ fr);
    fl ^= cl1;
    fr ^= cr1;
  }
  if (blocks) {
    // The ciphertext is kept in cl and cr because the feedback update needs it after l and r have
    // been deciphered in place.
    const uint32_t cl = LoadBE32(source), cr = LoadBE32(source + 4);
    uint32_t l = cl, r = cr;
    c.Decrypt(l, r);
    StoreBE32(dest, l ^ fl);
    StoreBE32(dest + 4, r ^ fr);
    fl ^= cl;
    fr ^= cr;
  }
  StoreBE32(fb, fl);
  StoreBE32(fb + 4, fr);
}

}  // namespace vor
