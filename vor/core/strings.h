// Text helpers: conversions between the system code page, UTF-8 and UTF-16, and the small string
// operations the system's rules are written in (ASCII case folding, blank trimming, numbers).
//
// Contract:
// - Conversions never throw and never fail: input that is not valid in its encoding is converted
//   with U+FFFD REPLACEMENT CHARACTER in place of each maximal ill-formed subsequence (UTF-8) or
//   each unpaired surrogate (UTF-16), as the Unicode standard recommends. A valid input round-trips
//   exactly.
// - The system code page is UTF-8 on Linux and the process's ANSI code page on Windows; the
//   conversions that involve it go through vor/platform/codepage.h.
// - Case operations touch ASCII letters only; Trim* remove bytes <= ' ' (blanks and control
//   characters) as the system's Trim does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vor {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// System code page <-> UTF-16 / UTF-8.
std::u16string AnsiToWide(std::string_view ansi);
std::string WideToAnsi(std::u16string_view wide);
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);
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
// Decimal integer with optional sign (and "$"/"0x" hexadecimal), surrounding blanks allowed;
// raises EConvertError "'%s' is not a valid integer value" otherwise, or when out of range.
int64_t StrToInt64(std::string_view s);
int32_t StrToInt(std::string_view s);
// Non-throwing forms.
bool TryStrToInt64(std::string_view s, int64_t& out);
bool TryStrToFloat(std::string_view s, double& out);
// Shortest text that reads back as the same double, at most 15 significant digits when that is
// exact enough, '.' as separator; "INF", "-INF", "NAN" for the special values.
std::string FloatToText(double v);

}  // namespace vor
