// `vor hash` in-process: files and standard input, class and short names in any case, and the
// failures a user meets. tests/vortool/hash_check.py compares the program with other tools.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"
#include "tools/vor/commands.h"
#include "tools/vor/hash.h"

namespace vortool {
namespace {

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// An empty file argument makes RunHash read the input string as standard input. The exit code and
// both output streams are captured for the checks.
Outcome Hash(const std::string& algorithm, const std::string& file, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int code = RunHash({algorithm, file}, in, out, err);
  return {code, out.str(), err.str()};
}

TEST(VorHash, FileAndStandardInputGiveTheSameDigest) {
  vortest::TempDir dir;
  const std::string path = dir.File("abc.txt");
  std::ofstream(path, std::ios::binary) << "abc";
  struct Case {
    const char* algorithm;
    const char* digest;
  };
  // Short names and class names both work, in any mix of case, for example "md5" and
  // "TROhash_CRC16_Standard".
  const Case cases[] = {
      {"md5", "900150983cd24fb0d6963f7d28e17f72"},
      {"SHA1", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"TROHash_SHA", "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880"},
      {"trohash_ripemd160", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
      {"crc32", "352441c2"},
      {"TROhash_CRC16_Standard", "9738"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.algorithm);
    const Outcome fromFile = Hash(c.algorithm, path);
    EXPECT_EQ(fromFile.code, kExitOk) << fromFile.err;
    // Each digest is printed as lowercase hex followed by exactly one newline.
    EXPECT_EQ(fromFile.out, std::string(c.digest) + "\n");
    const Outcome fromStdin = Hash(c.algorithm, "", "abc");
    EXPECT_EQ(fromStdin.code, kExitOk) << fromStdin.err;
    EXPECT_EQ(fromStdin.out, fromFile.out);
  }
  // Larger than the pieces both paths read in.
  std::string big(200000, '\0');
  // The cast keeps the low eight bits, so the bytes vary. For example, at i = 256 the value is
  // 256*7+1 = 1793, which stores as 1.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + (i >> 8));
  const std::string bigPath = dir.File("big.bin");
  std::ofstream(bigPath, std::ios::binary) << big;
  // Only compares the file path with the standard-input path; no fixed digest is asserted for this
  // input.
  EXPECT_EQ(Hash("tiger", bigPath).out, Hash("tiger", "", big).out);
  // Empty standard input still prints the digest of zero bytes.
  EXPECT_EQ(Hash("haval256", "", "").out, "be417bb4dd5cfb76c7126f4f8eeb1553a449039307b1a3cd451dbfdc0fbbe330\n");
}

TEST(VorHash, AnUnknownAlgorithmIsAUsageErrorListingTheNames) {
  // "sha256" is not an accepted name, so this is a usage error with nothing on standard output.
  const Outcome r = Hash("sha256", "");
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vor hash: unknown algorithm \"sha256\" (the algorithms are " + HashAlgorithmNames() +
                       ", or their class names)\n");
  // The list keeps these five names next to each other in this order.
  EXPECT_NE(HashAlgorithmNames().find("md4, md5, sha, sha1, ripemd128"), std::string::npos);
  EXPECT_NE(HashAlgorithmNames().find("crc16-ccitt"), std::string::npos);
}

TEST(VorHash, AMissingFileFailsWithOneLine) {
  vortest::TempDir dir;
  const Outcome r = Hash("md5", dir.File("missing.bin"));
  EXPECT_EQ(r.code, kExitFailure);
  EXPECT_EQ(r.out, "");
  // Stops the test here if err is empty. Otherwise size() - 1 would wrap to npos, and the newline
  // check below would pass by accident.
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.find("vor hash: "), 0u);
  // The first newline is the last character, so the message is exactly one line.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);
}

}  // namespace
}  // namespace vortool
