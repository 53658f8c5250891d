// AES instructions for TROCipher_Rijndael, compiled for the instruction set extension by function
// attributes so that the rest of the library keeps the baseline instruction set; nothing here runs
// unless Available() answered true.
#include "vor/crypto/rijndael_aesni.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
// The intrinsics path is built only for x86 compilers of the GCC family, which supply cpuid.h and
// the target attribute used below.
#define VOR_AESNI 1
#include <cpuid.h>
#include <immintrin.h>
#else
#define VOR_AESNI 0
#endif

namespace vor::aesni {

#if VOR_AESNI

#if defined(__i386__)
// 32-bit callers may arrive with a stack aligned to 4 bytes only.
#define VOR_AES_TARGET __attribute__((target("aes,sse2"), force_align_arg_pointer))
#else
// The 64-bit ABI already keeps the stack 16-byte aligned, so only the instruction sets are enabled
// here.
#define VOR_AES_TARGET __attribute__((target("aes,sse2")))
#endif

bool Available() {
  // The CPUID query runs once, on the first call; the function-local static caches the answer for
  // later calls, and C++ makes its initialisation thread-safe.
  static const bool available = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid returns 0 when leaf 1 cannot be queried, and then neither feature is claimed.
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    // Leaf 1 reports SSE2 in EDX bit 26 and AES in ECX bit 25; both are required because the
    // target attribute enables both.
    const bool sse2 = (d & (1u << 26)) != 0;
    const bool aes = (c & (1u << 25)) != 0;
    return sse2 && aes;
  }();
  return available;
}

namespace {

// The loops below must be unrolled completely so that blocks and keys stay in registers.
template <int R>
VOR_AES_TARGET inline void LoadKeys(const uint8_t* keys, __m128i* k) {
#pragma GCC unroll 15
  // These are aligned loads, so each round key must start on a 16-byte boundary, which the
  // alignas(16) context arrays give; R rounds take R+1 keys, for example 11 keys for R = 10.
  for (int i = 0; i <= R; ++i) k[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(keys + 16 * i));
}

template <int R>
VOR_AES_TARGET inline __m128i Enc(__m128i x, const __m128i* k) {
  // Key 0 is only XORed in; rounds 1 to R-1 are full rounds, and the last round, done by
  // aesenclast, leaves out MixColumns.
  x = _mm_xor_si128(x, k[0]);
#pragma GCC unroll 14
  for (int i = 1; i < R; ++i) x = _mm_aesenc_si128(x, k[i]);
  return _mm_aesenclast_si128(x, k[R]);
}

template <int R>
VOR_AES_TARGET inline __m128i Dec(__m128i x, const __m128i* k) {
  // The shape is the same as encryption, but it uses the inverse-cipher key list, which the
  // context already stores in use order with the inner keys passed through InvMixColumns, as
  // aesdec expects.
  x = _mm_xor_si128(x, k[0]);
#pragma GCC unroll 14
  for (int i = 1; i < R; ++i) x = _mm_aesdec_si128(x, k[i]);
  return _mm_aesdeclast_si128(x, k[R]);
}

// Eight blocks through the rounds side by side: the instructions pipeline.
template <int R>
VOR_AES_TARGET inline void Dec8(__m128i* x, const __m128i* k) {
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) x[j] = _mm_xor_si128(x[j], k[0]);
#pragma GCC unroll 14
  for (int i = 1; i < R; ++i) {
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) x[j] = _mm_aesdec_si128(x[j], k[i]);
  }
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) x[j] = _mm_aesdeclast_si128(x[j], k[R]);
}

template <int R>
VOR_AES_TARGET inline void Enc8(__m128i* x, const __m128i* k) {
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) x[j] = _mm_xor_si128(x[j], k[0]);
#pragma GCC unroll 14
  for (int i = 1; i < R; ++i) {
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) x[j] = _mm_aesenc_si128(x[j], k[i]);
  }
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) x[j] = _mm_aesenclast_si128(x[j], k[R]);
}

// Data buffers carry no alignment guarantee, so data loads and stores are unaligned, unlike the
// round-key loads.
VOR_AES_TARGET inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
VOR_AES_TARGET inline void Store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

template <int R>
VOR_AES_TARGET void EncryptBlocksR(const uint8_t* keys, const uint8_t* src, uint8_t* dst, std::size_t n) {
  __m128i k[R + 1];
  LoadKeys<R>(keys, k);
  // Whole groups of eight take the interleaved path and the rest go one at a time; for example n =
  // 19 gives two groups (16 blocks) and then 3 single blocks.
  for (; n >= 8; n -= 8, src += 128, dst += 128) {
    __m128i x[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) x[j] = Load(src + 16 * j);
    Enc8<R>(x, k);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) Store(dst + 16 * j, x[j]);
  }
  for (; n > 0; --n, src += 16, dst += 16) Store(dst, Enc<R>(Load(src), k));
}

