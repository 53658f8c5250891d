/*
 * Converts between UTF-8 and UTF-16 and supplies ASCII-only case, trimming and number helpers.
 * DecodeUtf8 reads one code point by the Unicode well-formedness ranges and serves both
 * Utf8ToUtf16 and IsValidUtf8, while AppendUtf8 writes one code point for Utf16ToUtf8. The
 * case-insensitive checks all go through CompareText, and FloatToText hands its exponent to
 * WithTextExponent.
 */
#include "vor/text/strings.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vor {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Expects cp <= 0x10FFFF, which Utf16ToUtf8's pairing guarantees; U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one code point at `i`; on an ill-formed sequence returns U+FFFD and advances past the
// maximal subpart (at least one byte). `valid` tells which happened.
uint32_t DecodeUtf8(std::string_view s, std::size_t& i, bool& valid) {
  const auto b = [&](std::size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  valid = true;
  if (c < 0x80) {
    ++i;
    return c;
  }
  int len;
  uint32_t cp;
  // lo and hi bound the first continuation byte only: E0 needs A0..BF (no overlong forms), ED
  // needs 80..9F (no surrogates), F0 needs 90..BF and F4 80..8F (nothing above U+10FFFF).
  uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    ++i;
    valid = false;
    return kReplacement;
  }
  std::size_t k = i + 1;
  for (int n = 1; n < len; ++n, ++k) {
    if (k >= s.size() || b(k) < lo || b(k) > hi) {
      // i stops at the offending byte without consuming it, so "E2 82 41" yields one U+FFFD and
      // then 'A'; a sequence cut off by the end ends the same way.
      i = k;
      valid = false;
      return kReplacement;
    }
    cp = (cp << 6) | (b(k) & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  i = k;
  return cp;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  bool valid;
  while (i < utf8.size()) {
    const uint32_t cp = DecodeUtf8(utf8, i, valid);
    if (cp >= 0x10000) {
      // Code points above U+FFFF become a surrogate pair: U+1F600 gives D83D DE00.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    uint32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  bool valid = true;
  while (i < text.size() && valid) DecodeUtf8(text, i, valid);
  return valid;
}

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiLower(c);
  return r;
}

int CompareText(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Bytes compare unsigned after upper-casing, so non-ASCII bytes sort after all ASCII ones, and
    // the length rule below puts "ab" before "abc".
    const auto x = static_cast<unsigned char>(AsciiUpper(a[i]));
    const auto y = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

bool StartsText(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && SameText(prefix, s.substr(0, prefix.size()));
}

std::string_view TrimView(std::string_view s) {
  // The unsigned cast keeps bytes >= 0x80 from reading as negative and being trimmed; an all-blank
  // text gives an empty view.
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string Trim(std::string_view s) {
  return std::string(TrimView(s));
}

std::string TrimLeft(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(0, e));
}

std::string IntToStr(int64_t v) {
  return std::to_string(v);
}

std::string IntToHex(uint64_t v, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string r;
  // The do-while writes "0" for zero; digits is only a minimum width, so IntToHex(0x1F, 4) is
  // "001F" and a longer value is never cut.
  do {
    r.insert(r.begin(), kDigits[v & 15]);
    v >>= 4;
  } while (v != 0);
  while (static_cast<int>(r.size()) < digits) r.insert(r.begin(), '0');
  return r;
}

bool TryStrToInt64(std::string_view s, int64_t& out) {
  s = TrimView(s);
  if (s.empty()) return false;
  bool neg = false;
  if (s[0] == '-' || s[0] == '+') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  uint64_t mag = 0;
  // The magnitude is read unsigned, so a second sign as in "--5", or a value past 64 bits, fails
  // here.
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), mag, base);
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  // A positive hexadecimal text may use all 64 bits: "$FFFFFFFFFFFFFFFF" reads as -1.
  if (base == 16 && !neg) {
    out = static_cast<int64_t>(mag);  // hexadecimal may spell the two's complement
    return true;
  }
  if (neg) {
    // A negative magnitude may reach 2^63, whose unsigned negation casts to INT64_MIN; without
    // '-', "9223372036854775808" fails below.
    if (mag > uint64_t{1} << 63) return false;
    out = static_cast<int64_t>(0 - mag);
  } else {
    if (mag > static_cast<uint64_t>(INT64_MAX)) return false;
    out = static_cast<int64_t>(mag);
  }
  return true;
}

bool TryStrToFloat(std::string_view s, double& out) {
  s = TrimView(s);
  // std::from_chars accepts no '+', so it is removed here; a '-' is left for from_chars to read.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  std::string tmp(s);
  // Every comma is read as the decimal point: "1,5" gives 1.5.
  for (char& c : tmp) {
    if (c == ',') c = '.';
  }
  double v = 0;
  const auto [p, ec] = std::from_chars(tmp.data(), tmp.data() + tmp.size(), v);
  if (ec != std::errc() || p != tmp.data() + tmp.size()) return false;
  out = v;
  return true;
}

std::string FloatToText(double v) {
  // Handled first because std::to_chars would write these in lower case.
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  char buf[64];
  char* end = buf;
  // Tries 15, 16, then 17 significant digits and keeps the first that reads back equal; 0.1 stops
  // at 15 as "0.1", and 17 always reads back exactly.
  for (int prec = 15; prec <= 17; ++prec) {
    end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, prec).ptr;
    double back = 0;
    std::from_chars(buf, end, back);
    if (back == v) break;
  }
  return WithTextExponent(std::string(buf, end));
}

std::string WithTextExponent(std::string r) {
  const std::size_t e = r.find('e');
  if (e == std::string::npos) return r;
  std::string exp = r.substr(e + 1);
  std::string sign;
  // A '+' exponent sign is dropped and leading zeros go while one digit remains, so "1e+00"
  // becomes "1E0".
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
    if (exp[0] == '-') sign = "-";
    exp.erase(0, 1);
  }
  while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
  return r.substr(0, e) + "E" + sign + exp;
}

}  // namespace vor
