// The hashes, checksums and HMAC against independent implementations on random data of every
// length from 0 to 1000 bytes and around the block boundaries, fed whole and in random pieces:
// zlib's crc32 (every target), OpenSSL's libcrypto and libgcrypt (where installed:
// VOR_TEST_ORACLES). The CRC-16s, which none of them has, against a bit-at-a-time reading of their
// parameters. SHA-0, HAVAL and the other variants no library has are checked against published
// vectors (hash_test.cpp).
#include <gtest/gtest.h>
#include <zlib.h>
#if VOR_TEST_ORACLES
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gcrypt.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#endif

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "vor/crypto/checksum.h"
#include "vor/crypto/crypto_test_util.h"
#include "vor/crypto/mac.h"
#include "vor/crypto/md.h"
#include "vor/crypto/ripemd.h"
#include "vor/crypto/sha.h"
#include "vor/crypto/tiger.h"

namespace {

using vor::ComPtr;
using vor::TROHash;
using vortest::Bytes;
using vortest::ToHex;

// Lengths 0..1000 and the lengths around the multiples of 64 and 128 up to a little over 4096.
std::vector<std::size_t> Lengths() {
  // Lengths 0..1000 cover every remainder modulo 64 and 128 many times over.
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 1000; ++n) lengths.push_back(n);
  for (std::size_t block = 1024; block <= 4096; block += 64) {
    // For each multiple of 64 from 1024 to 4096, this adds the lengths from nine below to one
    // above. For block 1024 that is 1015..1025. At 1015, 56 bytes are pending, and the marker plus
    // the 8-byte length still fit in one 64-byte block. At 1016 they spill into an extra block.
    for (std::size_t n = block - 9; n <= block + 1; ++n) lengths.push_back(n);
  }
  return lengths;
}

// Ours, once in one call and once in random pieces; both must agree with `oracle`.
void Compare(TROHash& hash, const std::function<Bytes(const Bytes&)>& oracle, uint32_t seed) {
  SCOPED_TRACE(std::string(hash.ClassName()));
  std::mt19937 rng(seed);
  int failures = 0;
  for (const std::size_t n : Lengths()) {
    const Bytes data = vortest::RandomBytes(rng, n);
    const std::string expected = ToHex(oracle(data));
    // CalcBuffer returns the raw digest of the whole buffer. The piecewise pass then restarts with
    // Init, so nothing from that run carries into the second digest.
    const std::string whole = hash.CalcBuffer(data.data(), data.size());
    hash.Init();
    for (std::size_t i = 0; i < n;) {
      // Piece sizes are random in 0..149, cut to what remains. A zero piece calls Calc with
      // nothing to add. Pieces over 64 or 128 bytes cross one or two block boundaries within a
      // single call.
      const std::size_t piece = std::min<std::size_t>(n - i, rng() % 150);
      hash.Calc(data.data() + i, piece);
      i += piece;
    }
    hash.Done();
    const std::string pieces = ToHex(hash.DigestKey().data(), hash.DigestKey().size());
    const std::string wholeHex = ToHex(reinterpret_cast<const uint8_t*>(whole.data()), whole.size());
    if (wholeHex != expected || pieces != expected) {
      ADD_FAILURE() << n << " bytes: oracle " << expected << ", ours " << wholeHex << " (in pieces " << pieces << ")";
      // The test gives up after five failing lengths, so one broken hash does not flood the log
      // with hundreds of near-identical failures.
      if (++failures == 5) return;
    }
  }
}

