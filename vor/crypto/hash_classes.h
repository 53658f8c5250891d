// The hash and checksum classes by name: each class with the short name a command line uses
// ("md5", "ripemd160", "crc16-ccitt", ...).
#pragma once

#include <span>
#include <string_view>

#include "vor/core/object.h"

namespace vor {

struct HashClassEntry {
  const TClass* Class;
  std::string_view ShortName;
};

// Every hash and checksum class that can be created, in a stable order.
std::span<const HashClassEntry> HashClassList();

// The class named by `name`, a class name or a short name, compared case-insensitively; null when
// none is.
const TClass* FindHashClass(std::string_view name);

}  // namespace vor
