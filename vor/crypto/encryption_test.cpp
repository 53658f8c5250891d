// Payload encryption: the encoded layout byte by byte, round trips of every method, the handling
// of untrusted replies, key texts, the events and the settings object.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#if VOR_TEST_ORACLES  // installed on Linux only
#include <openssl/evp.h>
#endif

#include <cstring>
#include <functional>
#include <memory>

#include "vor/core/streaming.h"
#include "vor/core/zlib_stream.h"
#include "vor/crypto/crypto_test_util.h"
#include "vor/crypto/encryption.h"
#include "vor/crypto/rijndael.h"
#include "vor/crypto/string_format.h"

namespace {

using vor::TMemoryStream;
using vortest::Bytes;
using vortest::ToHex;

// Hex text of raw bytes, so mismatches print readably.
std::string Hex(std::string_view s) {
  return ToHex(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Builds header words by hand: Le32(5000) gives the bytes 88 13 00 00.
std::string Le32(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

// Encodes through memory streams and returns the whole destination from its start.
std::string Pack(std::string_view payload, std::string_view key, bool compress, vor::TROEncryptionMethod method) {
  TMemoryStream source, dest;
  source.LoadFromString(payload);
  vor::PackPayload(source, dest, key, compress, method);
  return dest.ReadAllFromStart();
}

std::string Unpack(std::string_view encoded, std::string_view key) {
  TMemoryStream source, dest;
  source.LoadFromString(encoded);
  vor::UnpackPayload(source, dest, key);
  return dest.ReadAllFromStart();
}

// Reference zlib stream at level 9, the same as kPayloadCompressionLevel, so compressed bodies
// compare byte for byte.
std::string Zlib(std::string_view data) {
  TMemoryStream in, out;
  in.LoadFromString(data);
  vor::ZCompressStream(in, out, 9);
  return out.ReadAllFromStart();
}

// Includes tetNone so the plain and compression-only paths run in each loop too.
const vor::TROEncryptionMethod kMethods[] = {vor::tetNone, vor::tetDES, vor::tetBlowfish, vor::tetTwoFish,
                                             vor::tetRijndael};

TEST(PayloadLayout, EmptyPayloadEncodesToNothing) {
  for (const auto method : kMethods) {
    for (const bool compress : {false, true}) EXPECT_EQ(Pack("", "", compress, method), "") << int{method};
  }
}

// Offsets: marker 0..6, flags 7..10, length 11..14, zlib data from 15; there is no method word
// because nothing is enciphered.
TEST(PayloadLayout, CompressionOnlyWritesMarkerFlagsLengthAndZlibStream) {
  const std::string payload(1000, 'z');
  const std::string encoded = Pack(payload, "", true, vor::tetNone);
  EXPECT_EQ(encoded.substr(0, 7), "rorocks");
  EXPECT_EQ(Hex(encoded.substr(7, 4)), "01000000");
  EXPECT_EQ(Hex(encoded.substr(11, 4)), Hex(Le32(1000)));
  EXPECT_EQ(Hex(encoded.substr(15, 2)), "78da");  // zlib header of level 9
  EXPECT_EQ(encoded.substr(15), Zlib(payload));
  EXPECT_EQ(Unpack(encoded, ""), payload);
}

TEST(PayloadLayout, NoCompressionNoCipherIsThePayloadItself) {
  EXPECT_EQ(Pack("plain bytes", "", false, vor::tetNone), "plain bytes");
}

#if VOR_TEST_ORACLES
// The Rijndael body re-derived with OpenSSL from the default key: IV = E(FF..FF), body = payload
// XOR E(IV) for a payload shorter than a block.
TEST(PayloadLayout, RijndaelWithTheDefaultKeyOnFiveBytes) {
  // 20 bytes = 7 marker + 4 flags + 4 method + 5 body; flags 2 means enciphered, and method 4 is
  // Rijndael.
  const std::string encoded = Pack("hello", "", false, vor::tetRijndael);
  ASSERT_EQ(encoded.size(), 20u);
  EXPECT_EQ(encoded.substr(0, 7), "rorocks");
  EXPECT_EQ(Hex(encoded.substr(7, 8)), "0200000004000000");
  const Bytes key = vortest::FromHex(vor::kDefaultCryptoKey);
  // AES-256 because the default key text has 64 hex digits (32 bytes); ECB with padding off turns
  // one 16-byte block into one block.
  auto aes = [&](const Bytes& block) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    Bytes out(32);
    int n = 0;
    EVP_EncryptUpdate(ctx.get(), out.data(), &n, block.data(), 16);
    out.resize(16);
    return out;
  };
  const Bytes s = aes(aes(Bytes(16, 0xFF)));
  std::string expected = "hello";
  for (int i = 0; i < 5; ++i) expected[i] = static_cast<char>(expected[i] ^ s[i]);
  EXPECT_EQ(Hex(encoded.substr(15)), Hex(expected));
  EXPECT_EQ(Unpack(encoded, ""), "hello");
}

#endif  // VOR_TEST_ORACLES

TEST(PayloadRoundTrip, EveryMethodWithAndWithoutCompression) {
  // A fixed seed keeps the data reproducible; the key is picked by len % 3, e.g. 24 takes the
  // default key, 23 the 24-byte key.
  std::mt19937 rng(31);
  const char* keys[] = {"", "00112233445566778899AABBCCDDEEFF", "0123456789abcdef0123456789ABCDEF0123456789abcdef"};
  for (const auto method : kMethods) {
    for (const bool compress : {false, true}) {
      for (const std::size_t len : {1u, 5u, 23u, 24u, 4095u, 4096u, 4097u, 70000u}) {
        const Bytes data = vortest::RandomBytes(rng, len);
        const std::string payload(data.begin(), data.end());
        const char* key = keys[len % 3];
        const std::string encoded = Pack(payload, key, compress, method);
        // Enciphering alone adds exactly the 15-byte header, with no padding for any length.
        if (method != vor::tetNone && !compress) {
          EXPECT_EQ(encoded.size(), 15 + len);
        }
        // The body must not begin with the plaintext bytes, whether or not it was compressed
        // first.
        if (method != vor::tetNone) {
          EXPECT_NE(encoded.substr(15, 16), payload.substr(0, 16));
        }
        EXPECT_EQ(Unpack(encoded, key), payload) << int{method} << " " << compress << " " << len;
      }
    }
  }
}

// Flags 3 means compressed and enciphered; 5000 repeated bytes compress to well under 200.
TEST(PayloadRoundTrip, CompressedAndEncipheredDeciphersFirst) {
  const std::string payload(5000, 'x');
  const std::string encoded = Pack(payload, "", true, vor::tetRijndael);
  EXPECT_EQ(Hex(encoded.substr(7, 8)), "0300000004000000");
  EXPECT_LT(encoded.size(), 200u);
  // Deciphering the body by hand gives the length and a zlib stream.
  auto cipher = vor::CipherFor(vor::tetRijndael, "");
  // A fresh cipher deciphers the body because the initial vector is derived from the key alone.
  TMemoryStream body, plain;
  body.LoadFromString(encoded.substr(15));
  cipher->DecryptRest(body, plain);
  const std::string inner = plain.ReadAllFromStart();
  EXPECT_EQ(Hex(inner.substr(0, 4)), Hex(Le32(5000)));
  EXPECT_EQ(inner.substr(4), Zlib(payload));
  EXPECT_EQ(Unpack(encoded, ""), payload);
}

TEST(PayloadUnpack, MethodWordUsesItsLowestByteOnly) {
  std::string encoded = Pack("some payload", "", false, vor::tetRijndael);
  encoded.replace(11, 4, Le32(260));
  EXPECT_EQ(Unpack(encoded, ""), "some payload");
  // 256: lowest byte 0, read as not enciphered: the body is copied, or only decompressed.
  EXPECT_EQ(Unpack("rorocks" + Le32(2) + Le32(256) + "as is", ""), "as is");
  // Flags 3 with method byte 0 only inflates: the length word 6 and the zlib stream are read as
  // plain data.
  EXPECT_EQ(Unpack("rorocks" + Le32(3) + Le32(256) + Le32(6) + Zlib("inside"), ""), "inside");
}

TEST(PayloadUnpack, UnmarkedReplyPassesThrough) {
  for (const std::string& reply :
       {std::string("RO107 plain message"), std::string("rorock"), std::string(""), std::string("Rorocks") + Le32(3)}) {
    // The marker is case-sensitive and needs all 7 bytes; an empty reply also passes through.
    EXPECT_EQ(Unpack(reply, ""), reply);
  }
  // Through the settings object too, with a method set.
  vor::TROEncryption enc;
  // The method set here does not matter when decoding: the header decides, and unmarked input
  // passes through.
  enc.EncryptionMethod = vor::tetBlowfish;
  TMemoryStream in, out;
  in.LoadFromString("plain reply");
  enc.DecodeStream(in, out);
  EXPECT_EQ(out.ReadAllFromStart(), "plain reply");
}

TEST(PayloadUnpack, HeaderWithoutBodyGivesNothing) {
  // Flags 2 with a method word but no body, and flags 0 alone: both stop after the header and give
  // empty output.
  EXPECT_EQ(Unpack("rorocks" + Le32(2) + Le32(4), ""), "");
  EXPECT_EQ(Unpack("rorocks" + Le32(0), ""), "");
}

// Returns the message of E, tags any other exception as "wrong class", or returns "(no error)", so
// a wrong class and no exception can be told apart.
template <class E>
std::string ErrorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("wrong class: ") + e.what();
  }
  return "(no error)";
}

TEST(PayloadUnpack, UntrustedRepliesRaiseTheirErrors) {
  const std::string zl = Zlib(std::string(3000, 'q'));
  std::string corrupt = zl;
  corrupt[0] = 0x12;  // not a zlib header
  std::string damaged = zl;
  // Flips bits mid-stream, leaving the zlib header valid so only the data or its checksum fails.
  damaged[damaged.size() / 2] ^= 0x55;
  struct Case {
    const char* label;
    std::string reply;
    const char* text;  // base Exception text
  } generic[] = {
      {"unknown flag bit", "rorocks" + Le32(4) + "body", "Invalid response type: Newer server?"},
      {"high flag bit", "rorocks" + Le32(0x80000001u) + "body", "Invalid response type: Newer server?"},
      {"method 5", "rorocks" + Le32(2) + Le32(5) + "body", "OK, who forgot to create the cipher?"},
      {"method 255", "rorocks" + Le32(3) + Le32(0xFF) + "body", "OK, who forgot to create the cipher?"},
  };
  for (const Case& tc : generic) {
    EXPECT_EQ(ErrorText<vor::Exception>([&] { Unpack(tc.reply, ""); }), tc.text) << tc.label;
  }
  // The first three cut the header short, and the last two announce 5000 and 0xFFFFFFFF bytes for
  // 3000 of data, so inflation runs dry instead of allocating the announced size.
  const Case readErrors[] = {
      {"short flags", "rorocks" + std::string("\x01\x00", 2), ""},
      {"short method", "rorocks" + Le32(2) + std::string("\x04\x00", 2), ""},
      {"short length", "rorocks" + Le32(1) + std::string("\x05", 1), ""},
      {"fewer bytes than announced", "rorocks" + Le32(1) + Le32(5000) + zl, ""},
      {"huge announced length", "rorocks" + Le32(1) + Le32(0xFFFFFFFFu) + zl, ""},
  };
  for (const Case& tc : readErrors) {
    EXPECT_EQ(ErrorText<vor::EReadError>([&] { Unpack(tc.reply, ""); }), "Stream read error") << tc.label;
  }
  // A bad header, damaged data and a truncated stream must each raise EZDecompressionError, not
  // another class and not succeed.
  for (const std::string& bad : {"rorocks" + Le32(1) + Le32(3000) + corrupt, "rorocks" + Le32(1) + Le32(3000) + damaged,
                                 "rorocks" + Le32(1) + Le32(3000) + zl.substr(0, zl.size() / 2)}) {
    const std::string text = ErrorText<vor::EZDecompressionError>([&] { Unpack(bad, ""); });
    EXPECT_EQ(text.find("wrong class"), std::string::npos) << text;
    EXPECT_NE(text, "(no error)");
  }
  // Enciphered garbage that does not decompress: the zlib error, not a crash.
  const std::string garbage = "rorocks" + Le32(3) + Le32(1) + std::string(100, '\x5a');
  // Method 1 deciphers the bytes to arbitrary data; the test only requires that any exception
  // raised be an EZLibError.
  EXPECT_EQ(ErrorText<vor::EZLibError>([&] { Unpack(garbage, ""); }).find("wrong class"), std::string::npos);
}

TEST(PayloadKeys, KeyTextRules) {
  // The initial vector serves as a fingerprint of the parsed key under one method.
  auto vectorOf = [](int method, std::string_view key) {
    auto c = vor::CipherFor(method, key);
    const auto v = c->Cipher().Vector();
    return ToHex(v.data(), v.size());
  };
  // The key size comes from the text length; separators leave zero bytes at the end.
  EXPECT_EQ(vectorOf(vor::tetBlowfish, "01-02-03-04"), vectorOf(vor::tetBlowfish, "0102030400"));
  // Pins how prefixes are read: "$" is dropped, while "0x1234" parses the same as "101234".
  EXPECT_EQ(vectorOf(vor::tetBlowfish, "$01020304"), vectorOf(vor::tetBlowfish, "01020304"));
  EXPECT_EQ(vectorOf(vor::tetBlowfish, "0x1234"), vectorOf(vor::tetBlowfish, "101234"));
  // A trailing zero byte changes the key size and so the vector.
  EXPECT_NE(vectorOf(vor::tetBlowfish, "01020304"), vectorOf(vor::tetBlowfish, "0102030400"));
  // Cut to the largest key.
  const std::string longKey(200, 'A');
  // 200 digits are cut to 64 (32 bytes) for Twofish and to 48 (three 8-byte DES keys) for DES.
  EXPECT_EQ(vectorOf(vor::tetTwoFish, longKey), vectorOf(vor::tetTwoFish, std::string(64, 'A')));
  EXPECT_EQ(vectorOf(vor::tetDES, longKey), vectorOf(vor::tetDES, std::string(48, 'A')));
  // Empty means the default key.
  EXPECT_EQ(vectorOf(vor::tetRijndael, ""), vectorOf(vor::tetRijndael, vor::kDefaultCryptoKey));

  // Key text is checked when the cipher is built, not when it is used.
  EXPECT_EQ(ErrorText<vor::EROStringFormat>([] { vor::CipherFor(vor::tetRijndael, "not a key"); }),
            "Input is not a valid Hexadecimal Format.");
  EXPECT_EQ(ErrorText<vor::Exception>([] { vor::CipherFor(0, ""); }), "OK, who forgot to create the cipher?");
  // A refused key or method leaves the destination untouched.
  TMemoryStream source, dest;
  // "zz" is not hexadecimal and method 7 has no class; both raise before anything is written, so
  // `dest` stays empty.
  source.LoadFromString("payload");
  EXPECT_THROW(vor::PackPayload(source, dest, "zz", false, vor::tetTwoFish), vor::EROStringFormat);
  EXPECT_THROW(vor::PackPayload(source, dest, "", true, static_cast<vor::TROEncryptionMethod>(7)), vor::Exception);
  EXPECT_EQ(dest.Size(), 0);
}

// There is no integrity check: the wrong key gives 14 bytes of other data and no error.
TEST(PayloadKeys, WrongKeyIsNotDetected) {
  const std::string encoded = Pack("secret message", "0011", false, vor::tetTwoFish);
  const std::string wrong = Unpack(encoded, "0012");
  EXPECT_EQ(wrong.size(), 14u);
  EXPECT_NE(wrong, "secret message");
}

// A stream that reports its destruction.
class TrackedStream : public vor::TMemoryStream {
 public:
  // Sets the flag on destruction, so the tests can see the streams returned by handlers get freed.
  explicit TrackedStream(bool* destroyed) : destroyed_(destroyed) {}
  ~TrackedStream() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

TEST(EncryptionObject, EventsReplaceTheStreamsAndFreeWhatTheyReturn) {
  vor::TROEncryption enc;
  enc.EncryptionMethod = vor::tetTwoFish;
  enc.EncryptionSendKey = enc.EncryptionRecvKey = "C0FFEE";
  bool beforeFreed = false, afterFreed = false;
  vor::TStream* seenOriginal = nullptr;
  enc.OnBeforeEncryption = [&](vor::TObject* sender, vor::TStream* original, vor::TStream*& processed) {
    EXPECT_EQ(sender, &enc);
    seenOriginal = original;
    auto* s = new TrackedStream(&beforeFreed);
    s->LoadFromString("replaced request");
    s->SetPosition(s->Size());  // encoded from its start anyway
    processed = s;
  };
  TMemoryStream request, wire;
  request.LoadFromString("original request");
  enc.EncodeStream(request, wire);
  EXPECT_EQ(seenOriginal, &request);
  // The replaced stream is freed before EncodeStream returns.
  EXPECT_TRUE(beforeFreed);

  enc.OnAfterDecryption = [&](vor::TObject*, vor::TStream* original, vor::TStream*& processed) {
    // The wire holds the replaced request, so the hook's stream and not the original was encoded.
    EXPECT_EQ(original->ReadAllFromStart(), "replaced request");
    auto* s = new TrackedStream(&afterFreed);
    s->LoadFromString("post-processed");
    processed = s;
  };
  TMemoryStream reply;
  wire.SetPosition(0);
  enc.DecodeStream(wire, reply);
  EXPECT_EQ(reply.ReadAllFromStart(), "post-processed");
  EXPECT_TRUE(afterFreed);

  // A handler that hands back the stream it was given keeps ownership of it.
  enc.OnAfterDecryption = [](vor::TObject*, vor::TStream* original, vor::TStream*& processed) { processed = original; };
  // Fire returns null for a stream handed back, so the plaintext is copied and nothing is freed.
  TMemoryStream reply2;
  wire.SetPosition(0);
  enc.DecodeStream(wire, reply2);
  EXPECT_EQ(reply2.ReadAllFromStart(), "replaced request");
}

TEST(EncryptionObject, AssignCopiesSettingsAndEvents) {
  vor::TROEncryption a, b;
  a.EncryptionMethod = vor::tetRijndael;
  a.EncryptionSendKey = "01";
  a.EncryptionRecvKey = "02";
  a.UseCompression = true;
  int calls = 0;
  a.OnBeforeEncryption = [&](vor::TObject*, vor::TStream*, vor::TStream*&) { ++calls; };
  b.Assign(&a);
  EXPECT_EQ(b.EncryptionMethod, vor::tetRijndael);
  EXPECT_EQ(b.EncryptionSendKey, "01");
  EXPECT_EQ(b.EncryptionRecvKey, "02");
  EXPECT_TRUE(b.UseCompression);
  ASSERT_TRUE(static_cast<bool>(b.OnBeforeEncryption));
  EXPECT_FALSE(static_cast<bool>(b.OnAfterDecryption));
  TMemoryStream s, d;
  s.LoadFromString("x");
  b.EncodeStream(s, d);
  // The copied handler fires exactly once while encoding.
  EXPECT_EQ(calls, 1);

  vor::TROCustomEncryption plain;
  // The base class copies settings from a derived source as well.
  plain.Assign(&a);
  EXPECT_EQ(plain.EncryptionMethod, vor::tetRijndael);
  // Null and unrelated objects fall through to the base Assign and raise EConvertError.
  EXPECT_THROW(a.Assign(nullptr), vor::EConvertError);
  vor::TComponent notSettings;
  EXPECT_THROW(a.Assign(&notSettings), vor::EConvertError);
}

// A channel-like owner that publishes its encryption settings, as the channels do.
class TEncryptedThing : public vor::TComponent {
  // Owns its TROEncryption and publishes it read-only, so streaming writes nested names like
  // "Encryption.EncryptionMethod".
  VOR_CLASS(TEncryptedThing, vor::TComponent)
  explicit TEncryptedThing(vor::TComponent* owner = nullptr) : vor::TComponent(owner) {}
  vor::TROEncryption* Encryption() const { return encryption_.get(); }
  VOR_PUBLISHED(VOR_READONLY(Encryption, Encryption))

