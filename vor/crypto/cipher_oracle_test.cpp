// The block primitives against independent implementations (OpenSSL's libcrypto, libgcrypt) for
// random keys and blocks of every key size the ciphers accept, and against published vectors.
// The oracles exist only where their libraries are installed (Linux: VOR_TEST_ORACLES); the
// published vectors run on every target.
#include <gtest/gtest.h>
#if VOR_TEST_ORACLES
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gcrypt.h>
#include <openssl/blowfish.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#endif

#include <cstring>
#include <memory>

#include "vor/crypto/blowfish.h"
#include "vor/crypto/crypto_test_util.h"
#include "vor/crypto/des.h"
#include "vor/crypto/rijndael.h"
#include "vor/crypto/ripemd.h"
#include "vor/crypto/twofish.h"

namespace {

using vor::ComPtr;
using vor::TROCipher;
using vortest::Bytes;
using vortest::FromHex;
using vortest::ToHex;

// Builds a C keyed with all of `key` and switched to ECB, so that the bulk calls encipher each
// block on its own, as the ECB oracles do; an empty key reaches Init with size 0.
template <class C>
ComPtr<C> Keyed(const Bytes& key) {
  ComPtr<C> c(new C);
  c->Init(key.data(), static_cast<int>(key.size()), nullptr);
  c->SetMode(vor::cmECB);
  return c;
}

#if VOR_TEST_ORACLES
// Enciphers `data` (whole blocks) in ECB with ours, checks that deciphering restores it.
Bytes OursEcb(TROCipher& c, const Bytes& data) {
  // Bulk-enciphers into a separate buffer of equal size, so `data` must hold whole blocks, and at
  // least one, since the single-block check below reads BlockSize bytes from it.
  Bytes out(data.size());
  c.EncodeBytes(data.data(), out.data(), static_cast<int64_t>(data.size()));
  Bytes back(out.size());
  c.DecodeBytes(out.data(), back.data(), static_cast<int64_t>(out.size()));
  EXPECT_EQ(ToHex(back), ToHex(data)) << c.ClassName() << " does not decipher its own output";
  // The single-block entry points agree with the bulk ones.
  Bytes first(data.begin(), data.begin() + c.BlockSize());
  // Encrypting the first block in place must reproduce the first bulk block, and decrypting it
  // must restore the plaintext, so the two entry points cannot drift apart.
  c.EncryptBlock(first.data());
  EXPECT_EQ(ToHex(first), ToHex(Bytes(out.begin(), out.begin() + c.BlockSize())));
  c.DecryptBlock(first.data());
  EXPECT_EQ(ToHex(first), ToHex(Bytes(data.begin(), data.begin() + c.BlockSize())));
  // Returns the bulk ciphertext, which the callers compare with the oracle's.
  return out;
}

// Reference ECB encryption through OpenSSL's EVP interface; the key must already have the exact
// length the EVP cipher expects, which is why callers pass it through Padded.
Bytes EvpEcb(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& data) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key.data(), nullptr), 1);
  // With padding left on, whole-block input would gain an extra padding block and no longer line
  // up with ours; with it off, Final writes nothing and fails if the input is not whole blocks.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  // EVP_EncryptUpdate may write up to one block more than its input, so the buffer gets headroom
  // that the resize below trims to the n + m bytes actually produced.
  Bytes out(data.size() + 32);
  int n = 0, m = 0;
  EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size())), 1);
  EXPECT_EQ(EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &m), 1);
  out.resize(static_cast<std::size_t>(n + m));
  return out;
}