Bytes BigEndian(uint32_t v, int width) {
  Bytes b;
  // This writes the most significant byte first, so BigEndian(0xCBF43926, 4) gives cb f4 39 26.
  // That is the byte order in which the CRC classes' digests are compared.
  for (int i = width - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

TEST(HashOracle, Crc32AgainstZlib) {
  ComPtr<vor::TROHash_CRC32> crc(new vor::TROHash_CRC32);
  Compare(
      *crc,
      [](const Bytes& d) {
        // crc32(0, nullptr, 0) yields zlib's starting value. The finished CRC is then turned into
        // big-endian bytes to match the class's digest.
        return BigEndian(static_cast<uint32_t>(::crc32(::crc32(0, nullptr, 0), d.data(), static_cast<uInt>(d.size()))),
                         4);
      },
      1);
}

// A CRC from its parameters, one bit at a time (the catalogue's model of a CRC).
uint32_t BitwiseCrc16(const Bytes& data, uint16_t poly, uint16_t init, bool reflected) {
  // Reverses the low `bits` bits, so reflect(0x01, 8) is 0x80 and reflect(0x8000, 16) is 0x0001.
  auto reflect = [](uint32_t v, int bits) {
    uint32_t r = 0;
    for (int i = 0; i < bits; ++i) r |= ((v >> i) & 1u) << (bits - 1 - i);
    return r;
  };
  uint32_t crc = init;
  for (uint8_t byte : data) {
    const uint32_t in = reflected ? reflect(byte, 8) : byte;
    for (int bit = 7; bit >= 0; --bit) {
      // This is the register's top bit XORed with the next message bit, taken most significant
      // first. When it is set, the polynomial is XORed in after the shift. The mask keeps the
      // register at 16 bits.
      const bool top = ((crc >> 15) & 1u) != (((in >> bit) & 1u) != 0);
      crc = (crc << 1) & 0xFFFF;
      if (top) crc ^= poly;
    }
  }
  // A reflected CRC reads each input byte bit-reversed and also reverses the final register.
  return reflected ? reflect(crc, 16) : crc;
}

TEST(HashOracle, Crc16AgainstTheirParameters) {
  // CCITT is checked unreflected, with the register starting all ones. The standard class below is
  // reflected, with the register starting at zero. Each gets its own seed, so their data differ.
  ComPtr<vor::TROHash_CRC16_CCITT> ccitt(new vor::TROHash_CRC16_CCITT);
  Compare(
      *ccitt, [](const Bytes& d) { return BigEndian(BitwiseCrc16(d, 0x1021, 0xFFFF, false), 2); }, 2);
  ComPtr<vor::TROhash_CRC16_Standard> standard(new vor::TROhash_CRC16_Standard);
  Compare(
      *standard, [](const Bytes& d) { return BigEndian(BitwiseCrc16(d, 0x8005, 0x0000, true), 2); }, 3);
}

TEST(HashOracle, XorAgainstColumnParity) {
  for (int width : {2, 4}) {
    ComPtr<TROHash> hash(width == 2 ? static_cast<TROHash*>(new vor::TROHash_XOR16)
                                    : static_cast<TROHash*>(new vor::TROHash_XOR32));
    Compare(
        *hash,
        [width](const Bytes& d) {
          // Column parity: byte i is XORed into slot i mod width. For width 2, the input 12 34 56
          // gives 12^56 and 34, i.e. 44 34.
          Bytes parity(static_cast<std::size_t>(width), 0);
          for (std::size_t i = 0; i < d.size(); ++i) parity[i % parity.size()] ^= d[i];
          return parity;
        },
        4);
  }
}

#if VOR_TEST_ORACLES

void InitGcrypt() {
  // The lambda initializing this static runs the libgcrypt setup once per process, however many
  // oracles are made. The version check comes first, then secure memory is turned off, then
  // initialization is declared finished.
  static const bool ready = [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;
}

std::function<Bytes(const Bytes&)> Gcrypt(int algo) {
  InitGcrypt();
  return [algo](const Bytes& d) {
    // The output is sized to the algorithm's digest length. gcry_md_read gives the handle's own
    // buffer, so the bytes are copied out before the handle is closed.
    Bytes out(gcry_md_get_algo_dlen(algo));
    gcry_md_hd_t h = nullptr;
    EXPECT_EQ(gcry_md_open(&h, algo, 0), 0u);
    gcry_md_write(h, d.data(), d.size());
    std::copy_n(gcry_md_read(h, algo), out.size(), out.begin());
    gcry_md_close(h);
    return out;
  };
}

std::function<Bytes(const Bytes&)> OpenSsl(const EVP_MD* md) {
  return [md](const Bytes& d) {
    // The buffer is made as large as any digest. EVP_Digest reports the real length in n, and the
    // buffer is then cut to it.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    EXPECT_EQ(EVP_Digest(d.data(), d.size(), out.data(), &n, md, nullptr), 1);
    out.resize(n);
    return out;
  };
}

TEST(HashOracle, AgainstLibgcrypt) {
  ComPtr<TROHash> md4(new vor::TROHash_MD4), md5(new vor::TROHash_MD5), sha1(new vor::TROHash_SHA1),
      rmd160(new vor::TROHash_RipeMD160), tiger(new vor::TROHash_Tiger), crc(new vor::TROHash_CRC32);
  Compare(*md4, Gcrypt(GCRY_MD_MD4), 10);
  Compare(*md5, Gcrypt(GCRY_MD_MD5), 11);
  Compare(*sha1, Gcrypt(GCRY_MD_SHA1), 12);
  Compare(*rmd160, Gcrypt(GCRY_MD_RMD160), 13);
  Compare(*tiger, Gcrypt(GCRY_MD_TIGER1), 14);  // Tiger with its original padding
  Compare(*crc, Gcrypt(GCRY_MD_CRC32), 15);
}

TEST(HashOracle, AgainstOpenSsl) {
  ComPtr<TROHash> md5(new vor::TROHash_MD5), sha1(new vor::TROHash_SHA1), rmd160(new vor::TROHash_RipeMD160);
  Compare(*md5, OpenSsl(EVP_md5()), 20);
  Compare(*sha1, OpenSsl(EVP_sha1()), 21);
  Compare(*rmd160, OpenSsl(EVP_ripemd160()), 22);
}

TEST(HashOracle, HmacAgainstOpenSsl) {
  struct Pair {
    const vor::TClass* ours;
    const EVP_MD* theirs;
  };
  const Pair pairs[] = {{&vor::TROHash_MD5::StaticClass(), EVP_md5()},
                        {&vor::TROHash_SHA1::StaticClass(), EVP_sha1()},
                        {&vor::TROHash_RipeMD160::StaticClass(), EVP_ripemd160()}};
  std::mt19937 rng(30);
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(p.ours->ClassName()));
    ComPtr<vor::TROMAC> mac(new vor::TROMAC);
    mac->SetHashClass(p.ours);
    // Keys shorter than, as long as and longer than the 64-byte block; data of many lengths.
    for (std::size_t keySize = 0; keySize <= 150; keySize += 3) {
      const Bytes key = vortest::RandomBytes(rng, keySize);
      // Data lengths are random in 0..299, and key sizes step by 3 from 0 to 150. Keys over 64
      // bytes take HMAC's hash-the-key-first path.
      const Bytes data = vortest::RandomBytes(rng, rng() % 300);
      // The same TROMAC is rekeyed with Init on every pass. Any result that still depends on an
      // earlier key or message shows up as a mismatch.
      mac->Init(key.data(), key.size());
      const std::string ours = mac->CalcBuffer(data.data(), data.size());
      Bytes theirs(EVP_MAX_MD_SIZE);
      unsigned int n = 0;
      // ASSERT ends the test if OpenSSL fails, since `theirs` would then hold nothing worth
      // comparing.
      ASSERT_NE(HMAC(p.theirs, key.data(), static_cast<int>(key.size()), data.data(), data.size(), theirs.data(), &n),
                nullptr);
      theirs.resize(n);
      EXPECT_EQ(ToHex(reinterpret_cast<const uint8_t*>(ours.data()), ours.size()), ToHex(theirs))
          << keySize << "-byte key, " << data.size() << " bytes";
    }
  }
}

#endif  // VOR_TEST_ORACLES

}  // namespace
