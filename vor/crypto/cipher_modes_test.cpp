// Chaining modes, partial blocks, the 4096-byte pieces, key set-up and the protection framework,
// checked against a plain reference model of the modes built on the (oracle-checked) block
// functions of a twin cipher.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#if VOR_TEST_ORACLES  // installed on Linux only
#include <openssl/evp.h>
#endif

#include <cstring>
#include <functional>
#include <memory>

#include "tests/support/temp_dir.h"
#include "vor/core/stream.h"
#include "vor/crypto/blowfish.h"
#include "vor/crypto/crypto_test_util.h"
#include "vor/crypto/des.h"
#include "vor/crypto/rijndael.h"
#include "vor/crypto/ripemd.h"
#include "vor/crypto/string_format.h"
#include "vor/crypto/twofish.h"

namespace {

using vor::ComPtr;
using vor::TROCipher;
using vor::TROCipherMode;
using vortest::Bytes;
using vortest::ToHex;

// One tested cipher configuration, passed to the parameterised suite and used by name in failure
// messages.
struct CipherKind {
  const char* name;
  const vor::TClass* cls;
  bool portable = false;  // the portable code even where the CPU allows faster code
};

// The portable entries reuse the same classes with their faster code switched off in Make, so both
// code paths run the same checks.
const CipherKind kKinds[] = {
    {"3TDES", &vor::TROCipher_3TDES::StaticClass()},
    {"3DES", &vor::TROCipher_3DES::StaticClass()},
    {"Blowfish", &vor::TROCipher_Blowfish::StaticClass()},
    {"Twofish", &vor::TROCipher_Twofish::StaticClass()},
    {"Rijndael", &vor::TROCipher_Rijndael::StaticClass()},
    {"RijndaelPortable", &vor::TROCipher_Rijndael::StaticClass(), true},
    {"TwofishPortable", &vor::TROCipher_Twofish::StaticClass(), true},
};

// Every call gives a fresh, independently keyed instance. Tests build separate encoder, decoder
// and twin objects this way so that no feedback state is shared between them.
ComPtr<TROCipher> Make(const CipherKind& kind, const Bytes& key, TROCipherMode mode = vor::cmXorChain) {
  ComPtr<TROCipher> c(static_cast<TROCipher*>(kind.cls->NewInstance()));
  if (kind.portable) {
    if (auto* r = c->As<vor::TROCipher_Rijndael>()) r->SetHardwareAcceleration(false);
    if (auto* t = c->As<vor::TROCipher_Twofish>()) t->SetHardwareAcceleration(false);
  }
  c->Init(key.data(), static_cast<int>(key.size()), nullptr);
  c->SetMode(mode);
  return c;
}

// The modes written out from their definitions, on the block functions of `twin`.
class ReferenceModes {
 public:
  // The feedback starts as the cipher's vector, as it does in a freshly initialised cipher. The
  // twin is used only for its single-block functions.
  ReferenceModes(TROCipher& twin, TROCipherMode mode)
      : e_(twin),
        mode_(mode),
        b_(static_cast<std::size_t>(twin.BlockSize())),
        f_(twin.Vector().begin(), twin.Vector().end()) {}