// Reference ECB encryption through libgcrypt with the key at whatever length is passed; the
// function-local static runs libgcrypt's required version check and initialization once, on the
// first call, with secure memory turned off.
Bytes GcryEcb(int algo, const Bytes& key, const Bytes& data) {
  static const bool ready = [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;
  gcry_cipher_hd_t h = nullptr;
  EXPECT_EQ(gcry_cipher_open(&h, algo, GCRY_CIPHER_MODE_ECB, 0), 0u);
  // Random DES keys can be weak ones, which libgcrypt reports as GPG_ERR_WEAK_KEY; the test
  // accepts that code besides success and goes on to encrypt either way.
  const gcry_error_t keyError = gcry_cipher_setkey(h, key.data(), key.size());
  EXPECT_TRUE(keyError == 0 || gcry_err_code(keyError) == GPG_ERR_WEAK_KEY);
  Bytes out(data.size());
  // In ECB mode the output has the input's length; `data` must be whole blocks.
  EXPECT_EQ(gcry_cipher_encrypt(h, out.data(), out.size(), data.data(), data.size()), 0u);
  gcry_cipher_close(h);
  return out;
}

// Zero-extends `key` to `size` bytes, or cuts it if longer, e.g. 5 key bytes with size 16 give
// those 5 followed by 11 zeros; the oracles get this full-length key while ours gets the short
// one, so the comparison checks that ours pads with zeros.
Bytes Padded(const Bytes& key, std::size_t size) {
  Bytes k = key;
  k.resize(size, 0);
  return k;
}

#endif  // VOR_TEST_ORACLES

// Random data long enough for the eight-block paths and a tail.
constexpr std::size_t kBlocks = 19;

#if VOR_TEST_ORACLES
TEST(CipherOracle, RijndaelMatchesAesForEveryKeySizeOnBothCodePaths) {
  std::mt19937 rng(1);
  const bool hardware = vor::TROCipher_Rijndael::HardwareAvailable();
  // Key sizes run from 0, an empty key, to 32; each maps to the smallest AES key length that holds
  // it, e.g. 17 bytes become a 24-byte AES-192 key with 7 zero bytes, which ours must run with 12
  // rounds.
  for (int size = 0; size <= 32; ++size) {
    const Bytes key = vortest::RandomBytes(rng, static_cast<std::size_t>(size));
    const Bytes data = vortest::RandomBytes(rng, 16 * kBlocks);
    const std::size_t padded = size <= 16 ? 16 : size <= 24 ? 24 : 32;
    const EVP_CIPHER* evp = padded == 16 ? EVP_aes_128_ecb() : padded == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    const Bytes expected = EvpEcb(evp, Padded(key, padded), data);
    const int gcryAlgo = padded == 16 ? GCRY_CIPHER_AES128 : padded == 24 ? GCRY_CIPHER_AES192 : GCRY_CIPHER_AES256;
    // Both oracles must agree first, so `expected` does not rest on a single library.
    EXPECT_EQ(ToHex(GcryEcb(gcryAlgo, Padded(key, padded), data)), ToHex(expected));
    for (const bool useHardware : {false, true}) {
      // The hardware path is tried only where it exists; elsewhere only the software path is
      // checked.
      if (useHardware && !hardware) continue;
      auto c = Keyed<vor::TROCipher_Rijndael>(key);
      c->SetHardwareAcceleration(useHardware);
      // ASSERT ends the test at once if the requested path was not taken, rather than comparing
      // output from the other path under the wrong label.
      ASSERT_EQ(c->UsesHardware(), useHardware);
      EXPECT_EQ(c->Rounds(), padded == 16 ? 10 : padded == 24 ? 12 : 14);
      EXPECT_EQ(ToHex(OursEcb(*c, data)), ToHex(expected)) << "key size " << size << " hardware " << useHardware;
    }
  }
}

#endif  // VOR_TEST_ORACLES

// One fixed plaintext under 128-, 192- and 256-bit keys, needing no oracle library.
TEST(CipherOracle, RijndaelPublishedVectors) {
  struct Case {
    const char* key;
    const char* cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const Case& tc : cases) {
    // Both settings are tried without checking HardwareAvailable, so the expected ciphertext must
    // come out whichever path SetHardwareAcceleration(true) leaves in use.
    for (const bool useHardware : {false, true}) {
      auto c = Keyed<vor::TROCipher_Rijndael>(FromHex(tc.key));
      c->SetHardwareAcceleration(useHardware);
      Bytes block = FromHex("00112233445566778899aabbccddeeff");
      c->EncryptBlock(block.data());
      EXPECT_EQ(ToHex(block), tc.cipher) << tc.key;
    }
  }
}

#if VOR_TEST_ORACLES
TEST(CipherOracle, BlowfishMatchesOpenSslForEveryKeyLength) {
  std::mt19937 rng(2);
  // Every key length from 1 to 56 bytes; unlike the AES test, no empty key is tried.
  for (int size = 1; size <= 56; ++size) {
    const Bytes key = vortest::RandomBytes(rng, static_cast<std::size_t>(size));
    const Bytes data = vortest::RandomBytes(rng, 8 * kBlocks);
    BF_KEY bf;
    BF_set_key(&bf, size, key.data());
    Bytes expected(data.size());
    // OpenSSL's block call enciphers one 8-byte block, so the loop steps through the data in
    // 8-byte strides.
    for (std::size_t i = 0; i < data.size(); i += 8)
      BF_ecb_encrypt(data.data() + i, expected.data() + i, &bf, BF_ENCRYPT);
    EXPECT_EQ(ToHex(GcryEcb(GCRY_CIPHER_BLOWFISH, key, data)), ToHex(expected));
    auto c = Keyed<vor::TROCipher_Blowfish>(key);
    EXPECT_EQ(ToHex(OursEcb(*c, data)), ToHex(expected)) << "key size " << size;
  }
  // Longer keys are cut to 56 bytes.
  const Bytes key = vortest::RandomBytes(rng, 70);
  // One block suffices to tell whether bytes past the 56th change the key; both ciphers also pass
  // OursEcb's round-trip checks.
  const Bytes data = vortest::RandomBytes(rng, 8);
  auto longKey = Keyed<vor::TROCipher_Blowfish>(key);
  auto cut = Keyed<vor::TROCipher_Blowfish>(Bytes(key.begin(), key.begin() + 56));
  EXPECT_EQ(ToHex(OursEcb(*longKey, data)), ToHex(OursEcb(*cut, data)));
}

#endif  // VOR_TEST_ORACLES

// Two fixed key and plaintext pairs, checked on encryption only.
TEST(CipherOracle, BlowfishPublishedVectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
  };
  for (const Case& tc : cases) {
    auto c = Keyed<vor::TROCipher_Blowfish>(FromHex(tc.key));
    Bytes block = FromHex(tc.plain);
    c->EncryptBlock(block.data());
    EXPECT_EQ(ToHex(block), tc.cipher);
  }
}

