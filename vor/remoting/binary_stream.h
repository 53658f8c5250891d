// TROBinaryMemoryStream: the class of binary values (a memory stream whose whole content travels).
#pragma once

#include <string>
#include <string_view>

#include "vor/core/stream.h"

namespace vor {

class TROBinaryMemoryStream : public TMemoryStream {
  VOR_CLASS(TROBinaryMemoryStream, TMemoryStream)
  TROBinaryMemoryStream() = default;
  // The string's bytes become the content, position 0.
  explicit TROBinaryMemoryStream(std::string_view aString) { LoadFromString(aString); }

  // The whole content from position 0, whatever the position.
  std::string ToString() const { return std::string(View()); }

  // Growth step of the storage in bytes; 0 keeps the memory stream's own 8 KiB-step policy.
  int32_t CapacityIncrement = 0;
};

}  // namespace vor
