/*
 * Implements `vor hash`. The algorithm name is resolved to a registered hash class and an instance
 * is created. A named file is fed through the hash's stream routine; standard input goes through
 * Init, Calc in 64 KiB chunks, then Done. The digest is printed as lower-case hex.
 * `AddHashCommand` registers the subcommand with CLI11 and stores the exit code in the caller's
 * `result` from the callback. `HashAlgorithmNames` supplies both the help text and the
 * unknown-algorithm message.
 */
#include "tools/vor/hash.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

#include "tools/vor/commands.h"
#include "vor/core/stream.h"
#include "vor/crypto/hash_classes.h"
#include "vor/crypto/protection.h"

namespace vortool {

std::string HashAlgorithmNames() {
  std::string names;
  // Short names joined with ", " in the registry's order.
  for (const vor::HashClassEntry& e : vor::HashClassList()) {
    if (!names.empty()) names += ", ";
    names += e.ShortName;
  }
  return names;
}

int RunHash(const HashOptions& o, std::istream& in, std::ostream& out, std::ostream& err) {
  const vor::TClass* cls = vor::FindHashClass(o.Algorithm);
  if (!cls) {
    err << "vor hash: unknown algorithm \"" << o.Algorithm << "\" (the algorithms are " << HashAlgorithmNames()
        << ", or their class names)\n";
    // An unknown algorithm is a command-line error, so the usage code is returned rather than the
    // failure code.
    return kExitUsage;
  }
  vor::ComPtr<vor::TROHash> hash(static_cast<vor::TROHash*>(cls->NewInstance()));
  try {
    if (!o.File.empty()) {
      vor::TFileStream file(o.File, vor::fmOpenRead);
      // A file goes through the hash's own stream routine in compute mode, instead of the
      // Init/Calc/Done loop used for standard input.
      hash->CodeStreamData(&file, nullptr, -1, vor::paCompute);
    } else {
      hash->Init();
      std::vector<char> buffer(64 * 1024);
      // The final read may stop at end of input with a partial chunk. The `gcount` test hashes
      // that tail, and the failbit set at EOF then ends the loop.
      while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0) hash->Calc(buffer.data(), static_cast<std::size_t>(in.gcount()));
      }
      // Only `bad()` marks a real read error; reaching end of input sets eof and fail but not bad.
      if (in.bad()) {
        err << "vor hash: reading standard input failed\n";
        return kExitFailure;
      }
      hash->Done();
    }
  } catch (const std::exception& e) {
    err << "vor hash: " << ErrorText(e) << "\n";
    return kExitFailure;
  }
  static const char* digits = "0123456789abcdef";
  std::string hex;
  // Two digits per byte, high nibble first: byte 0x3A becomes "3a".
  for (const uint8_t b : hash->DigestKey()) {
    hex.push_back(digits[b >> 4]);
    hex.push_back(digits[b & 15]);
  }
  out << hex << "\n";
  return kExitOk;
}

void AddHashCommand(CLI::App& app, int& result) {
  CLI::App* cmd = app.add_subcommand(
      "hash", "Print the digest of FILE (standard input without FILE) in lower-case hexadecimal. ALGORITHM: " +
                  HashAlgorithmNames() + ", or a class name such as TROHash_MD5 (any letter case)");
  // The options live in a shared_ptr so they outlive this function for the callback run during
  // parsing. `result` is captured by reference, so the caller's int must outlive parsing.
  auto o = std::make_shared<HashOptions>();
  cmd->add_option("algorithm", o->Algorithm, "The hash or checksum")->required();
  cmd->add_option("file", o->File, "The file to hash (default: standard input)");
  cmd->callback([&result, o] { result = RunHash(*o, std::cin, std::cout, std::cerr); });
}

}  // namespace vortool
