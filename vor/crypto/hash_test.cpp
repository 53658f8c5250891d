// The hash, checksum and MAC classes against their published test vectors (run on every target),
// fed whole and in uneven pieces, and through the protection interface.
#include <gtest/gtest.h>

#include <string>

#include "vor/core/stream.h"
#include "vor/crypto/checksum.h"
#include "vor/crypto/crypto_test_util.h"
#include "vor/crypto/hash_classes.h"
#include "vor/crypto/haval.h"
#include "vor/crypto/mac.h"
#include "vor/crypto/md.h"
#include "vor/crypto/ripemd.h"
#include "vor/crypto/sha.h"
#include "vor/crypto/snefru.h"
#include "vor/crypto/tiger.h"

namespace {

using vor::ComPtr;
using vor::TROHash;
using vortest::ToHex;

// Concatenates `times` copies of `piece`. A count of zero or less gives the empty string.
std::string Repeat(std::string_view piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

std::string Digest(TROHash& hash, std::string_view input) {
  // One call over the whole input. The raw digest bytes are turned into hex so they can be
  // compared with the vector strings.
  const std::string d = hash.CalcBuffer(input.data(), input.size());
  return ToHex(reinterpret_cast<const uint8_t*>(d.data()), d.size());
}

// The digest of `input` fed in pieces of 1, 3, 7, ... bytes.
std::string DigestInPieces(TROHash& hash, std::string_view input) {
  hash.Init();
  std::size_t piece = 1;
  // Pieces grow 1, 3, 7, 15, 31, 63, 127, ..., each twice the last plus one, so the cuts fall at
  // 1, 4, 11, 26, 57, 120, .... A 64-byte-block hash thus sees pieces that end mid-block, complete
  // a started block, and span whole blocks. The last piece is cut to what remains.
  for (std::size_t i = 0; i < input.size(); i += piece, piece = piece * 2 + 1) {
    hash.Calc(input.data() + i, std::min(piece, input.size() - i));
  }
  hash.Done();
  return ToHex(hash.DigestKey().data(), hash.DigestKey().size());
}

struct Vector {
  std::string input;
  const char* digest;
};

void CheckVectors(const vor::TClass& cls, std::initializer_list<Vector> vectors, int passes = 0) {
  SCOPED_TRACE(std::string(cls.ClassName()));
  // Creates the class through its metaclass. The static cast relies on every class passed here
  // deriving from TROHash.
  ComPtr<TROHash> hash(static_cast<TROHash*>(cls.NewInstance()));
  // Only the HAVAL test passes a pass count, and the cast then relies on the class being a
  // TROHash_Haval. The default 0 leaves the instance as constructed.
  if (passes != 0) static_cast<vor::TROHash_Haval&>(*hash).SetPasses(passes);
  for (const Vector& v : vectors) {
    // Long inputs are traced by their first 20 characters and their length; short ones are quoted
    // whole.
    SCOPED_TRACE(v.input.size() > 80 ? v.input.substr(0, 20) + "... (" + std::to_string(v.input.size()) + " bytes)"
                                     : '"' + v.input + '"');
    // Hex takes two characters per byte, so a wrong DigestSize is reported separately from a wrong
    // digest.
    EXPECT_EQ(static_cast<std::size_t>(hash->DigestSize()) * 2, std::string(v.digest).size());
    EXPECT_EQ(Digest(*hash, v.input), v.digest);
    // Both checks reuse one instance right after each other and after the previous vector. Each
    // must therefore start from whatever state the last digest left behind.
    EXPECT_EQ(DigestInPieces(*hash, v.input), v.digest);
  }
}

const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz";
// This input is 56 bytes. The marker then makes 57 pending bytes, more than the 56 that leave room
// for an 8-byte length, so padding needs a second 64-byte block.
const std::string kAbcdbcde = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 62 bytes: also too long for its padding to fit in the same 64-byte block.
const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

TEST(HashVectors, MD4AndMD5) {
  // The inputs run from empty to 80 bytes. The 80-byte one fills a 64-byte block and leaves 16
  // bytes for the padded final block.
  CheckVectors(vor::TROHash_MD4::StaticClass(), {{"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
                                                 {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
                                                 {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
                                                 {"message digest", "d9130a8164549fe818874806e1c7014b"},
                                                 {kAlphabet, "d79e1c308aa5bbcdeea8ed63df412da9"},
                                                 {kAlnum, "043f8582f241db351ce627e153e7f0e4"},
                                                 {Repeat("1234567890", 8), "e33b4ddc9c38f2199c3e7b164fcc0536"}});
  CheckVectors(vor::TROHash_MD5::StaticClass(), {{"", "d41d8cd98f00b204e9800998ecf8427e"},
                                                 {"a", "0cc175b9c0f1b6a831c399e269772661"},
                                                 {"abc", "900150983cd24fb0d6963f7d28e17f72"},
                                                 {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
                                                 {kAlphabet, "c3fcd3d76192e4007dfb496cca67e13b"},
                                                 {kAlnum, "d174ab98d277d9f5a5611c2c9f419d9f"},
                                                 {Repeat("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a"}});
}

// SHA and SHA-1 get the same inputs. The million-byte input goes through DigestInPieces in 19
// pieces, the last cut from 524287 to 475732 bytes, after 524268 bytes have gone in.
TEST(HashVectors, ShaAndSha1) {
  // SHA as first published (FIPS 180, 1993), before SHA-1 added the rotation.
  CheckVectors(vor::TROHash_SHA::StaticClass(),
               {{"", "f96cea198ad1dd5617ac084a3d92c6107708c0ef"},
                {"abc", "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880"},
                {kAbcdbcde, "d2516ee1acfa5baf33dfc1c471e438449ef134c8"},
                {std::string(1000000, 'a'), "3232affa48628a26653b5aaa44541fd90d690603"}});
  CheckVectors(vor::TROHash_SHA1::StaticClass(),
               {{"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
                {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
                {kAbcdbcde, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
                {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"}});
}

// Each RIPEMD width gets its own CheckVectors call, so a failure is traced to the class by name.
TEST(HashVectors, RipeMD) {
  CheckVectors(vor::TROHash_RipeMD128::StaticClass(), {{"", "cdf26213a150dc3ecb610f18f6b38b46"},
                                                       {"a", "86be7afa339d0fc7cfc785e72f578d33"},
                                                       {"abc", "c14a12199c66e4ba84636b0f69144c77"},
                                                       {"message digest", "9e327b3d6e523062afc1132d7df9d1b8"},
                                                       {kAlphabet, "fd2aa607f71dc8f510714922b371834e"},
                                                       {kAbcdbcde, "a1aa0689d0fafa2ddc22e88b49133a06"},
                                                       {kAlnum, "d1e959eb179c911faea4624c60c5c702"},
                                                       {Repeat("1234567890", 8), "3f45ef194732c2dbb2c4a2c769795fa3"}});
  CheckVectors(vor::TROHash_RipeMD160::StaticClass(),
               {{"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
                {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
                {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
                {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
                {kAlphabet, "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
                {kAbcdbcde, "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
                {kAlnum, "b0e20b6e3116640286ed3a87a5713079b21f5189"},
                {Repeat("1234567890", 8), "9b752e45573d4b39f4dbd3323cab82bf63326bfb"}});
  CheckVectors(vor::TROHash_RipeMD256::StaticClass(),
               {{"", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
                {"abc", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
                {kAbcdbcde, "3843045583aac6c8c8d9128573e7a9809afb2a0f34ccc36ea9e72f16f6368e3f"}});
  CheckVectors(vor::TROHash_RipeMD320::StaticClass(),
               {{"", "22d65d5661536cdc75c1fdf5c6de7b41b9f27325ebc61e8557177d705a0ec880151c3a32a00899b8"},
                {"a", "ce78850638f92658a5a585097579926dda667a5716562cfcf6fbe77f63542f99b04705d6970dff5d"},
                {"abc", "de4c01b3054f8930a79d09ae738e92301e5a17085beffdc1b8d116713e74f82fa942d64cdbc4682d"},
                {"message digest", "3a8e28502ed45d422f68844f9dd316e7b98533fa3f2a91d29f84d425c88d6b4eff727df66a7c0197"},
                {kAlphabet, "cabdb1810b92470a2093aa6bce05952c28348cf43ff60841975166bb40ed234004b8824463e6b009"},
                {kAbcdbcde, "d034a7950cf722021ba4b84df769a5de2060e259df4c9bb4a4268c0e935bbc7470a969c9d072a1ac"},
                {kAlnum, "ed544940c86d67f250d232c30b7b3e5770e0c60c8cb9a4cafe3b11388af9920e1b99230b843c86a4"}});
}

// kAbcdbcde and kAlnum are long enough that their padding needs an extra 64-byte block, and the
// alphabet and shorter inputs are not.
TEST(HashVectors, Tiger) {
  // Digest bytes in the NESSIE order: each state word least significant byte first.
  CheckVectors(vor::TROHash_Tiger::StaticClass(),
               {{"", "3293ac630c13f0245f92bbb1766e16167a4e58492dde73f3"},
                {"a", "77befbef2e7ef8ab2ec8f93bf587a7fc613e247f5f247809"},
                {"abc", "2aab1484e8c158f2bfb8c5ff41b57a525129131c957b5f93"},
                {"message digest", "d981f8cb78201a950dcf3048751e441c517fca1aa55a29f6"},
                {kAlphabet, "1714a472eee57d30040412bfcc55032a0b11602ff37beee9"},
                {kAbcdbcde, "0f7bf9a19b9c58f2b7610df7e84f0ac3a71c631e7b53f78e"},
                {kAlnum, "8dcea680a17583ee502ba38a3c368651890ffbccdc49a8cc"}});
}

// The 62, 63 and 64 runs of 'a' end two bytes short of, one short of, and exactly at the end of
// the second 32-byte block.
TEST(HashVectors, Snefru) {
  // The vectors of the Snefru 2.5a package and more around the 32-byte block.
  CheckVectors(vor::TROHash_Snefru::StaticClass(),
               {{"", "8617f366566a011837f4fb4ba5bedea2b892f3ed8b894023d16ae344b2be5881"},
                {"\n", "2e02687f0d45d5b9b50cb68c3f33e6843d618a1aca2d06893d3eb4e3026b5732"},
                {"1\n", "bfea4a05a2a2ef15c736d114598a20b9d9bd4d66b661e6b05ecf6a7737bdc58c"},
                {"12\n", "ac677d69761ade3f189c7aef106d5fe7392d324e19cc76d5db4a2c05f2cc2cc5"},
                {"123\n", "061c76aa1db4a22c0e42945e26c48499b5400162e08c640be05d3c007c44793d"},
                {"1234\n", "1e87fe1d9c927e9e24be85e3cc73359873541640a6261793ce5a974953113f5e"},
                {"12345\n", "1b59927d85a9349a87796620fe2ff401a06a7ba48794498ebab978efc3a68912"},
                {"123456\n", "28e9d9bc35032b68faeda88101ecb2524317e9da111b0e3e7094107212d9cf72"},
                {"1234567\n", "f7fff4ee74fd1b8d6b3267f84e47e007f029d13b8af7e37e34d13b469b8f248f"},
                {"12345678\n", "ee7d64b0102b2205e98926613b200185559d08be6ad787da717c968744e11af3"},
                {"123456789\n", "4ca72639e40e9ab9c0c3f523c4449b3911632d374c124d7702192ec2e4e0b7a3"},
                {"The quick brown fox jumps over the lazy dog",
                 "674caa75f9d8fd2089856b95e93a4fb42fa6c8702f8980e11d97a142d76cb358"},
                {std::string(62, 'a'), "94682bc46e5fbb8417e2f3e10ed360484048d946bb8cbb0ea4cad2700dbeaab0"},
                {std::string(63, 'a'), "c54c602ac46383716ee7200a76c9c90a7b435bbe31d13f04e0b00a7ea5c347fa"},
                {std::string(64, 'a'), "7a8539c59e192e8d70b1ab82aa86a1b54560d42020bda4e00ddd6d048fe3bcaa"}});
}

TEST(HashVectors, HavalInEveryPassCountAndLength) {
  // The authors' certification inputs as published with every variant's digest.
  const std::string longText = Repeat("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMOPQRSTUVWXYZ0123456789", 3);
  // One row per class and pass count. The three digests are for the empty input, "abc" and
  // longText.
  struct Variant {
    const vor::TClass* cls;
    int passes;
    const char* empty;
    const char* abc;
    const char* longText;
  };
  // Fifteen rows: each of the five digest lengths at 3, 4 and 5 passes, with the five-pass rows
  // last.
  const Variant variants[] = {
      {&vor::TROHash_Haval128::StaticClass(), 3, "c68f39913f901f3ddf44c707357a7d70", "9e40ed883fb63e985d299b40cda2b8f2",
       "ddf4304cc5ffa3db8aab60d4f8fc2a00"},
      {&vor::TROHash_Haval160::StaticClass(), 3, "d353c3ae22a25401d257643836d7231a9a95f953",
       "b21e876c4d391e2a897661149d83576b5530a089", "e709559359b15917623050e41d27a306c6c3a9db"},
      {&vor::TROHash_Haval192::StaticClass(), 3, "e9c48d7903eaf2a91c5b350151efcb175c0fc82de2289a4e",
       "a7b14c9ef3092319b0e75e3b20b957d180bf20745629e8de", "51e25280ad356c06f4b913b3cdb3abaaac5879dda0a4fea4"},
      {&vor::TROHash_Haval224::StaticClass(), 3, "c5aae9d47bffcaaf84a8c6e7ccacd60a0dd1932be7b1a192b9214b6d",
       "5bc955220ba2346a948d2848eca37bdd5eca6ecca7b594bd32923fab",
       "28aa2c164e10bb3076574cc8aa8584fd6d04f6d82c37ea5c21e451b3"},
      {&vor::TROHash_Haval256::StaticClass(), 3, "4f6938531f0bc8991f62da7bbd6f7de3fad44562b8c6f4ebf146d5b4e46f7c17",
       "8699f1e3384d05b2a84b032693e2b6f46df85a13a50d93808d6874bb8fb9e86c",
       "5537364e3d75174b846d21adf9b113f9d8f97e4750df64d428c01e782f9ade4d"},
      {&vor::TROHash_Haval128::StaticClass(), 4, "ee6bbf4d6a46a679b3a856c88538bb98", "6f2132867c9648419adcd5013e532fa2",
       "c7d981e8270e39888ba96cafe8745636"},
      {&vor::TROHash_Haval160::StaticClass(), 4, "1d33aae1be4146dbaaca0b6e70d7a11f10801525",
       "77aca22f5b12cc09010afc9c0797308638b1cb9b", "3444e38cc2a132b818b554ced8f7d9592df28f57"},
      {&vor::TROHash_Haval192::StaticClass(), 4, "4a8372945afa55c7dead800311272523ca19d42ea47b72da",
       "7e29881ed05c915903dd5e24a8e81cde5d910142ae66207c", "0ca58f140ed92828a27913ce5636611abcada220fccf3af7"},
      {&vor::TROHash_Haval224::StaticClass(), 4, "3e56243275b3b81561750550e36fcd676ad2f5dd9e15f2e89e6ed78e",
       "124c43d2ba4884599d013e8c872bfea4c88b0b6bf6303974cbe04e68",
       "a9d0571d0857773e71363e4e9dfcca4696dba3e5019e7225e65e0cb1"},
      {&vor::TROHash_Haval256::StaticClass(), 4, "c92b2e23091e80e375dadce26982482d197b1a2521be82da819f8ca2c579b99b",
       "8f409f1bb6b30c5016fdce55f652642261575bedca0b9533f32f5455459142b5",
       "1858d106bdc2fc787445364a163cfc6027597a45a58a2490d14203c8b9bdd268"},
      {&vor::TROHash_Haval128::StaticClass(), 5, "184b8482a0c050dca54b59c7f05bf5dd", "d054232fe874d9c6c6dc8e6a853519ea",
       "d41e927ea041d2f0c255352b1a9f6195"},
      {&vor::TROHash_Haval160::StaticClass(), 5, "255158cfc1eed1a7be7c55ddd64d9790415b933b",
       "ae646b04845e3351f00c5161d138940e1fa0c11c", "f3245e222e6581d0c3077bd7af322af4b4fedab7"},
      {&vor::TROHash_Haval192::StaticClass(), 5, "4839d0626f95935e17ee2fc4509387bbe2cc46cb382ffe85",
       "d12091104555b00119a8d07808a3380bf9e60018915b9025", "fc45dc17a7b19adfed2a6485921f7af7951d70703b9357c1"},
      {&vor::TROHash_Haval224::StaticClass(), 5, "4a0513c032754f5582a758d35917ac9adf3854219b39e3ac77d1837e",
       "8081027a500147c512e5f1055986674d746d92af4841abeb89da64ad",
       "29687958a6f0d54d495105df00dbda0153ee0f5708408db68a5bbea5"},
      {&vor::TROHash_Haval256::StaticClass(), 5, "be417bb4dd5cfb76c7126f4f8eeb1553a449039307b1a3cd451dbfdc0fbbe330",
       "976cd6254c337969e5913b158392a2921af16fca51f5601d486e0a9de01156e7",
       "f93421623f852ac877584d1e4bba5d9345a95f81bfd277fe36dfeed1815f83d5"},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE("passes " + std::to_string(v.passes));
    // The pass count is handed to CheckVectors, which sets it on the fresh instance before any
    // hashing.
    CheckVectors(*v.cls, {{"", v.empty}, {"abc", v.abc}, {longText, v.longText}}, v.passes);
  }
  // Without SetPasses every class hashes with five passes.
  for (const Variant& v : variants) {
    // Only five-pass rows are checked here. A fresh instance, with no SetPasses call, must report
    // five and reproduce that row's "abc" digest.
    if (v.passes != 5) continue;
    ComPtr<TROHash> hash(static_cast<TROHash*>(v.cls->NewInstance()));
    EXPECT_EQ(static_cast<vor::TROHash_Haval&>(*hash).Passes(), 5);
    EXPECT_EQ(Digest(*hash, "abc"), v.abc) << v.cls->ClassName();
  }
  vor::TROHash_Haval256 haval;
  // Counts 3, 4 and 5 were accepted above. The values 6 and 2, one past each end, must raise the
  // protection exception.
  EXPECT_THROW(haval.SetPasses(6), vor::EROProtection);
  EXPECT_THROW(haval.SetPasses(2), vor::EROProtection);
}

TEST(HashVectors, Checksums) {
  // The catalogue's check values ("123456789") and a few more.
  CheckVectors(
      vor::TROHash_CRC32::StaticClass(),
      {{"", "00000000"}, {"123456789", "cbf43926"}, {"The quick brown fox jumps over the lazy dog", "414fa339"}});
  // On empty input a CRC-16 is its starting register: all ones for CCITT, zero for the standard
  // one.
  CheckVectors(vor::TROHash_CRC16_CCITT::StaticClass(), {{"", "ffff"}, {"123456789", "29b1"}, {"A", "b915"}});
  CheckVectors(vor::TROhash_CRC16_Standard::StaticClass(), {{"", "0000"}, {"123456789", "bb3d"}, {"A", "30c0"}});
  // XOR16 folds bytes into two columns by position, so 12 34 56 gives 12^56 = 44 and 34.
  CheckVectors(vor::TROHash_XOR16::StaticClass(),
               {{"", "0000"}, {"\x12\x34", "1234"}, {"\x12\x34\x56", "4434"}, {"\x01\x02\x04\x08\x10", "150a"}});
  // Over four columns, 01 02 04 08 10 20 gives 01^10, 02^20, 04 and 08, i.e. 11 22 04 08.
  CheckVectors(vor::TROHash_XOR32::StaticClass(),
               {{"", "00000000"}, {"\x12\x34\x56\x78", "12345678"}, {"\x01\x02\x04\x08\x10\x20", "11220408"}});
  vor::TROHash_CRC32 crc;
  crc.CalcBuffer("123456789", 9);
  // Value gives the CRC as a number. It equals the digest bytes read most significant first.
  EXPECT_EQ(crc.Value(), 0xCBF43926u);
}

TEST(HashClasses, EveryClassIsFoundByEitherNameAndHashesFromAFreshStart) {
  for (const vor::HashClassEntry& e : vor::HashClassList()) {
    SCOPED_TRACE(std::string(e.ShortName));
    // Each entry must be found by its short name, by its class name and by its uppercased short
    // name, so the lookup accepts both kinds and ignores case.
    EXPECT_EQ(vor::FindHashClass(e.ShortName), e.Class);
    EXPECT_EQ(vor::FindHashClass(e.Class->ClassName()), e.Class);
    std::string upper(e.ShortName);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(vor::FindHashClass(upper), e.Class);
    // Every listed class must be creatable through NewInstance and come back as a hash.
    ComPtr<TROHash> hash(static_cast<TROHash*>(e.Class->NewInstance()));
    ASSERT_TRUE(hash);
    // Done starts the next digest: the same input gives the same digest again.
    const std::string first = Digest(*hash, "some input");
    // The object is reused right after Digest with no Init. An equal result shows that Done left
    // it ready for a new message.
    hash->Calc("some input", 10);
    hash->Done();
    EXPECT_EQ(ToHex(hash->DigestKey().data(), hash->DigestKey().size()), first);
  }
  // A name that appears in no entry gives null.
  EXPECT_EQ(vor::FindHashClass("sha256"), nullptr);
  EXPECT_EQ(vor::FindHashClass(""), nullptr);
}

TEST(HashProtection, AHashInAChainDigestsWhatPassesThroughUnchanged) {
  const std::string data = Repeat("0123456789abcdef", 700);  // more than two 4096-byte pieces
  vor::TMemoryStream source;
  source.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  ComPtr<vor::TROHash_SHA1> sha(new vor::TROHash_SHA1);
  ComPtr<vor::TROHash_MD5> md5(new vor::TROHash_MD5);
  // md5 is chained behind sha. After CodeStreamData, each must hold the digest of all the data,
  // not only of its share.
  sha->SetProtection(md5.Get());
  vor::TMemoryStream dest;
  // The count is -1, and the size check below confirms that the whole source stream is processed.
  sha->CodeStreamData(&source, &dest, -1, vor::paEncode);
  ASSERT_EQ(dest.Size(), static_cast<int64_t>(data.size()));
  // Encoding through a hash chain passes the bytes on unchanged, so dest must equal the source
  // byte for byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dest.Memory()), data.size()), data);
  ComPtr<vor::TROHash_SHA1> sha2(new vor::TROHash_SHA1);
  ComPtr<vor::TROHash_MD5> md52(new vor::TROHash_MD5);
  // Fresh instances hash the same data in one call to give the reference digests: 20 bytes for
  // SHA-1 and 16 for MD5.
  EXPECT_EQ(ToHex(sha->DigestKey().data(), 20), Digest(*sha2, data));
  EXPECT_EQ(ToHex(md5->DigestKey().data(), 16), Digest(*md52, data));
}

std::string Mac(const vor::TClass& hashClass, std::string_view key, std::string_view data) {
  ComPtr<vor::TROMAC> mac(new vor::TROMAC);
  mac->SetHashClass(&hashClass);
  // Init takes the key. CalcBuffer then returns the raw code for `data`, which is turned into hex
  // for comparison.
  mac->Init(key.data(), key.size());
  const std::string code = mac->CalcBuffer(data.data(), data.size());
  return ToHex(reinterpret_cast<const uint8_t*>(code.data()), code.size());
}

TEST(HashMac, HmacVectors) {
  // RFC 2202 (HMAC-MD5, HMAC-SHA1) and RFC 2286 (HMAC-RIPEMD160), cases 1, 2, 6 and 7 (keys
  // longer than a block are hashed first).
  const std::string key1(16, '\x0b'), key20(20, '\x0b'), longKey(80, '\xaa');
  const std::string longData1 = "Test Using Larger Than Block-Size Key - Hash Key First";
  const std::string longData2 = "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data";
  EXPECT_EQ(Mac(vor::TROHash_MD5::StaticClass(), key1, "Hi There"), "9294727a3638bb1c13f48ef8158bfc9d");
  EXPECT_EQ(Mac(vor::TROHash_MD5::StaticClass(), "Jefe", "what do ya want for nothing?"),
            "750c783e6ab0b503eaa86e310a5db738");
  // longData2 is 73 bytes, so beyond the long key it also gives the inner hash more than one block
  // of message.
  EXPECT_EQ(Mac(vor::TROHash_MD5::StaticClass(), longKey, longData1), "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd");
  EXPECT_EQ(Mac(vor::TROHash_MD5::StaticClass(), longKey, longData2), "6f630fad67cda0ee1fb1f562db3aa53e");
  EXPECT_EQ(Mac(vor::TROHash_SHA1::StaticClass(), key20, "Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00");
  EXPECT_EQ(Mac(vor::TROHash_SHA1::StaticClass(), "Jefe", "what do ya want for nothing?"),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  EXPECT_EQ(Mac(vor::TROHash_SHA1::StaticClass(), longKey, longData1), "aa4ae5e15272d00e95705637ce8a3b55ed402112");
  EXPECT_EQ(Mac(vor::TROHash_RipeMD160::StaticClass(), key20, "Hi There"), "24cb4bd67d20fc1a5d2ed7732dcc39377f0a5668");
  EXPECT_EQ(Mac(vor::TROHash_RipeMD160::StaticClass(), "Jefe", "what do ya want for nothing?"),
            "dda6c0213a485a9e24f4742064a7f033b43c4069");
  EXPECT_EQ(Mac(vor::TROHash_RipeMD160::StaticClass(), longKey, longData2), "69ea60798d71616cce5fd0871e23754cd75d5a0a");
}

TEST(HashMac, AsAProtectionAndAfterChangingTheHash) {
  ComPtr<vor::TROMAC> mac(new vor::TROMAC);
  // A fresh TROMAC uses RipeMD-256, hence its 32-byte digest.
  EXPECT_EQ(mac->HashClass(), &vor::TROHash_RipeMD256::StaticClass());
  EXPECT_EQ(mac->DigestSize(), 32);
  const std::string longKey(100, 'k');
  // The 100-byte key is longer than the block of both RipeMD-256 and MD5, so it must be hashed
  // down with whichever hash is set when the MAC is computed.
  mac->Init(longKey.data(), longKey.size());
  // The key is kept across a change of hash and used as the new hash needs it.
  mac->SetHashClass(&vor::TROHash_MD5::StaticClass());
  std::string data = "message";
  // paCompute only computes the code: the buffer must come back unchanged.
  mac->CodeMemory(data.data(), static_cast<int64_t>(data.size()), vor::paCompute);
  EXPECT_EQ(data, "message");
  // The result must equal a MAC built from scratch with MD5 and the same key. This shows the key
  // kept from before the change is applied as MD5 requires.
  EXPECT_EQ(ToHex(mac->DigestKey().data(), mac->DigestKey().size()),
            Mac(vor::TROHash_MD5::StaticClass(), longKey, "message"));
  mac->SetHashClass(&vor::TROProtection::StaticClass());  // no hash: the default
  // Setting the base protection class is not kept as the hash; HashClass reports the default
  // RipeMD-256 again.
  EXPECT_EQ(mac->HashClass(), &vor::TROHash_RipeMD256::StaticClass());
}

}  // namespace
