// AVX2 decryption for TROCipher_Twofish, compiled for the extension by function attributes so that
// the rest of the library keeps the baseline instruction set; nothing here runs unless Available()
// answered true. Only 64-bit x86 gets it: on 32-bit targets the eight vector registers are too few
// to pay off, and the portable code is used there.
#include "vor/crypto/twofish_avx2.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VOR_TWOFISH_AVX2 1
#include <immintrin.h>
#else
#define VOR_TWOFISH_AVX2 0
#endif

namespace vor::twofish_avx2 {

#if VOR_TWOFISH_AVX2

#define VOR_AVX2_TARGET __attribute__((target("avx2")))

bool Available() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return available;
}

namespace {

// Byte n of every 32-bit lane, zero-extended (a shuffle mask per byte position).
VOR_AVX2_TARGET inline __m256i ByteMask(int n) {
  const auto z = static_cast<char>(0x80);
  const auto b = [&](int lane) { return static_cast<char>(4 * lane + n); };
  return _mm256_setr_epi8(b(0), z, z, z, b(1), z, z, z, b(2), z, z, z, b(3), z, z, z,  //
                          b(0), z, z, z, b(1), z, z, z, b(2), z, z, z, b(3), z, z, z);
}

struct Masks {
  __m256i byte[4];
};

VOR_AVX2_TARGET inline __m256i Lookup(const uint32_t* table, __m256i index) {
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index, 4);
}

// g of x, and g of x rotated left by 8 (see Ctx in twofish.cpp).
VOR_AVX2_TARGET inline __m256i G0(const uint32_t (*s)[256], const Masks& m, __m256i x) {
  const __m256i t0 = Lookup(s[0], _mm256_shuffle_epi8(x, m.byte[0]));
  const __m256i t1 = Lookup(s[1], _mm256_shuffle_epi8(x, m.byte[1]));
  const __m256i t2 = Lookup(s[2], _mm256_shuffle_epi8(x, m.byte[2]));
  const __m256i t3 = Lookup(s[3], _mm256_srli_epi32(x, 24));
  return _mm256_xor_si256(_mm256_xor_si256(t0, t1), _mm256_xor_si256(t2, t3));
}

VOR_AVX2_TARGET inline __m256i G1(const uint32_t (*s)[256], const Masks& m, __m256i x) {
  const __m256i t0 = Lookup(s[0], _mm256_srli_epi32(x, 24));
  const __m256i t1 = Lookup(s[1], _mm256_shuffle_epi8(x, m.byte[0]));
  const __m256i t2 = Lookup(s[2], _mm256_shuffle_epi8(x, m.byte[1]));
  const __m256i t3 = Lookup(s[3], _mm256_shuffle_epi8(x, m.byte[2]));
  return _mm256_xor_si256(_mm256_xor_si256(t0, t1), _mm256_xor_si256(t2, t3));
}

VOR_AVX2_TARGET inline __m256i Rol1(__m256i x) {
  return _mm256_or_si256(_mm256_slli_epi32(x, 1), _mm256_srli_epi32(x, 31));
}
VOR_AVX2_TARGET inline __m256i Ror1(__m256i x) {
  return _mm256_or_si256(_mm256_srli_epi32(x, 1), _mm256_slli_epi32(x, 31));
}
VOR_AVX2_TARGET inline __m256i Key(const uint32_t* k, int i) {
  return _mm256_set1_epi32(static_cast<int>(k[i]));
}

VOR_AVX2_TARGET inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
VOR_AVX2_TARGET inline void Store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Four vectors of two blocks each (block j in the low half, block j + 4 in the high half) to the
// four words of all eight blocks, and back: the 4x4 word transpose in each half is its own inverse.
VOR_AVX2_TARGET inline void Transpose(__m256i* r) {
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
  const __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
  const __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  r[0] = _mm256_unpacklo_epi64(t0, t2);
  r[1] = _mm256_unpackhi_epi64(t0, t2);
  r[2] = _mm256_unpacklo_epi64(t1, t3);
  r[3] = _mm256_unpackhi_epi64(t1, t3);
}

// Eight blocks from p: r[j] holds blocks j and j + 4.
VOR_AVX2_TARGET inline void Load8(const uint8_t* p, __m256i* r) {
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) {
    r[j] = _mm256_inserti128_si256(_mm256_castsi128_si256(Load(p + 16 * j)), Load(p + 16 * (j + 4)), 1);
  }
}

VOR_AVX2_TARGET inline void Store8(uint8_t* p, const __m256i* r) {
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) {
    Store(p + 16 * j, _mm256_castsi256_si128(r[j]));
    Store(p + 16 * (j + 4), _mm256_extracti128_si256(r[j], 1));
  }
}

