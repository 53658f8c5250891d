// Format: the printf-like formatting of the system's message texts.
//
// Supported directives: %s (any string, or a value's decimal text), %d and %u (integers), %x and %X
// (hexadecimal), %f, %g and %e (floats; %.Nf precision), %% (a percent sign), each with an optional
// '-' (left-justify), '0' (zero fill) and width, e.g. "%08X". Arguments are taken in order. A
// directive without an argument, or an unknown directive, is copied to the output unchanged, so a
// malformed format never throws or reads past its arguments.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace vor {

struct FormatArg {
  enum Kind : uint8_t { kInt, kUInt, kFloat, kString, kWString };
  Kind kind;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  std::string_view s;
  std::u16string_view ws;

  template <class T>
  static FormatArg From(const T& v) {
    FormatArg a{kInt};
    if constexpr (std::is_same_v<T, bool>) {
      a.kind = kInt;
      a.i = v ? 1 : 0;
    } else if constexpr (std::is_enum_v<T>) {
      a.kind = kInt;
      a.i = static_cast<int64_t>(v);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      a.kind = kInt;
      a.i = v;
    } else if constexpr (std::is_integral_v<T>) {
      a.kind = kUInt;
      a.u = v;
    } else if constexpr (std::is_floating_point_v<T>) {
      a.kind = kFloat;
      a.f = static_cast<double>(v);
    } else if constexpr (std::is_convertible_v<const T&, std::u16string_view>) {
      a.kind = kWString;
      a.ws = v;
    } else {
      a.kind = kString;
      a.s = std::string_view(v);
    }
    return a;
  }
};

std::string FormatArgs(std::string_view fmt, std::span<const FormatArg> args);

template <class... A>
std::string Format(std::string_view fmt, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return FormatArgs(fmt, {});
  } else {
    const FormatArg list[] = {FormatArg::From(args)...};
    return FormatArgs(fmt, list);
  }
}

}  // namespace vor
