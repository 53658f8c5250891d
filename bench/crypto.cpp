// Payload encryption throughput: mode-0 encoding and decoding of 1 MiB and PackPayload /
// UnpackPayload (no compression) per method, beside the CBC mode of an independent
// implementation of the same cipher and key size in the same run (OpenSSL; libgcrypt for
// Twofish). Hashing throughput over 1 MiB per hash class, beside OpenSSL's digest of the same
// algorithm where it has one (MD5, SHA-1, RIPEMD-160), libgcrypt's (MD4, Tiger) and zlib's crc32.
// Run pinned, e.g. `taskset -c 0 build/default/bench/bench_crypto`.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <openssl/blowfish.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vor/core/stream.h"
#include "vor/crypto/encryption.h"
#include "vor/crypto/hash_classes.h"
#include "vor/crypto/rijndael.h"
#include "vor/crypto/twofish.h"
#include "vor/startup.h"

namespace {

// 1 MiB per pass, a whole number of 8- and 16-byte blocks, so the CBC anchors need no padding.
constexpr std::size_t kSize = 1 << 20;
const std::string kKey(vor::kDefaultCryptoKey);

std::vector<uint8_t> Data() {
  std::vector<uint8_t> d(kSize);
  // Byte i is i × 131 + (i >> 9), truncated to 8 bits: d[1] = 131, d[2] = 6, d[512] = 1.
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  return d;
}

std::vector<uint8_t> KeyBytes(std::size_t n) {
  std::vector<uint8_t> k(n);
  // Key byte i is 0x11 × (i + 1), truncated to 8 bits: 0x11, 0x22 up to 0xFF at i = 14, then 0x10
  // at i = 15; only the anchors use these bytes, ours use kKey.
  for (std::size_t i = 0; i < n; ++i) k[i] = static_cast<uint8_t>(0x11 * (i + 1));
  return k;
}

// ---- ours ----

void OursCode(benchmark::State& state, int method, bool encode, bool portable) {
  auto cipher = vor::CipherFor(method, kKey);
  // The portable variant turns off hardware acceleration; each setting applies only when As<>
  // returns a cipher of that class.
  if (portable) {
    if (auto* r = cipher->Cipher().As<vor::TROCipher_Rijndael>()) r->SetHardwareAcceleration(false);
    if (auto* t = cipher->Cipher().As<vor::TROCipher_Twofish>()) t->SetHardwareAcceleration(false);
  }
  std::vector<uint8_t> buf = Data();
  for (auto _ : state) {
    // Resets the chaining state so each pass starts from the same feedback value; the buffer is
    // transformed in place and not restored, so each pass works on the previous pass's output.
    cipher->Cipher().ResetFeedback();
    if (encode) {
      cipher->Cipher().EncodeBytes(buf.data(), buf.data(), static_cast<int64_t>(buf.size()));
    } else {
      cipher->Cipher().DecodeBytes(buf.data(), buf.data(), static_cast<int64_t>(buf.size()));
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void OursPack(benchmark::State& state, int method) {
  const std::vector<uint8_t> d = Data();
  vor::TMemoryStream source, packed, out;
  source.WriteBuffer(d.data(), static_cast<int64_t>(d.size()));
  for (auto _ : state) {
    // The packed stream is emptied and the source rewound so each pass packs the same 1 MiB
    // afresh; false turns compression off, leaving only the encryption cost.
    packed.SetSize(0);
    source.SetPosition(0);
    vor::PackPayload(source, packed, kKey, false, static_cast<vor::TROEncryptionMethod>(method));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void OursUnpack(benchmark::State& state, int method) {
  const std::vector<uint8_t> d = Data();
  vor::TMemoryStream source, packed, out;
  source.WriteBuffer(d.data(), static_cast<int64_t>(d.size()));
  source.SetPosition(0);
  // Packs once outside the timed loop; each pass then unpacks those same bytes into an emptied out
  // stream.
  vor::PackPayload(source, packed, kKey, false, static_cast<vor::TROEncryptionMethod>(method));
  for (auto _ : state) {
    out.SetSize(0);
    packed.SetPosition(0);
    vor::UnpackPayload(packed, out, kKey);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// ---- anchors ----

void EvpCbc(benchmark::State& state, const EVP_CIPHER* cipher, std::size_t keySize, bool encrypt) {
  const std::vector<uint8_t> key = KeyBytes(keySize);
  const uint8_t iv[16] = {};
  std::vector<uint8_t> in = Data(), out(kSize + 32);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  for (auto _ : state) {
    // Re-initializing each pass restores the all-zero IV, so every pass starts from the same state
    // on the same input.
    EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv, encrypt ? 1 : 0);
    // Padding is off because 1 MiB divides into whole blocks, so one update covers the entire
    // input.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int n = 0;
    EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BlowfishCbc(benchmark::State& state, bool encrypt) {
  const std::vector<uint8_t> key = KeyBytes(32);
  BF_KEY bf;
  // Blowfish keyed with 32 bytes, 256 bits, matching the other anchors' key length.
  BF_set_key(&bf, 32, key.data());
  std::vector<uint8_t> in = Data(), out(kSize);
  for (auto _ : state) {
    // The IV lives inside the loop because BF_cbc_encrypt updates it in place; a fresh zero IV
    // keeps every pass identical.
    uint8_t iv[8] = {};
    BF_cbc_encrypt(in.data(), out.data(), static_cast<long>(in.size()), &bf, iv, encrypt ? BF_ENCRYPT : BF_DECRYPT);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void TwofishCbc(benchmark::State& state, bool encrypt) {
  gcry_cipher_hd_t h = nullptr;
  gcry_cipher_open(&h, GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_CBC, 0);
  const std::vector<uint8_t> key = KeyBytes(32);
  gcry_cipher_setkey(h, key.data(), key.size());
  const uint8_t iv[16] = {};
  std::vector<uint8_t> in = Data(), out(kSize);
  for (auto _ : state) {
    // setiv restores the zero IV for each pass, as the other anchors do.
    gcry_cipher_setiv(h, iv, sizeof iv);
    if (encrypt) {
      gcry_cipher_encrypt(h, out.data(), out.size(), in.data(), in.size());
    } else {
      gcry_cipher_decrypt(h, out.data(), out.size(), in.data(), in.size());
    }
    benchmark::DoNotOptimize(out.data());
  }
  gcry_cipher_close(h);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void RegisterAll() {
  struct Method {
    const char* name;
    int number;
    std::function<void(benchmark::State&, bool)> anchor;
    const char* anchorName;
  };
  // Each entry pairs one of our encryption methods with its anchor and the anchor's name within
  // the benchmark name, for example Rijndael/encode/openssl_aes256_cbc.
  const Method methods[] = {
      {"Rijndael", vor::tetRijndael, [](benchmark::State& s, bool e) { EvpCbc(s, EVP_aes_256_cbc(), 32, e); },
       "openssl_aes256_cbc"},
      {"Blowfish", vor::tetBlowfish, [](benchmark::State& s, bool e) { BlowfishCbc(s, e); }, "openssl_bf_cbc"},
      {"Twofish", vor::tetTwoFish, [](benchmark::State& s, bool e) { TwofishCbc(s, e); }, "gcrypt_twofish256_cbc"},
      {"3TDES", vor::tetDES, [](benchmark::State& s, bool e) { EvpCbc(s, EVP_des_ede3_cbc(), 24, e); },
       "openssl_des_ede3_cbc"},
  };
  for (const Method& m : methods) {
    const std::string base = m.name;
    const int number = m.number;
    // These copies are captured by value because the registered lambdas run after RegisterAll has
    // returned and methods no longer exists.
    const auto anchor = m.anchor;
    for (const bool encode : {true, false}) {
      const std::string dir = encode ? "encode" : "decode";
      benchmark::RegisterBenchmark((base + "/" + dir + "/ours_mode0").c_str(),
                                   [=](benchmark::State& s) { OursCode(s, number, encode, false); });
      // A portable variant is added for Rijndael in both directions and for Twofish decoding only.
      if (number == vor::tetRijndael || (number == vor::tetTwoFish && !encode)) {
        benchmark::RegisterBenchmark((base + "/" + dir + "/ours_mode0_portable").c_str(),
                                     [=](benchmark::State& s) { OursCode(s, number, encode, true); });
      }
      benchmark::RegisterBenchmark((base + "/" + dir + "/" + m.anchorName).c_str(),
                                   [=](benchmark::State& s) { anchor(s, encode); });
    }
    // Per method this gives encode and decode for ours_mode0 and the anchor, any portable
    // variants, then PackPayload and UnpackPayload: 8 benchmarks for Rijndael, 7 for Twofish, 6
    // each for Blowfish and 3TDES.
    benchmark::RegisterBenchmark((base + "/PackPayload").c_str(), [=](benchmark::State& s) { OursPack(s, number); });
    benchmark::RegisterBenchmark((base + "/UnpackPayload").c_str(),
                                 [=](benchmark::State& s) { OursUnpack(s, number); });
  }
}

// ---- hashes ----

void OursHash(benchmark::State& state, const vor::TClass* cls) {
  // Creates the hash through its class so one loop serves every listed class; each pass runs a
  // full Init, Calc over 1 MiB and Done.
  vor::ComPtr<vor::TROHash> hash(static_cast<vor::TROHash*>(cls->NewInstance()));
  const std::vector<uint8_t> d = Data();
  for (auto _ : state) {
    hash->Init();
    hash->Calc(d.data(), d.size());
    hash->Done();
    // Touching the digest keeps the hashing from being optimized away.
    benchmark::DoNotOptimize(hash->DigestKey().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void EvpHash(benchmark::State& state, const EVP_MD* md) {
  const std::vector<uint8_t> d = Data();
  uint8_t out[EVP_MAX_MD_SIZE];
  for (auto _ : state) {
    unsigned int n = 0;
    EVP_Digest(d.data(), d.size(), out, &n, md, nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void GcryHash(benchmark::State& state, int algo) {
  const std::vector<uint8_t> d = Data();
  std::vector<uint8_t> out(gcry_md_get_algo_dlen(algo));
  for (auto _ : state) {
    gcry_md_hash_buffer(algo, out.data(), d.data(), d.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void ZlibCrc32(benchmark::State& state) {
  const std::vector<uint8_t> d = Data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(::crc32(0, d.data(), static_cast<uInt>(d.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void RegisterHashes() {
  // Every listed hash gets an ours benchmark; an anchor is added only when the short name matches
  // one of the six checked below.
  for (const vor::HashClassEntry& e : vor::HashClassList()) {
    const vor::TClass* cls = e.Class;
    const std::string name(e.ShortName);
    benchmark::RegisterBenchmark(("Hash/" + name + "/ours").c_str(), [cls](benchmark::State& s) { OursHash(s, cls); });
    if (name == "md5")
      benchmark::RegisterBenchmark("Hash/md5/openssl", [](benchmark::State& s) { EvpHash(s, EVP_md5()); });
    if (name == "sha1")
      benchmark::RegisterBenchmark("Hash/sha1/openssl", [](benchmark::State& s) { EvpHash(s, EVP_sha1()); });
    if (name == "ripemd160") {
      benchmark::RegisterBenchmark("Hash/ripemd160/openssl", [](benchmark::State& s) { EvpHash(s, EVP_ripemd160()); });
    }
    if (name == "md4")
      benchmark::RegisterBenchmark("Hash/md4/gcrypt", [](benchmark::State& s) { GcryHash(s, GCRY_MD_MD4); });
    if (name == "tiger") {
      benchmark::RegisterBenchmark("Hash/tiger/gcrypt", [](benchmark::State& s) { GcryHash(s, GCRY_MD_TIGER1); });
    }
    if (name == "crc32") benchmark::RegisterBenchmark("Hash/crc32/zlib", [](benchmark::State& s) { ZlibCrc32(s); });
  }
}

}  // namespace

int main(int argc, char** argv) {
  vor::StartupGuard library;
  // libgcrypt needs gcry_check_version before any other call and the initialization-finished
  // control before use; secure memory is disabled ahead of that.
  gcry_check_version(nullptr);
  gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  // Every cipher and hash benchmark is registered at run time here, before the run starts.
  RegisterAll();
  RegisterHashes();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
