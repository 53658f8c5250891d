// The process's ANSI code page (CP_ACP) through MultiByteToWideChar / WideCharToMultiByte.
// A process whose ANSI code page is UTF-8 converts with the library's own UTF-8 code, which
// replaces ill-formed input the way the rest of the library does.
#include "vor/platform/codepage.h"

#include <windows.h>

#include "vor/text/strings.h"

namespace vor::platform {

namespace {
constexpr char16_t kReplacement = 0xFFFD;

// Strings larger than INT_MAX cannot exist in a 32-bit process; the casts below rely on it.
int Length(std::size_t n) {
  return static_cast<int>(n);
}

bool ConvertStrict(std::string_view bytes, std::u16string& out) {
  const int n = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), Length(bytes.size()), nullptr, 0);
  if (n <= 0) return false;
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(n));
  ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), Length(bytes.size()),
                        reinterpret_cast<wchar_t*>(out.data() + at), n);
  return true;
}
}  // namespace

bool SystemCodePageIsUtf8() {
  return ::GetACP() == CP_UTF8;
}

std::u16string AnsiToWide(std::string_view ansi) {
  std::u16string out;
  if (ansi.empty()) return out;
  if (SystemCodePageIsUtf8()) return Utf8ToUtf16(ansi);
  if (ConvertStrict(ansi, out)) return out;
  // Some sequence is not valid in the code page: convert one character at a time (a lead byte
  // and its trail byte in a double-byte code page) and replace each invalid one.
  const UINT cp = ::GetACP();
  out.clear();
  out.reserve(ansi.size());
  std::size_t i = 0;
  while (i < ansi.size()) {
    std::size_t len = 1;
    if (::IsDBCSLeadByteEx(cp, static_cast<BYTE>(ansi[i])) && i + 1 < ansi.size()) len = 2;
    if (!ConvertStrict(ansi.substr(i, len), out)) out += kReplacement;
    i += len;
  }
  return out;
}

std::string WideToAnsi(std::u16string_view wide) {
  std::string out;
  if (wide.empty()) return out;
  if (SystemCodePageIsUtf8()) return Utf16ToUtf8(wide);
  const auto* src = reinterpret_cast<const wchar_t*>(wide.data());
  const int srcLen = Length(wide.size());
  // No best-fit mapping: a character the code page lacks becomes its default character rather
  // than a look-alike (which could turn, say, a full-width quote into a real one).
  DWORD flags = WC_NO_BEST_FIT_CHARS;
  int n = ::WideCharToMultiByte(CP_ACP, flags, src, srcLen, nullptr, 0, nullptr, nullptr);
  if (n <= 0) {
    flags = 0;
    n = ::WideCharToMultiByte(CP_ACP, flags, src, srcLen, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return out;
  }
  out.resize(static_cast<std::size_t>(n));
  ::WideCharToMultiByte(CP_ACP, flags, src, srcLen, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace vor::platform