#if VOR_TEST_ORACLES
TEST(CipherOracle, TwofishMatchesLibgcrypt) {
  std::mt19937 rng(3);
  // Sizes 17 to 24 map to a 24-byte key and are skipped, leaving 0 to 16 zero-padded to 16 bytes
  // and 25 to 32 padded to 32.
  for (int size = 0; size <= 32; ++size) {
    const std::size_t padded = size <= 16 ? 16 : size <= 24 ? 24 : 32;
    if (padded == 24) continue;  // the oracle knows 128- and 256-bit keys only; see the vectors
    const Bytes key = vortest::RandomBytes(rng, static_cast<std::size_t>(size));
    const Bytes data = vortest::RandomBytes(rng, 16 * kBlocks);
    const Bytes expected =
        GcryEcb(padded == 16 ? GCRY_CIPHER_TWOFISH128 : GCRY_CIPHER_TWOFISH, Padded(key, padded), data);
    for (const bool useHardware : {false, true}) {
      // As with AES, the hardware path is tried only when reported available, and ASSERT stops the
      // test if it was not engaged.
      if (useHardware && !vor::TROCipher_Twofish::HardwareAvailable()) continue;
      auto c = Keyed<vor::TROCipher_Twofish>(key);
      c->SetHardwareAcceleration(useHardware);
      ASSERT_EQ(c->UsesHardware(), useHardware);
      EXPECT_EQ(ToHex(OursEcb(*c, data)), ToHex(expected)) << "key size " << size << " hardware " << useHardware;
    }
  }
}

#endif  // VOR_TEST_ORACLES