template <int R>
VOR_AES_TARGET void DecryptBlocksR(const uint8_t* keys, const uint8_t* src, uint8_t* dst, std::size_t n) {
  __m128i k[R + 1];
  LoadKeys<R>(keys, k);
  for (; n >= 8; n -= 8, src += 128, dst += 128) {
    __m128i x[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) x[j] = Load(src + 16 * j);
    Dec8<R>(x, k);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) Store(dst + 16 * j, x[j]);
  }
  for (; n > 0; --n, src += 16, dst += 16) Store(dst, Dec<R>(Load(src), k));
}

template <int R>
VOR_AES_TARGET void XorChainEncodeR(const uint8_t* keys, const uint8_t* src, uint8_t* dst, std::size_t n, uint8_t* fb) {
  __m128i k[R + 1];
  LoadKeys<R>(keys, k);
  __m128i f = Load(fb);
  for (; n > 0; --n, src += 16, dst += 16) {
    // Each plaintext block is XORed with the running feedback before it is enciphered, so every
    // block depends on all earlier ciphertext and must be done one after another.
    const __m128i c = Enc<R>(_mm_xor_si128(Load(src), f), k);
    Store(dst, c);
    // The feedback is fb XORed with every ciphertext block so far; after two blocks it is fb ^ c0
    // ^ c1.
    f = _mm_xor_si128(f, c);
  }
  // Writing the feedback back lets a later call continue the same chain with the next blocks.
  Store(fb, f);
}

template <int R>
VOR_AES_TARGET void XorChainDecodeR(const uint8_t* keys, const uint8_t* src, uint8_t* dst, std::size_t n, uint8_t* fb) {
  __m128i k[R + 1];
  LoadKeys<R>(keys, k);
  __m128i f = Load(fb);
  // Each chain value depends on the ciphertext only: eight blocks are deciphered at once.
  for (; n >= 8; n -= 8, src += 128, dst += 128) {
    __m128i c[8], x[8];
#pragma GCC unroll 8
    // The ciphertext is copied into c because Dec8 overwrites x, and the feedback must advance
    // with ciphertext, not plaintext.
    for (int j = 0; j < 8; ++j) x[j] = c[j] = Load(src + 16 * j);
    Dec8<R>(x, k);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
      // Inside a group the feedback is still applied in block order: block j is XORed with fb ^ c0
      // ^ ... ^ c(j-1).
      Store(dst + 16 * j, _mm_xor_si128(x[j], f));
      f = _mm_xor_si128(f, c[j]);
    }
  }
  for (; n > 0; --n, src += 16, dst += 16) {
    const __m128i c = Load(src);
    Store(dst, _mm_xor_si128(Dec<R>(c, k), f));
    f = _mm_xor_si128(f, c);
  }
  Store(fb, f);
}

}  // namespace

// This maps the run-time round count to a template instance; any value other than 10 or 12 takes
// the 14-round code, so callers must pass 10, 12 or 14.
#define VOR_BY_ROUNDS(fn, ...) \
  switch (rounds) {            \
    case 10:                   \
      fn<10>(__VA_ARGS__);     \
      break;                   \
    case 12:                   \
      fn<12>(__VA_ARGS__);     \
      break;                   \
    default:                   \
      fn<14>(__VA_ARGS__);     \
      break;                   \
  }

void EncryptBlocks(const uint8_t* keys, int rounds, const uint8_t* src, uint8_t* dst, std::size_t n) {
  VOR_BY_ROUNDS(EncryptBlocksR, keys, src, dst, n)
}
void DecryptBlocks(const uint8_t* keys, int rounds, const uint8_t* src, uint8_t* dst, std::size_t n) {
  VOR_BY_ROUNDS(DecryptBlocksR, keys, src, dst, n)
}
void XorChainEncode(const uint8_t* keys, int rounds, const uint8_t* src, uint8_t* dst, std::size_t n, uint8_t* fb) {
  VOR_BY_ROUNDS(XorChainEncodeR, keys, src, dst, n, fb)
}
void XorChainDecode(const uint8_t* keys, int rounds, const uint8_t* src, uint8_t* dst, std::size_t n, uint8_t* fb) {
  VOR_BY_ROUNDS(XorChainDecodeR, keys, src, dst, n, fb)
}

#else  // no AES instructions on this target

bool Available() {
  return false;
}
// The header requires Available() to be true before any of these calls, and on this target it
// never is; these bodies leave dst and fb untouched.
void EncryptBlocks(const uint8_t*, int, const uint8_t*, uint8_t*, std::size_t) {}
void DecryptBlocks(const uint8_t*, int, const uint8_t*, uint8_t*, std::size_t) {}
void XorChainEncode(const uint8_t*, int, const uint8_t*, uint8_t*, std::size_t, uint8_t*) {}
void XorChainDecode(const uint8_t*, int, const uint8_t*, uint8_t*, std::size_t, uint8_t*) {}

#endif

}  // namespace vor::aesni
