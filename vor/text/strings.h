// Text helpers beneath every other layer: conversions between UTF-8 and UTF-16, and the small
// string operations the system's rules are written in (ASCII case folding, blank trimming,
// numbers). Nothing here depends on the system: the conversions that involve the system code page
// and the parsers that raise the library's exceptions are in vor/core/strings.h.
//
// Contract:
// - Conversions never throw and never fail: input that is not valid in its encoding is converted
//   with U+FFFD REPLACEMENT CHARACTER in place of each maximal ill-formed subsequence (UTF-8) or
//   each unpaired surrogate (UTF-16), as the Unicode standard recommends. A valid input round-trips
//   exactly.
// - Case operations touch ASCII letters only; Trim* remove bytes <= ' ' (blanks and control
//   characters) as the system's Trim does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vor {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// True when `text` is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

char AsciiUpper(char c);
char AsciiLower(char c);
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
// ASCII case-insensitive comparison; CompareText answers <0, 0 or >0.
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);

std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string_view TrimView(std::string_view s);

std::string IntToStr(int64_t v);
std::string IntToHex(uint64_t v, int digits);
// Decimal integer with optional sign (and "$"/"0x" hexadecimal), surrounding blanks allowed; false
// when the text is none or out of range (vor/core/strings.h has the raising form, StrToInt64).
bool TryStrToInt64(std::string_view s, int64_t& out);
bool TryStrToFloat(std::string_view s, double& out);
// Shortest text that reads back as the same double, at most 15 significant digits when that is
// exact enough, '.' as separator; "INF", "-INF", "NAN" for the special values.
std::string FloatToText(double v);
// The exponent of std::to_chars' output written as FloatToText writes it: "1.5e+20" becomes
// "1.5E20", "1e-07" becomes "1E-7"; a text without an exponent is answered as it is.
std::string WithTextExponent(std::string text);

}  // namespace vor