// Enciphers a zero block under three keys, including a 24-byte one that the oracle test skips,
// then deciphers it back.
TEST(CipherOracle, TwofishPublishedVectors) {
  struct Case {
    const char* key;
    const char* cipher;
  } cases[] = {
      {"00000000000000000000000000000000", "9f589f5cf6122c32b6bfec2f2ae8c35a"},
      {"0123456789abcdeffedcba98765432100011223344556677", "cfd1d2e5a9be9cdf501f13b892bd2248"},
      {"0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff", "37527be0052334b89f0cfccae87cfa20"},
  };
  for (const Case& tc : cases) {
    auto c = Keyed<vor::TROCipher_Twofish>(FromHex(tc.key));
    Bytes block(16, 0);
    c->EncryptBlock(block.data());
    EXPECT_EQ(ToHex(block), tc.cipher) << tc.key;
    c->DecryptBlock(block.data());
    // Thirty-two '0' characters are the hex form of the 16 zero bytes enciphered above.
    EXPECT_EQ(ToHex(block), std::string(32, '0'));
  }
}

#if VOR_TEST_ORACLES
// Builds an OpenSSL schedule from 8 key bytes; the unchecked setter takes random bytes whatever
// their parity bits or weak-key status, which the checked one would reject.
DES_key_schedule OpenSslDesKey(const uint8_t* key) {
  DES_cblock block;
  std::memcpy(block, key, 8);
  DES_key_schedule ks;
  DES_set_key_unchecked(&block, &ks);
  return ks;
}

TEST(CipherOracle, DesAndTripleDesMatchOpenSsl) {
  std::mt19937 rng(4);
  // Forty random 24-byte keys; single DES uses only the first 8 bytes, triple DES all three thirds
  // as k1, k2, k3.
  for (int round = 0; round < 40; ++round) {
    const Bytes key = vortest::RandomBytes(rng, 24);
    const Bytes data = vortest::RandomBytes(rng, 8 * kBlocks);
    DES_key_schedule k1 = OpenSslDesKey(key.data()), k2 = OpenSslDesKey(key.data() + 8),
                     k3 = OpenSslDesKey(key.data() + 16);
    Bytes single(data.size()), triple(data.size());
    for (std::size_t i = 0; i < data.size(); i += 8) {
      DES_cblock in, out;
      std::memcpy(in, data.data() + i, 8);
      DES_ecb_encrypt(&in, &out, &k1, DES_ENCRYPT);
      std::memcpy(single.data() + i, out, 8);
      // OpenSSL's ecb3 call enciphers with k1, deciphers with k2 and enciphers with k3, the
      // construction ours must follow.
      DES_ecb3_encrypt(&in, &out, &k1, &k2, &k3, DES_ENCRYPT);
      std::memcpy(triple.data() + i, out, 8);
    }
    // libgcrypt's 3DES gets the same 24 bytes as one key and must match OpenSSL's three-schedule
    // result.
    EXPECT_EQ(ToHex(GcryEcb(GCRY_CIPHER_3DES, key, data)), ToHex(triple));
    auto des1 = Keyed<vor::TROCipher_1DES>(Bytes(key.begin(), key.begin() + 8));
    EXPECT_EQ(ToHex(OursEcb(*des1, data)), ToHex(single));
    auto des3 = Keyed<vor::TROCipher_3DES>(key);
    EXPECT_EQ(ToHex(OursEcb(*des3, data)), ToHex(triple));
  }
  // A short key is zero-padded: 20 bytes give k3 = the last 4 bytes and four zeros.
  const Bytes key = vortest::RandomBytes(rng, 20);
  // Padded gives the 24-byte key the short one should act as; the two ciphers must encipher the
  // block alike.
  const Bytes padded = Padded(key, 24);
  const Bytes data = vortest::RandomBytes(rng, 8);
  auto shortKey = Keyed<vor::TROCipher_3DES>(key);
  auto fullKey = Keyed<vor::TROCipher_3DES>(padded);
  EXPECT_EQ(ToHex(OursEcb(*shortKey, data)), ToHex(OursEcb(*fullKey, data)));
}

#endif  // VOR_TEST_ORACLES

TEST(CipherOracle, DesPublishedVector) {
  auto c = Keyed<vor::TROCipher_1DES>(FromHex("133457799bbcdff1"));
  Bytes block = FromHex("0123456789abcdef");
  c->EncryptBlock(block.data());
  EXPECT_EQ(ToHex(block), "85e813540f0ab405");
}