// W groups of eight blocks deciphered side by side; x[g] holds the words of group g (Transpose),
// in the order of the block. One group alone waits on the latency of its gathers: three groups
// keep the load ports busy (more gain nothing, the registers run out).
template <int W>
VOR_AVX2_TARGET inline void Decrypt(const uint32_t* k, const uint32_t (*s)[256], __m256i (*x)[4]) {
  const Masks m{{ByteMask(0), ByteMask(1), ByteMask(2), ByteMask(3)}};
  __m256i a[W], b[W], c[W], d[W];
#pragma GCC unroll 4
  for (int g = 0; g < W; ++g) {
    c[g] = _mm256_xor_si256(x[g][0], Key(k, 4));
    d[g] = _mm256_xor_si256(x[g][1], Key(k, 5));
    a[g] = _mm256_xor_si256(x[g][2], Key(k, 6));
    b[g] = _mm256_xor_si256(x[g][3], Key(k, 7));
  }
#pragma GCC unroll 8
  for (int r = 14; r >= 0; r -= 2) {
#pragma GCC unroll 4
    for (int g = 0; g < W; ++g) {
      const __m256i t0 = G0(s, m, c[g]), t1 = G1(s, m, d[g]);
      a[g] = _mm256_xor_si256(Rol1(a[g]), _mm256_add_epi32(_mm256_add_epi32(t0, t1), Key(k, 2 * r + 10)));
      b[g] = Ror1(
          _mm256_xor_si256(b[g], _mm256_add_epi32(_mm256_add_epi32(t0, _mm256_add_epi32(t1, t1)), Key(k, 2 * r + 11))));
    }
#pragma GCC unroll 4
    for (int g = 0; g < W; ++g) {
      const __m256i t0 = G0(s, m, a[g]), t1 = G1(s, m, b[g]);
      c[g] = _mm256_xor_si256(Rol1(c[g]), _mm256_add_epi32(_mm256_add_epi32(t0, t1), Key(k, 2 * r + 8)));
      d[g] = Ror1(
          _mm256_xor_si256(d[g], _mm256_add_epi32(_mm256_add_epi32(t0, _mm256_add_epi32(t1, t1)), Key(k, 2 * r + 9))));
    }
  }
#pragma GCC unroll 4
  for (int g = 0; g < W; ++g) {
    x[g][0] = _mm256_xor_si256(a[g], Key(k, 0));
    x[g][1] = _mm256_xor_si256(b[g], Key(k, 1));
    x[g][2] = _mm256_xor_si256(c[g], Key(k, 2));
    x[g][3] = _mm256_xor_si256(d[g], Key(k, 3));
  }
}

template <int W>
VOR_AVX2_TARGET std::size_t DecryptBlocksW(const uint32_t* k, const uint32_t (*s)[256], const uint8_t* src,
                                           uint8_t* dst, std::size_t n) {
  std::size_t done = 0;
  for (; n - done >= 8 * W; done += 8 * W) {
    __m256i x[W][4];
#pragma GCC unroll 4
    for (int g = 0; g < W; ++g) {
      Load8(src + 16 * (done + 8 * g), x[g]);
      Transpose(x[g]);
    }
    Decrypt<W>(k, s, x);
#pragma GCC unroll 4
    for (int g = 0; g < W; ++g) {
      Transpose(x[g]);
      Store8(dst + 16 * (done + 8 * g), x[g]);
    }
  }
  return done;
}

template <int W>
VOR_AVX2_TARGET std::size_t XorChainDecodeW(const uint32_t* k, const uint32_t (*s)[256], const uint8_t* src,
                                            uint8_t* dst, std::size_t n, uint8_t* fb) {
  // Each chain value depends on the ciphertext only: f(j + 1) = f(j) ^ c(j). The chain values of a
  // group are laid out like its blocks (f(j) beside f(j + 4)) and worked out before deciphering,
  // since source and dest may be the same buffer.
  __m128i f = Load(fb);
  std::size_t done = 0;
  for (; n - done >= 8 * W; done += 8 * W) {
    __m256i x[W][4], chain[W][4];
#pragma GCC unroll 4
    for (int g = 0; g < W; ++g) {
      __m256i* c = x[g];
      Load8(src + 16 * (done + 8 * g), c);
      const __m256i all = _mm256_xor_si256(_mm256_xor_si256(c[0], c[1]), _mm256_xor_si256(c[2], c[3]));
      chain[g][0] =
          _mm256_inserti128_si256(_mm256_castsi128_si256(f), _mm_xor_si128(f, _mm256_castsi256_si128(all)), 1);
#pragma GCC unroll 4
      for (int j = 1; j < 4; ++j) chain[g][j] = _mm256_xor_si256(chain[g][j - 1], c[j - 1]);
      f = _mm256_extracti128_si256(_mm256_xor_si256(chain[g][3], c[3]), 1);
      Transpose(c);
    }
    Decrypt<W>(k, s, x);
#pragma GCC unroll 4
    for (int g = 0; g < W; ++g) {
      Transpose(x[g]);
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j) x[g][j] = _mm256_xor_si256(x[g][j], chain[g][j]);
      Store8(dst + 16 * (done + 8 * g), x[g]);
    }
  }
  Store(fb, f);
  return done;
}

}  // namespace

// What the widest step leaves (fewer than 24 blocks) goes through the narrower ones.
std::size_t DecryptBlocks(const uint32_t* k, const uint32_t (*s)[256], const uint8_t* src, uint8_t* dst,
                          std::size_t n) {
  std::size_t done = DecryptBlocksW<3>(k, s, src, dst, n);
  done += DecryptBlocksW<2>(k, s, src + 16 * done, dst + 16 * done, n - done);
  done += DecryptBlocksW<1>(k, s, src + 16 * done, dst + 16 * done, n - done);
  return done;
}

std::size_t XorChainDecode(const uint32_t* k, const uint32_t (*s)[256], const uint8_t* src, uint8_t* dst, std::size_t n,
                           uint8_t* fb) {
  std::size_t done = XorChainDecodeW<3>(k, s, src, dst, n, fb);
  done += XorChainDecodeW<2>(k, s, src + 16 * done, dst + 16 * done, n - done, fb);
  done += XorChainDecodeW<1>(k, s, src + 16 * done, dst + 16 * done, n - done, fb);
  return done;
}

#else  // no AVX2 code on this target

bool Available() {
  return false;
}
std::size_t DecryptBlocks(const uint32_t*, const uint32_t (*)[256], const uint8_t*, uint8_t*, std::size_t) {
  return 0;
}
std::size_t XorChainDecode(const uint32_t*, const uint32_t (*)[256], const uint8_t*, uint8_t*, std::size_t, uint8_t*) {
  return 0;
}

#endif

}  // namespace vor::twofish_avx2
