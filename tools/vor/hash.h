// `vor hash ALGORITHM [FILE]`: the digest of a file, or of standard input without FILE, printed as
// lower-case hexadecimal on one line. ALGORITHM is a hash or checksum class name (TROHash_MD5) or
// its short name (md5), in any letter case; `vor hash --help` lists them.
//
// Exit codes: 0 success; 1 the input could not be read; 2 wrong command line (an unknown algorithm
// is named with the list of algorithms).
#pragma once

#include <iosfwd>
#include <string>

namespace vortool {

struct HashOptions {
  std::string Algorithm;
  std::string File;  // empty: read `in`
};

int RunHash(const HashOptions& o, std::istream& in, std::ostream& out, std::ostream& err);

// "md4, md5, sha, ..." -- the short names of the algorithms.
std::string HashAlgorithmNames();

}  // namespace vortool