#if VOR_TEST_ORACLES
// The 24-byte construction rebuilt from OpenSSL's DES: three parts per stage, bytes 4-7 and 8-11
// exchanged between the stages.
TEST(CipherOracle, TripleDes24ByteBlockFollowsItsConstruction) {
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    const Bytes key = vortest::RandomBytes(rng, 24);
    // Five 24-byte blocks, i.e. fifteen DES blocks, enciphered one 24-byte block at a time in
    // place in `expected`.
    const Bytes data = vortest::RandomBytes(rng, 24 * 5);
    DES_key_schedule ks[3] = {OpenSslDesKey(key.data()), OpenSslDesKey(key.data() + 8), OpenSslDesKey(key.data() + 16)};
    Bytes expected = data;
    for (std::size_t b = 0; b < expected.size(); b += 24) {
      uint8_t* block = expected.data() + b;
      // One stage runs DES with the same schedule on each of the block's three 8-byte parts
      // independently.
      auto stage = [&](DES_key_schedule& k, int direction) {
        for (int part = 0; part < 3; ++part) {
          DES_cblock in, out;
          std::memcpy(in, block + 8 * part, 8);
          DES_ecb_encrypt(&in, &out, &k, direction);
          std::memcpy(block + 8 * part, out, 8);
        }
      };
      // Swaps the second half of part 0 with the first half of part 1; part 2 is never touched.
      auto exchange = [&] {
        uint8_t t[4];
        std::memcpy(t, block + 4, 4);
        std::memcpy(block + 4, block + 8, 4);
        std::memcpy(block + 8, t, 4);
      };
      // Encrypt with the first key, decrypt with the second, encrypt with the third, exchanging
      // between stages but not before the first or after the last.
      stage(ks[0], DES_ENCRYPT);
      exchange();
      stage(ks[1], DES_DECRYPT);
      exchange();
      stage(ks[2], DES_ENCRYPT);
    }
    auto c = Keyed<vor::TROCipher_3TDES>(key);
    EXPECT_EQ(c->BlockSize(), 24);
    EXPECT_EQ(c->MaxKeySize(), 24);
    EXPECT_EQ(ToHex(OursEcb(*c, data)), ToHex(expected));
  }
}

#endif  // VOR_TEST_ORACLES

// Concatenates `times` copies of `piece`; builds the 80-character input of the last vector.
std::string Repeat(std::string_view piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

TEST(CipherOracle, RipeMD256PublishedVectors) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
      {"a", "f9333e45d857f5d90a91bab70a1eba0cfb1be4b0783c9acfcd883a9134692925"},
      {"abc", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
      {"message digest", "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
      {"abcdefghijklmnopqrstuvwxyz", "649d3034751ea216776bf9a18acc81bc7896118a5197968782dd1fd97d8d5133"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "3843045583aac6c8c8d9128573e7a9809afb2a0f34ccc36ea9e72f16f6368e3f"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "5740a408ac16b720b84424ae931cbb1fe363d1d0bf4017f1a89f7ea6de77a0b8"},
      {Repeat("1234567890", 8), "06fdcc7a409548aaf91368c06a6275b553e3f099bf0ea4edfd6778df89a890dd"},
  };
  // One hash object serves every case, so both CalcBuffer and the Init, Calc, Done sequence must
  // start clean after the previous input.
  ComPtr<vor::TROHash_RipeMD256> hash(new vor::TROHash_RipeMD256);
  for (const Case& tc : cases) {
    const std::string d = hash->CalcBuffer(tc.input.data(), tc.input.size());
    EXPECT_EQ(ToHex(reinterpret_cast<const uint8_t*>(d.data()), d.size()), tc.digest) << '"' << tc.input << '"';
    // Fed in uneven pieces, the digest is the same.
    hash->Init();
    // Pieces of 7 bytes do not divide the 64-byte RIPEMD block, so they straddle block boundaries;
    // for the empty input the loop runs zero times and Init then Done alone must give the empty
    // digest.
    for (std::size_t i = 0; i < tc.input.size(); i += 7)
      hash->Calc(tc.input.data() + i, std::min<std::size_t>(7, tc.input.size() - i));
    hash->Done();
    EXPECT_EQ(ToHex(hash->DigestKey().data(), 32), tc.digest);
  }
}

}  // namespace