  // Code keeps f_ between calls, so feeding the input in two calls must give the same bytes and
  // feedback as the cipher under test given the same split.
  Bytes Code(const Bytes& in, bool encode) {
    Bytes out = in;
    std::size_t i = 0;
    // The bytewise modes skip the whole-block loop and run one cipher call per byte, shifting the
    // feedback register by one byte each time.
    const bool bytewise = mode_ == vor::cmCFB8 || mode_ == vor::cmOFB8 || mode_ == vor::cmCFB8MAC;
    for (; !bytewise && i + b_ <= in.size(); i += b_) {
      Bytes p(in.begin() + static_cast<std::ptrdiff_t>(i), in.begin() + static_cast<std::ptrdiff_t>(i + b_));
      Bytes c(b_);
      switch (mode_) {
        case vor::cmXorChain:
          if (encode) {
            // XorChain: the block enciphered is p ^ f, and f then accumulates the ciphertext by
            // XOR instead of being replaced by it.
            c = Xor(p, f_);
            e_.EncryptBlock(c.data());
            f_ = Xor(c, f_);
          } else {
            c = p;
            e_.DecryptBlock(c.data());
            c = Xor(c, f_);
            f_ = Xor(p, f_);
          }
          break;
        // CBC: the feedback is replaced by the ciphertext block itself.
        case vor::cmCBC:
          if (encode) {
            c = Xor(p, f_);
            e_.EncryptBlock(c.data());
            f_ = c;
          } else {
            c = p;
            e_.DecryptBlock(c.data());
            c = Xor(c, f_);
            f_ = p;
          }
          break;
        case vor::cmECB:
          c = p;
          encode ? e_.EncryptBlock(c.data()) : e_.DecryptBlock(c.data());
          break;
        // The MAC modes only update f_ and leave the output equal to the input.
        case vor::cmXorChainMAC: {
          Bytes t = Xor(p, f_);
          e_.EncryptBlock(t.data());
          f_ = Xor(t, f_);
          c = p;
          break;
        }
        case vor::cmCBCMAC:
          f_ = Xor(p, f_);
          e_.EncryptBlock(f_.data());
          c = p;
          break;
        default:
          break;
      }
      std::copy(c.begin(), c.end(), out.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (bytewise) {
      for (; i < in.size(); ++i) {
        Bytes s = f_;
        e_.EncryptBlock(s.data());
        const uint8_t o = static_cast<uint8_t>(in[i] ^ s[0]);
        // The byte shifted into the register is the keystream byte in OFB8, the ciphertext byte in
        // CFB8 (the input when decoding, the output when encoding), and the output byte in
        // CFB8MAC.
        const uint8_t next = mode_ == vor::cmOFB8 ? s[0] : (mode_ == vor::cmCFB8 && !encode) ? in[i] : o;
        f_.erase(f_.begin());
        f_.push_back(next);
        if (mode_ != vor::cmCFB8MAC) out[i] = o;
      }
    } else if (i < in.size()) {  // trailing partial block of modes 0 and 1
      Bytes s = f_;
      e_.EncryptBlock(s.data());
      for (std::size_t k = i; k < in.size(); ++k) out[k] = static_cast<uint8_t>(in[k] ^ s[k - i]);
      f_ = Xor(f_, s);
    }
    return out;
  }
  const Bytes& Feedback() const { return f_; }

 private:
  // Both operands are assumed to be block-sized. The result has the length of a.
  static Bytes Xor(const Bytes& a, const Bytes& b) {
    Bytes r(a.size());
    for (std::size_t k = 0; k < a.size(); ++k) r[k] = static_cast<uint8_t>(a[k] ^ b[k]);
    return r;
  }
  TROCipher& e_;
  TROCipherMode mode_;
  std::size_t b_;
  Bytes f_;
};

// The output buffer starts as a copy of the input: the MAC modes leave it alone.
Bytes Encode(TROCipher& c, const Bytes& in) {
  Bytes out = in;
  c.EncodeBytes(in.data(), out.data(), static_cast<int64_t>(in.size()));
  return out;
}
Bytes Decode(TROCipher& c, const Bytes& in) {
  Bytes out = in;
  c.DecodeBytes(in.data(), out.data(), static_cast<int64_t>(in.size()));
  return out;
}

class CipherModes : public testing::TestWithParam<CipherKind> {};

// Lengths around block and piece boundaries.
const std::size_t kLengths[] = {0, 1, 5, 7, 8, 15, 16, 17, 23, 24, 25, 47, 48, 100, 4095, 4096, 4097, 4120, 10000};

// Loops over all eight mode values and the boundary lengths, comparing the bytes and the final
// feedback against the reference after each encode.
TEST_P(CipherModes, EveryModeFollowsItsDefinitionAndInvertsWhereItShould) {
  std::mt19937 rng(11);
  const Bytes key = vortest::RandomBytes(rng, 32);
  for (int m = 0; m < 8; ++m) {
    const auto mode = static_cast<TROCipherMode>(m);
    for (const std::size_t len : kLengths) {
      auto ours = Make(GetParam(), key, mode);
      const std::size_t b = static_cast<std::size_t>(ours->BlockSize());
      const bool wholeBlocksOnly = mode == vor::cmECB || mode == vor::cmXorChainMAC || mode == vor::cmCBCMAC;
      // Whole-block-only modes are run only at lengths that are multiples of the block size. The
      // partial-block refusal is checked in a separate test.
      if (wholeBlocksOnly && len % b != 0) continue;
      auto twin = Make(GetParam(), key, mode);
      ReferenceModes ref(*twin, mode);
      const Bytes plain = vortest::RandomBytes(rng, len);
      // In two calls, so that the feedback carried across calls is part of the check.
      const std::size_t split = len / 3;
      // The first third goes in one call and the rest in a second. For example, length 17 splits
      // as 5 + 12, so a partial block falls mid-stream.
      Bytes first(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(split));
      Bytes second(plain.begin() + static_cast<std::ptrdiff_t>(split), plain.end());
      // The whole-block modes get everything in the second call, because a third of the length
      // need not be a multiple of the block size.
      if (wholeBlocksOnly) {
        first.clear();
        second = plain;
      }
      Bytes expected = ref.Code(first, true);
      const Bytes expected2 = ref.Code(second, true);
      expected.insert(expected.end(), expected2.begin(), expected2.end());
      Bytes got = Encode(*ours, first);
      const Bytes got2 = Encode(*ours, second);
      got.insert(got.end(), got2.begin(), got2.end());
      ASSERT_EQ(ToHex(got), ToHex(expected)) << "mode " << m << " length " << len;
      // The feedback left behind is compared as well, because the next call on the same object
      // starts from it.
      ASSERT_EQ(ToHex(Bytes(ours->Feedback().begin(), ours->Feedback().end())), ToHex(ref.Feedback()))
          << "mode " << m << " length " << len;

      // Decoding in the same two calls (a partial block in between changes the chain).
      auto decoder = Make(GetParam(), key, mode);
      // The decoder gets exactly the encoder's split, since a partial block in the middle changes
      // the chain and a different split would give different bytes.
      Bytes back = Decode(*decoder, Bytes(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(first.size())));
      const Bytes back2 = Decode(*decoder, Bytes(got.begin() + static_cast<std::ptrdiff_t>(first.size()), got.end()));
      back.insert(back.end(), back2.begin(), back2.end());
      // Mode values up to cmECB are expected to invert. The rest are MAC modes: the ciphertext
      // equals the plain input, and the decoder ends with the same feedback as the encoding
      // reference.
      if (m <= vor::cmECB) {
        EXPECT_EQ(ToHex(back), ToHex(plain)) << "mode " << m << " length " << len;
      } else {
        // The MAC modes write nothing and decode exactly as they encode.
        EXPECT_EQ(ToHex(got), ToHex(plain));
        EXPECT_EQ(ToHex(Bytes(decoder->Feedback().begin(), decoder->Feedback().end())), ToHex(ref.Feedback()));
      }
    }
  }
}

// Source and destination may be the same buffer in both directions and still give the bytes of
// separate buffers.
TEST_P(CipherModes, InPlaceCodingGivesTheSameBytes) {
  std::mt19937 rng(12);
  const Bytes key = vortest::RandomBytes(rng, 16);
  const Bytes plain = vortest::RandomBytes(rng, 1000);
  auto a = Make(GetParam(), key);
  auto b = Make(GetParam(), key);
  const Bytes expected = Encode(*a, plain);
  Bytes buffer = plain;
  b->EncodeBytes(buffer.data(), buffer.data(), static_cast<int64_t>(buffer.size()));
  EXPECT_EQ(ToHex(buffer), ToHex(expected));
  auto c = Make(GetParam(), key);
  c->DecodeBytes(buffer.data(), buffer.data(), static_cast<int64_t>(buffer.size()));
  EXPECT_EQ(ToHex(buffer), ToHex(plain));
}

// Streams are coded in 4096-byte pieces with the feedback carried across: with a block size that
// does not divide 4096 each full piece ends in a partial block.
TEST_P(CipherModes, StreamsAreCodedInPiecesOf4096Bytes) {
  std::mt19937 rng(13);
  const Bytes key = vortest::RandomBytes(rng, 24);
  // 4096 + 24 and 3 x 4096 + 77 produce a short last piece, while 4096 is exactly one piece.
  for (const std::size_t len : {std::size_t{4096 + 24}, std::size_t{3 * 4096 + 77}, std::size_t{4096}}) {
    const Bytes plain = vortest::RandomBytes(rng, len);
    auto twin = Make(GetParam(), key);
    ReferenceModes ref(*twin, vor::cmXorChain);
    Bytes expected;
    // The reference codes each 4096-byte piece as its own Code call. A block size that does not
    // divide 4096 leaves a partial block at each piece's end.
    for (std::size_t at = 0; at < len; at += 4096) {
      const Bytes piece(plain.begin() + static_cast<std::ptrdiff_t>(at),
                        plain.begin() + static_cast<std::ptrdiff_t>(std::min(len, at + 4096)));
      const Bytes coded = ref.Code(piece, true);
      expected.insert(expected.end(), coded.begin(), coded.end());
    }
    vor::TMemoryStream source, dest;
    source.WriteBuffer(plain.data(), static_cast<int64_t>(len));
    source.SetPosition(0);
    auto c = Make(GetParam(), key);
    // The length is passed explicitly here. The in-place decode below passes -1.
    c->CodeStreamData(&source, &dest, static_cast<int64_t>(len), vor::paEncode);
    const std::string got = dest.ReadAllFromStart();
    ASSERT_EQ(ToHex(reinterpret_cast<const uint8_t*>(got.data()), got.size()), ToHex(expected)) << len;

    // Decoding in place (no destination) restores the plain bytes.
    dest.SetPosition(0);
    // With a null destination and length -1, the source is decoded in place from its position. The
    // same object is reused, so decoding must start again from the vector and not from the
    // encoder's final feedback.
    c->CodeStreamData(&dest, nullptr, -1, vor::paDecode);
    const std::string back = dest.ReadAllFromStart();
    EXPECT_EQ(back, std::string(plain.begin(), plain.end()));
  }
}

// Twofish deciphers groups of blocks with vector code where the CPU allows: for every length up to
// a few hundred blocks (and a partial tail), split across two calls, in place or not, for every key
// size, it gives the bytes of the portable code and the feedback it leaves.
TEST(CipherTwofish, VectorAndPortableDecodingAgreeForEveryLength) {
  if (!vor::TROCipher_Twofish::HardwareAvailable()) GTEST_SKIP() << "no vector code on this CPU";
  std::mt19937 rng(21);
  std::vector<std::size_t> blockCounts;
  for (std::size_t n = 0; n <= 40; ++n) blockCounts.push_back(n);
  // Block counts just around powers of two and multiples of 64 are added to every count from 0 to
  // 40.
  for (const std::size_t n : {47, 48, 63, 64, 65, 127, 128, 129, 200, 255, 256, 257, 300, 383, 384, 385}) {
    blockCounts.push_back(n);
  }
  const std::size_t tails[] = {0, 1, 9, 15};
  const int keySizes[] = {0, 5, 16, 24, 32};
  for (const std::size_t blocks : blockCounts) {
    for (const std::size_t tail : tails) {
      const std::size_t len = 16 * blocks + tail;
      // The key size is picked at random per case and includes 0, so the empty-key schedule is
      // covered too.
      const Bytes key = vortest::RandomBytes(rng, static_cast<std::size_t>(keySizes[rng() % 5]));
      const Bytes cipher = vortest::RandomBytes(rng, len);
      // The cut point is uniform over 0..len, so splits inside a block and at either end all
      // occur.
      const std::size_t split = len == 0 ? 0 : rng() % (len + 1);
      for (const TROCipherMode mode : {vor::cmXorChain, vor::cmECB}) {
        if (mode == vor::cmECB && tail != 0) continue;
        // ECB gets its cut rounded down to a block boundary so that both calls hold whole blocks.
        // For example, a split of 37 becomes 32.
        const std::size_t cut = mode == vor::cmECB ? split / 16 * 16 : split;
        Bytes out[2];
        Bytes feedback[2];
        for (const bool vector : {false, true}) {
          ComPtr<vor::TROCipher_Twofish> c(new vor::TROCipher_Twofish);
          c->SetHardwareAcceleration(vector);
          ASSERT_EQ(c->UsesHardware(), vector);
          c->Init(key.data(), static_cast<int>(key.size()), nullptr);
          c->SetMode(mode);
          Bytes& o = out[vector];
          o = cipher;
          // Only the vector run with an odd block count codes in place. Every other run writes to
          // a separate buffer, so the portable output stays the reference for both vector paths.
          if (vector && blocks % 2 == 1) {  // in place
            c->DecodeBytes(o.data(), o.data(), static_cast<int64_t>(cut));
            c->DecodeBytes(o.data() + cut, o.data() + cut, static_cast<int64_t>(len - cut));
          } else {
            c->DecodeBytes(cipher.data(), o.data(), static_cast<int64_t>(cut));
            c->DecodeBytes(cipher.data() + cut, o.data() + cut, static_cast<int64_t>(len - cut));
          }
          feedback[vector].assign(c->Feedback().begin(), c->Feedback().end());
        }
        // out[0] holds the portable result and out[1] the vector result, indexed by the bool.
        ASSERT_EQ(ToHex(out[1]), ToHex(out[0])) << "mode " << int{mode} << " length " << len << " split " << cut;
        ASSERT_EQ(ToHex(feedback[1]), ToHex(feedback[0])) << "mode " << int{mode} << " length " << len;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllCiphers, CipherModes, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<CipherKind>& p) { return std::string(p.param.name); });

// 3TDES has 24-byte blocks. 4096 = 170 x 24 + 16, so the first piece ends in a 16-byte partial
// block and the second piece is one whole block.
TEST(CipherPieces, TripleDes24TreatsTheEndOfEachPieceAsAPartialBlock) {
  std::mt19937 rng(14);
  const Bytes key = vortest::RandomBytes(rng, 24);
  const Bytes plain = vortest::RandomBytes(rng, 4096 + 24);
  vor::TMemoryStream source, dest;
  source.WriteBuffer(plain.data(), static_cast<int64_t>(plain.size()));
  auto c = Make(kKinds[0], key);
  c->CodeStreamData(&source, &dest, -1, vor::paEncode);
  const std::string streamed = dest.ReadAllFromStart();
  // By hand: 170 whole blocks, bytes 4080-4095 as a partial block (XOR with E(F), F ^= E(F)),
  // then one whole block at 4096 with the feedback so changed.
  auto twin = Make(kKinds[0], key);
  Bytes f(twin->Vector().begin(), twin->Vector().end());
  Bytes expected = plain;
  // One XorChain block by hand: XOR with f, encipher, then f ^= ciphertext.
  auto block = [&](std::size_t at) {
    for (int k = 0; k < 24; ++k) expected[at + k] ^= f[k];
    twin->EncryptBlock(expected.data() + at);
    for (int k = 0; k < 24; ++k) f[k] ^= expected[at + k];
  };
  for (std::size_t at = 0; at < 4080; at += 24) block(at);
  // The partial-block rule at the piece's end: XOR the 16 bytes with E(f), then f ^= E(f).
  Bytes s = f;
  twin->EncryptBlock(s.data());
  for (int k = 0; k < 16; ++k) expected[4080 + k] ^= s[k];
  for (int k = 0; k < 24; ++k) f[k] ^= s[k];
  block(4096);
  EXPECT_EQ(ToHex(reinterpret_cast<const uint8_t*>(streamed.data()), streamed.size()), ToHex(expected));
  // One call over the whole buffer would treat 4080-4103 as a whole block instead.
  auto whole = Make(kKinds[0], key);
  // In one call the bytes 4080-4103 form a whole block, followed by a 16-byte partial block at
  // 4104, so the output must differ.
  EXPECT_NE(ToHex(Encode(*whole, plain)), ToHex(expected));
}

#if VOR_TEST_ORACLES
// Five bytes are less than one block, so mode 0 applies the partial-block rule: the output is the
// input XOR E(vector). The vector itself is expected to be E(FF..FF) under the key.
TEST(CipherKeys, FiveBytesInMode0AreTheInputXorTheEnciphermentOfTheVector) {
  std::mt19937 rng(15);
  const Bytes key = vortest::RandomBytes(rng, 32);
  const Bytes plain = {1, 2, 3, 4, 5};
  // The vector and its encipherment from OpenSSL's AES: IV = E(FF..FF), S = E(IV).
  auto aes = [&](Bytes block) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr);
    // With padding off, one 16-byte input gives exactly one block. The output buffer has room for
    // two and is trimmed to 16.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    Bytes out(32);
    int n = 0;
    EVP_EncryptUpdate(ctx.get(), out.data(), &n, block.data(), 16);
    out.resize(16);
    return out;
  };
  const Bytes iv = aes(Bytes(16, 0xFF));
  const Bytes s = aes(iv);
  Bytes expected(5);
  for (int i = 0; i < 5; ++i) expected[i] = static_cast<uint8_t>(plain[i] ^ s[i]);
  // kKinds[4] is the accelerated Rijndael entry, compared here with OpenSSL's AES-256 in ECB mode.
  auto c = Make(kKinds[4], key);
  EXPECT_EQ(ToHex(Bytes(c->Vector().begin(), c->Vector().end())), ToHex(iv));
  EXPECT_EQ(ToHex(Encode(*c, plain)), ToHex(expected));
}

#endif  // VOR_TEST_ORACLES

// Without a given vector, the vector is a function of the key alone: equal keys agree and
// different keys differ. Init with a vector uses it as given, and Init leaves the feedback equal
// to the vector.
TEST(CipherKeys, VectorDerivesFromTheKeyOrIsGiven) {
  for (const CipherKind& kind : kKinds) {
    const Bytes key(10, 7), other(10, 8);
    auto a = Make(kind, key), b = Make(kind, key), c = Make(kind, other);
    EXPECT_TRUE(std::equal(a->Vector().begin(), a->Vector().end(), b->Vector().begin())) << kind.name;
    EXPECT_FALSE(std::equal(a->Vector().begin(), a->Vector().end(), c->Vector().begin())) << kind.name;
    EXPECT_TRUE(std::equal(a->Vector().begin(), a->Vector().end(), a->Feedback().begin()));
    Bytes given(static_cast<std::size_t>(a->BlockSize()));
    for (std::size_t i = 0; i < given.size(); ++i) given[i] = static_cast<uint8_t>(i * 3);
    a->Init(key.data(), 10, given.data());
    EXPECT_EQ(ToHex(Bytes(a->Vector().begin(), a->Vector().end())), ToHex(given));
  }
}

// Key bytes past MaxKeySize make no difference to the vector, and a negative size behaves like 0
// and still counts as initialised.
TEST(CipherKeys, KeySizeIsClampedToZeroAndTheLargestKey) {
  for (const CipherKind& kind : kKinds) {
    Bytes longKey(80);
    for (std::size_t i = 0; i < longKey.size(); ++i) longKey[i] = static_cast<uint8_t>(i + 1);
    auto full = Make(kind, longKey);
    auto cut = Make(kind, Bytes(longKey.begin(), longKey.begin() + full->MaxKeySize()));
    EXPECT_TRUE(std::equal(full->Vector().begin(), full->Vector().end(), cut->Vector().begin())) << kind.name;
    ComPtr<TROCipher> negative(static_cast<TROCipher*>(kind.cls->NewInstance()));
    negative->Init(longKey.data(), -5, nullptr);
    ComPtr<TROCipher> empty(static_cast<TROCipher*>(kind.cls->NewInstance()));
    empty->Init(longKey.data(), 0, nullptr);
    EXPECT_TRUE(negative->Initialized());
    EXPECT_TRUE(std::equal(negative->Vector().begin(), negative->Vector().end(), empty->Vector().begin())) << kind.name;
  }
}

// InitKey keys with the first min(32, MaxKeySize) bytes of the RipeMD-256 digest of the text. 13
// is the length of the phrase.
TEST(CipherKeys, InitKeyUsesTheRipeMD256DigestOfTheText) {
  for (const CipherKind& kind : kKinds) {
    ComPtr<TROCipher> c(static_cast<TROCipher*>(kind.cls->NewInstance()));
    c->InitKey("a pass phrase", nullptr);
    EXPECT_TRUE(c->Initialized());
    EXPECT_TRUE(c->InitializedFromText());
    ComPtr<vor::TROHash_RipeMD256> hash(new vor::TROHash_RipeMD256);
    const std::string digest = hash->CalcBuffer("a pass phrase", 13);
    auto direct = Make(kind, Bytes(digest.begin(), digest.begin() + std::min<int>(32, c->MaxKeySize())));
    EXPECT_TRUE(std::equal(c->Vector().begin(), c->Vector().end(), direct->Vector().begin())) << kind.name;
    EXPECT_TRUE(std::equal(c->Vector().begin(), c->Vector().end(), c->Feedback().begin()));
  }
}

// Coding before Init raises error code 3 with the class name in the message. Wipe returns the
// cipher to that state.
TEST(CipherState, UnkeyedCiphersRefuseToCode) {
  ComPtr<TROCipher> c(new vor::TROCipher_Rijndael);
  uint8_t data[16] = {};
  const auto expectNotInitialized = [&](const std::function<void()>& f) {
    try {
      f();
      ADD_FAILURE() << "no exception";
    } catch (const vor::EROCipherException& e) {
      EXPECT_EQ(e.ErrorCode, 3);
      EXPECT_STREQ(e.what(), "TROCipher_Rijndael is not initialized, call Init() or InitKey() first.");
    }
  };
  expectNotInitialized([&] { c->EncodeBytes(data, data, 16); });
  expectNotInitialized([&] { c->DecodeBytes(data, data, 16); });
  expectNotInitialized([&] { c->CodeMemory(data, 16, vor::paEncode); });
  c->Init("k", 1, nullptr);
  c->EncodeBytes(data, data, 16);
  c->Wipe();
  expectNotInitialized([&] { c->EncodeBytes(data, data, 16); });
}

// Twenty bytes with Blowfish's 8-byte blocks include a partial block, so the feedback has changed
// before Wipe resets it.
TEST(CipherState, WipeLeavesTheDocumentedPatterns) {
  auto c = Make(kKinds[2], Bytes(16, 1));
  uint8_t data[20] = {};
  c->EncodeBytes(data, data, 20);
  c->Wipe();
  EXPECT_FALSE(c->Initialized());
  for (const uint8_t v : c->Vector()) EXPECT_EQ(v, 0xFF);
  for (const uint8_t v : c->Feedback()) EXPECT_EQ(v, 0xFF);
  for (const uint8_t v : c->Buffer()) EXPECT_EQ(v, 0x00);
}

// CodeMemory starts from the vector on every call, so two calls give equal output. EncodeBytes
// continues from the current feedback instead.
TEST(CipherState, EveryRunStartsFromTheVector) {
  auto c = Make(kKinds[3], Bytes(16, 2));
  const Bytes plain(40, 9);
  Bytes a = plain, b = plain;
  c->CodeMemory(a.data(), 40, vor::paEncode);
  c->CodeMemory(b.data(), 40, vor::paEncode);
  EXPECT_EQ(ToHex(a), ToHex(b));
  // Without a reset the feedback runs on; ResetFeedback moves it to the buffer and starts over.
  const Bytes first = Encode(*c, plain);
  EXPECT_NE(ToHex(Encode(*c, plain)), ToHex(first));
  c->ResetFeedback();
  EXPECT_TRUE(std::equal(c->Vector().begin(), c->Vector().end(), c->Feedback().begin()));
  EXPECT_EQ(ToHex(Encode(*c, plain)), ToHex(first));
}

// The partial-block error is raised before any byte or the feedback changes, in each of the three
// whole-block modes.
TEST(CipherState, ModesWithoutAPartialRuleRefusePartialBlocksUntouched) {
  for (const TROCipherMode mode : {vor::cmECB, vor::cmXorChainMAC, vor::cmCBCMAC}) {
    auto c = Make(kKinds[4], Bytes(16, 3), mode);
    Bytes data(20, 1);
    const Bytes before = data;
    const Bytes feedback(c->Feedback().begin(), c->Feedback().end());
    try {
      c->EncodeBytes(data.data(), data.data(), 20);
      ADD_FAILURE() << "mode " << int{mode} << " accepted a partial block";
    } catch (const vor::EROCipherException& e) {
      EXPECT_EQ(e.ErrorCode, vor::kCipherPartialBlock);
    }
    EXPECT_EQ(ToHex(data), ToHex(before));
    EXPECT_EQ(ToHex(Bytes(c->Feedback().begin(), c->Feedback().end())), ToHex(feedback));
  }
}

// ---- the protection framework ----

TEST(Protection, ChainsThatLoopAreRefused) {
  // A protection may not link to itself, directly or through a chain. The refused link is not
  // stored.
  ComPtr<vor::TROProtection> a(new vor::TROProtection), b(new vor::TROProtection), c(new vor::TROProtection);
  const char* text = "Circular Protection detected, Protection Object is invalid.";
  try {
    a->SetProtection(a.Get());
    ADD_FAILURE();
  } catch (const vor::EROProtection& e) {
    EXPECT_STREQ(e.what(), text);
  }
  a->SetProtection(b.Get());
  b->SetProtection(c.Get());
  try {
    c->SetProtection(a.Get());
    ADD_FAILURE();
  } catch (const vor::EROProtection& e) {
    EXPECT_STREQ(e.what(), text);
  }
  EXPECT_EQ(c->Protection(), nullptr);
  b->SetProtection(nullptr);
  // With b's link cleared, the chain is c to a to b, which ends, so the link is accepted.
  c->SetProtection(a.Get());  // no loop any more
  EXPECT_EQ(c->Protection(), a.Get());
  c->SetProtection(nullptr);
}

TEST(Protection, ChainedProtectionsSeeThePlainBytes) {
  // A throwaway generator seeded with 16 gives the same 300 bytes on every run.
  const Bytes plain = vortest::RandomBytes(*std::make_unique<std::mt19937>(16), 300);
  ComPtr<vor::TROHash_RipeMD256> reference(new vor::TROHash_RipeMD256);
  const std::string plainDigest = reference->CalcBuffer(plain.data(), plain.size());

  auto cipher = Make(kKinds[4], Bytes(16, 4));
  ComPtr<vor::TROHash_RipeMD256> hash(new vor::TROHash_RipeMD256);
  // The attached hash receives the plain side both times: the input before encoding and the output
  // after decoding, so its digest equals the plain digest after each run.
  cipher->SetProtection(hash.Get());
  Bytes data = plain;
  cipher->CodeMemory(data.data(), 300, vor::paEncode);
  EXPECT_NE(ToHex(data), ToHex(plain));
  EXPECT_EQ(ToHex(hash->DigestKey().data(), 32), ToHex(reinterpret_cast<const uint8_t*>(plainDigest.data()), 32));
  cipher->CodeMemory(data.data(), 300, vor::paDecode);
  EXPECT_EQ(ToHex(data), ToHex(plain));
  EXPECT_EQ(ToHex(hash->DigestKey().data(), 32), ToHex(reinterpret_cast<const uint8_t*>(plainDigest.data()), 32));

  // A cipher whose action set leaves out encoding passes the bytes through.
  cipher->SetActions({vor::paDecode});
  // The action set now holds only paDecode, so an encode request leaves the bytes as they are.
  cipher->CodeMemory(data.data(), 300, vor::paEncode);
  EXPECT_EQ(ToHex(data), ToHex(plain));
  cipher->SetProtection(nullptr);
}

TEST(Protection, CodeTextConvertsThroughTheFormat) {
  auto c = Make(kKinds[2], Bytes(8, 5));
  const vor::TROStringFormat& hex = vor::TROStringFormat_HEX::Instance();
  const std::string encoded = c->CodeText("attack at dawn", vor::paEncode, &hex);
  // The 14-byte text stays 14 bytes, because the chaining mode codes the partial tail without
  // padding, and hex doubles that to 28 characters.
  EXPECT_EQ(encoded.size(), 28u);
  EXPECT_TRUE(hex.IsValidText(encoded, false));
  EXPECT_EQ(c->CodeText(encoded, vor::paDecode, &hex), "attack at dawn");
  try {
    c->CodeText("not hex!", vor::paDecode, &hex);
    ADD_FAILURE();
  } catch (const vor::EROStringFormat& e) {
    EXPECT_STREQ(e.what(), "Input is not a valid Hexadecimal Format.");
  }
}

// 5000 bytes give 208 whole 24-byte blocks and an 8-byte tail, and the coded file keeps that size.
// The source file is left unchanged.
TEST(Protection, CodeFileDataWritesAnotherFileOrTheSameOne) {
  vortest::TempDir dir;
  const std::string content(5000, 'q');
  dir.Write("plain.bin", content);
  auto c = Make(kKinds[0], Bytes(24, 6));
  c->CodeFileData(dir.File("plain.bin"), dir.File("coded.bin"), vor::paEncode);
  const std::string coded = dir.Read("coded.bin");
  EXPECT_EQ(coded.size(), content.size());
  EXPECT_NE(coded, content);
  EXPECT_EQ(dir.Read("plain.bin"), content);
  // Empty destination: in place.
  c->CodeFileData(dir.File("coded.bin"), "", vor::paDecode);
  // Decoding in place restores the original content, because the run starts again from the vector.
  EXPECT_EQ(dir.Read("coded.bin"), content);
}

}  // namespace