 private:
  std::unique_ptr<vor::TROEncryption> encryption_ = std::make_unique<vor::TROEncryption>();
};

TEST(EncryptionObject, PublishedPropertiesStreamWithTheirOwner) {
  const auto& cls = vor::TROEncryption::StaticClass();
  std::vector<std::string> names;
  for (const vor::TPropInfo* p : cls.Properties()) names.emplace_back(p->Name);
  // The four settings of TROCustomEncryption come first, then the two events.
  EXPECT_EQ(names, (std::vector<std::string>{"EncryptionMethod", "EncryptionSendKey", "EncryptionRecvKey",
                                             "UseCompression", "OnBeforeEncryption", "OnAfterDecryption"}));

  TEncryptedThing thing;
  thing.SetName("Thing1");
  thing.Encryption()->EncryptionMethod = vor::tetRijndael;
  thing.Encryption()->UseCompression = true;
  thing.Encryption()->EncryptionSendKey = "0A0B";
  const std::string text = vor::ComponentToText(thing);
  EXPECT_NE(text.find("Encryption.EncryptionMethod = tetRijndael"), std::string::npos) << text;
  // A receive key that was never set is left out of the text.
  EXPECT_EQ(text.find("EncryptionRecvKey"), std::string::npos) << text;
  TEncryptedThing loaded;
  vor::TextToComponent(text, loaded);
  EXPECT_EQ(loaded.Encryption()->EncryptionMethod, vor::tetRijndael);
  EXPECT_TRUE(loaded.Encryption()->UseCompression);
  EXPECT_EQ(loaded.Encryption()->EncryptionSendKey, "0A0B");
}

}  // namespace
