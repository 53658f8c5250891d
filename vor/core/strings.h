// Text helpers of the object model: everything in vor/text/strings.h, plus the conversions that
// involve the system code page and the number parsers that raise the library's exceptions.
//
// Contract:
// - The system code page is UTF-8 on Linux and the process's ANSI code page on Windows; the
//   conversions that involve it go through vor/platform/codepage.h and, like those of
//   vor/text/strings.h, never throw: ill-formed input becomes U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vor/text/strings.h"

namespace vor {

// System code page <-> UTF-16 / UTF-8.
std::u16string AnsiToWide(std::string_view ansi);
std::string WideToAnsi(std::u16string_view wide);
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

// Decimal integer with optional sign (and "$"/"0x" hexadecimal), surrounding blanks allowed;
// raises EConvertError "'%s' is not a valid integer value" otherwise, or when out of range.
int64_t StrToInt64(std::string_view s);
int32_t StrToInt(std::string_view s);

}  // namespace vor
