// Helpers shared by the remoting tests (included by *_test.cpp only).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "vor/core/exceptions.h"
#include "vor/core/stream.h"

namespace vortest {

// Bytes from a list of byte values.
inline std::string B(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

// Little-endian Int32.
inline std::string I32(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  return B({static_cast<int>(u & 0xFF), static_cast<int>((u >> 8) & 0xFF), static_cast<int>((u >> 16) & 0xFF),
            static_cast<int>(u >> 24)});
}

// A length-prefixed byte string as the binary encoding writes it.
inline std::string Str(std::string_view s) {
  return I32(static_cast<int32_t>(s.size())) + std::string(s);
}

inline std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Runs fn and expects an exception of class E (exactly, or a descendant when exact is false)
// whose text is `text`.
template <class E>
void ExpectRaise(const std::function<void()>& fn, std::string_view text, bool exact = true) {
  try {
    fn();
    ADD_FAILURE() << "no exception, expected " << E::StaticClass().ClassName() << ": " << text;
  } catch (const vor::Exception& e) {
    if (exact) {
      EXPECT_EQ(e.ClassName(), E::StaticClass().ClassName()) << e.Message();
    } else {
      EXPECT_TRUE(e.template Is<E>()) << e.ClassName() << ": " << e.Message();
    }
    EXPECT_EQ(e.Message(), text);
  }
}

inline std::string StreamBytes(vor::TCustomMemoryStream& s) {
  return std::string(s.View());
}

}  // namespace vortest
