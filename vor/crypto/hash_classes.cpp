/*
 * Builds one table of every creatable hash and checksum class, each paired with its short name,
 * and looks classes up in it by either name. HashClassList keeps the table in a function-local
 * static array. Every call therefore returns a span over the same storage, in the same order.
 * FindHashClass walks that span from the start and returns the first entry whose short name or
 * class name matches `name`, compared case-insensitively.
 */
#include "vor/crypto/hash_classes.h"

#include <array>

#include "vor/core/strings.h"
#include "vor/crypto/checksum.h"
#include "vor/crypto/haval.h"
#include "vor/crypto/md.h"
#include "vor/crypto/ripemd.h"
#include "vor/crypto/sha.h"
#include "vor/crypto/snefru.h"
#include "vor/crypto/tiger.h"

namespace vor {

std::span<const HashClassEntry> HashClassList() {
  // The static array is built once, on the first call, and is thread-safe. The order of its
  // entries is the order that callers iterate and that FindHashClass searches.
  static const std::array kList = {
      HashClassEntry{&TROHash_MD4::StaticClass(), "md4"},
      HashClassEntry{&TROHash_MD5::StaticClass(), "md5"},
      HashClassEntry{&TROHash_SHA::StaticClass(), "sha"},
      HashClassEntry{&TROHash_SHA1::StaticClass(), "sha1"},
      HashClassEntry{&TROHash_RipeMD128::StaticClass(), "ripemd128"},
      HashClassEntry{&TROHash_RipeMD160::StaticClass(), "ripemd160"},
      HashClassEntry{&TROHash_RipeMD256::StaticClass(), "ripemd256"},
      HashClassEntry{&TROHash_RipeMD320::StaticClass(), "ripemd320"},
      HashClassEntry{&TROHash_Tiger::StaticClass(), "tiger"},
      HashClassEntry{&TROHash_Haval256::StaticClass(), "haval256"},
      HashClassEntry{&TROHash_Haval224::StaticClass(), "haval224"},
      HashClassEntry{&TROHash_Haval192::StaticClass(), "haval192"},
      HashClassEntry{&TROHash_Haval160::StaticClass(), "haval160"},
      HashClassEntry{&TROHash_Haval128::StaticClass(), "haval128"},
      HashClassEntry{&TROHash_Snefru::StaticClass(), "snefru"},
      HashClassEntry{&TROHash_CRC32::StaticClass(), "crc32"},
      HashClassEntry{&TROHash_CRC16_CCITT::StaticClass(), "crc16-ccitt"},
      HashClassEntry{&TROhash_CRC16_Standard::StaticClass(), "crc16-standard"},
      HashClassEntry{&TROHash_XOR16::StaticClass(), "xor16"},
      HashClassEntry{&TROHash_XOR32::StaticClass(), "xor32"},
  };
  return kList;
}

const TClass* FindHashClass(std::string_view name) {
  for (const HashClassEntry& e : HashClassList()) {
    // Both names of an entry are tried before moving to the next entry. The first match in list
    // order wins, so a name shared by two entries always resolves to the earlier one.
    if (SameText(name, e.ShortName) || SameText(name, e.Class->ClassName())) return e.Class;
  }
  // No entry matched either name. Callers get null rather than an exception and must check for it.
  return nullptr;
}

}  // namespace vor
