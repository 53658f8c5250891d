/*
 * Converts text between the system code page, UTF-8 and UTF-16, and parses integers that raise
 * EConvertError. On a UTF-8 system code page, valid input passes through unchanged, and invalid
 * input is rebuilt through UTF-16 so that ill-formed bytes become replacement characters.
 */
#include "vor/core/strings.h"

#include "vor/core/exceptions.h"
#include "vor/platform/codepage.h"

namespace vor {

std::u16string AnsiToWide(std::string_view ansi) {
  return platform::AnsiToWide(ansi);
}

std::string WideToAnsi(std::u16string_view wide) {
  return platform::WideToAnsi(wide);
}

std::string AnsiToUtf8(std::string_view ansi) {
  if (platform::SystemCodePageIsUtf8()) {
    if (IsValidUtf8(ansi)) return std::string(ansi);
    return Utf16ToUtf8(Utf8ToUtf16(ansi));
  }
  // On other code pages the text always goes through UTF-16.
  return Utf16ToUtf8(platform::AnsiToWide(ansi));
}

std::string Utf8ToAnsi(std::string_view utf8) {
  if (platform::SystemCodePageIsUtf8()) {
    if (IsValidUtf8(utf8)) return std::string(utf8);
    return Utf16ToUtf8(Utf8ToUtf16(utf8));
  }
  return platform::WideToAnsi(Utf8ToUtf16(utf8));
}

int64_t StrToInt64(std::string_view s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) throw EConvertError::CreateFmt("'%s' is not a valid integer value", s);
  return v;
}

int32_t StrToInt(std::string_view s) {
  int64_t v;
  // Parsing as 64-bit first lets values such as 3000000000 parse and then fail the 32-bit range
  // check with the same message as malformed input.
  if (!TryStrToInt64(s, v) || v < INT32_MIN || v > INT32_MAX) {
    throw EConvertError::CreateFmt("'%s' is not a valid integer value", s);
  }
  return static_cast<int32_t>(v);
}

}  // namespace vor
