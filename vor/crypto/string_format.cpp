/*
 * Converts byte strings to and from text in several formats, and keeps a process-wide registry
 * that finds a format by number. Each format is a stateless class reached through a shared
 * Instance(). The registry stores pointers to those instances under the decimal text of
 * FormatNumber(). EncodeToFormat and DecodeFromFormat look a format up, ask IsValidText in the
 * needed direction, and only then call ToText or FromText. UU and XX share one line decoder that
 * both validates and decodes.
 */
#include "vor/crypto/string_format.h"

#include <cstring>
#include <string>
#include <vector>

#include "vor/core/base64.h"
#include "vor/core/registry.h"

namespace vor {
namespace {

// Formats are registered under their number's decimal text.
struct TStringFormatTag;
TNameRegistry<const TROStringFormat*>& Formats() {
  return ProcessRegistry<TStringFormatTag, const TROStringFormat*>();
}

// Declared noreturn so FromText can return its buffer right after the call; the message carries
// FormatName(), e.g. "Input is not a valid UU Coding Format.".
[[noreturn]] void RaiseInvalid(const TROStringFormat& format) {
  throw EROStringFormat::CreateFmt("Input is not a valid %s Format.", format.FormatName());
}

// The index of a character in this string is its digit value: 0..15 for the hex digits, 16 for X,
// 17 for $. One find() on the upper-cased character therefore both classifies and converts it.
constexpr std::string_view kHexLookup = "0123456789ABCDEFX$";
// These are the characters IsValidText lets through. Those not found in kHexLookup after
// upper-casing, such as h, blanks and brackets, are skipped by FromText, so any valid text decodes
// without error.
constexpr std::string_view kHexAccepted = "0123456789ABCDEFX$abcdefhHx \t\n\r()[]{},;:-_/\\*+\"'";

}  // namespace

// ---- copy ----

TROStringFormat::~TROStringFormat() = default;

// A function-local static, built on first call; the reference stays valid for the rest of the
// process, and the registry keeps pointers to such instances.
const TROStringFormat& TROStringFormat::Instance() {
  static const TROStringFormat instance;
  return instance;
}

std::string TROStringFormat::ToText(std::string_view bytes) const {
  return std::string(bytes);
}
std::string TROStringFormat::FromText(std::string_view text) const {
  return std::string(text);
}
bool TROStringFormat::IsValidText(std::string_view, bool) const {
  return true;
}

// ---- hexadecimal ----

const TROStringFormat_HEX& TROStringFormat_HEX::Instance() {
  static const TROStringFormat_HEX instance;
  return instance;
}

const TROStringFormat_HEXL& TROStringFormat_HEXL::Instance() {
  static const TROStringFormat_HEXL instance;
  return instance;
}

std::string TROStringFormat_HEX::ToText(std::string_view bytes) const {
  // Digits() is virtual so the lowercase subclass reuses this loop; byte 0xA0 gives "A0" here and
  // "a0" there.
  const char* digits = Digits();
  std::string text(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    text[2 * i] = digits[b >> 4];
    text[2 * i + 1] = digits[b & 15];
  }
  return text;
}

std::string TROStringFormat_HEX::FromText(std::string_view text) const {
  std::string bytes;
  bytes.reserve(text.size() / 2);
  // Only the first "$" discards output; later ones are skipped like separators.
  bool restarted = false;
  bool high = true;
  uint8_t current = 0;
  for (const char ch : text) {
    const char up = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    const std::size_t v = kHexLookup.find(up);
    if (v == std::string_view::npos) continue;
    if (v == 17) {  // '$': the first one starts over
      if (!restarted) {
        restarted = true;
        bytes.clear();
        // Resetting high also drops a half-gathered digit, so "4$A7" yields the single byte 0xA7.
        high = true;
      }
      continue;
    }
    if (high) {
      // For X, v << 4 is 0x100, which the uint8_t cast truncates to 0.
      current = static_cast<uint8_t>(v << 4);  // an X (16) here contributes nothing
    } else {
      // A low X ORs in 16, so "1X" gives 0x10 | 0x10 = 0x10.
      bytes.push_back(static_cast<char>(current | static_cast<uint8_t>(v)));
    }
    high = !high;
  }
  // A high digit still waiting at the end is never pushed, so an odd final digit is lost.
  return bytes;
}

bool TROStringFormat_HEX::IsValidText(std::string_view text, bool toText) const {
  // Every byte string can be written as hex, so only the text direction is checked.
  if (toText) return true;
  for (const char c : text) {
    if (kHexAccepted.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// ---- Base64 ----

const TROStringFormat_MIME64& TROStringFormat_MIME64::Instance() {
  static const TROStringFormat_MIME64 instance;
  return instance;
}

std::string TROStringFormat_MIME64::ToText(std::string_view bytes) const {
  return Base64Encode(bytes);
}

std::string TROStringFormat_MIME64::FromText(std::string_view text) const {
  std::string bytes;
  // Decoding and validation pass the same rule, so they agree on which texts are accepted.
  if (!Base64Decode(text, &bytes, TBase64Rule::PaddingCompletesGroup)) RaiseInvalid(*this);
  return bytes;
}

bool TROStringFormat_MIME64::IsValidText(std::string_view text, bool toText) const {
  // A null output makes Base64Decode only check the text.
  return toText || Base64Decode(text, nullptr, TBase64Rule::PaddingCompletesGroup);
}

// ---- UU and XX ----

const TROStringFormat_UU& TROStringFormat_UU::Instance() {
  static const TROStringFormat_UU instance;
  return instance;
}

const TROStringFormat_XX& TROStringFormat_XX::Instance() {
  static const TROStringFormat_XX instance;
  return instance;
}

std::string_view TROStringFormat_UU::Alphabet() const {
  // The index is the value, with backquote standing for 0 in place of space; index 45 is "M", the
  // length character of a full line.
  return "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
}

int TROStringFormat_UU::ValueOf(char c) const {
  // Both backquote and space decode to 0.
  if (c == '`') return 0;
  // Space through underscore give 0..63 in ASCII order; anything else, lowercase letters included,
  // yields -1.
  if (c >= ' ' && c <= '_') return c - ' ';
  return -1;
}

std::string_view TROStringFormat_XX::Alphabet() const {
  return "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
}

int TROStringFormat_XX::ValueOf(char c) const {
  const std::size_t v = Alphabet().find(c);
  return v == std::string_view::npos ? -1 : static_cast<int>(v);
}

std::string TROStringFormat_UU::ToText(std::string_view bytes) const {
  // 45 bytes make 15 groups: 60 characters per full line plus its length character.
  constexpr std::size_t kLineBytes = 45;
  const std::string_view alphabet = Alphabet();
  std::string text;
  for (std::size_t start = 0; start < bytes.size(); start += kLineBytes) {
    // Only the last line can be short: 46 bytes give a 45-byte line led by "M", then a 1-byte line
    // led by "!".
    const std::size_t n = std::min(kLineBytes, bytes.size() - start);
    if (start > 0) text += "\r\n";
    text.push_back(alphabet[n]);
    // A short last group is padded with zero bytes; their characters are written, and the length
    // character tells the decoder to drop them.
    for (std::size_t i = 0; i < n; i += 3) {
      uint32_t v = 0;
      for (std::size_t k = 0; k < 3; ++k) {
        v <<= 8;
        if (i + k < n) v |= static_cast<uint8_t>(bytes[start + i + k]);
      }
      // Example: "Cat" is 0x436174, whose 6-bit values 16, 54, 5, 52 read "0V%T" after the length
      // character "#" for 3.
      text.push_back(alphabet[v >> 18]);
      text.push_back(alphabet[(v >> 12) & 63]);
      text.push_back(alphabet[(v >> 6) & 63]);
      text.push_back(alphabet[v & 63]);
    }
  }
  return text;
}

bool TROStringFormat_UU::Decode(std::string_view text, std::string* out) const {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Lines end at LF, and a trailing CR is stripped below, so LF and CR LF texts both decode;
    // empty lines are skipped.
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const int n = ValueOf(line[0]);
    if (n < 0) return false;
    // Four characters carry three bytes, rounded up: n = 4 needs 2 groups, 9 characters with the
    // length character.
    const std::size_t groups = (static_cast<std::size_t>(n) + 2) / 3;
    // A line too short fails. Characters beyond the groups are allowed, but the loop below still
    // checks them.
    if (line.size() < 1 + groups * 4) return false;
    for (std::size_t i = 1; i < line.size(); ++i) {
      if (ValueOf(line[i]) < 0) return false;
    }
    std::size_t produced = 0;
    for (std::size_t g = 0; g < groups; ++g) {
      uint32_t v = 0;
      for (std::size_t k = 0; k < 4; ++k) v = (v << 6) | static_cast<uint32_t>(ValueOf(line[1 + g * 4 + k]));
      // Bytes come high first from the 24-bit group and stop at n, dropping the padding bytes of
      // the last group.
      for (int k = 2; k >= 0 && produced < static_cast<std::size_t>(n); --k, ++produced) {
        // A null out only validates; IsValidText relies on this, so DecodeFromFormat scans UU text
        // twice.
        if (out) out->push_back(static_cast<char>(v >> (8 * k)));
      }
    }
  }
  return true;
}

std::string TROStringFormat_UU::FromText(std::string_view text) const {
  std::string bytes;
  if (!Decode(text, &bytes)) RaiseInvalid(*this);
  return bytes;
}

bool TROStringFormat_UU::IsValidText(std::string_view text, bool toText) const {
  return toText || Decode(text, nullptr);
}

// ---- registry ----

void RegisterStringFormat(const TROStringFormat& format) {
  Formats().Put(std::to_string(format.FormatNumber()), &format);
}

void UnregisterStringFormats() {
  Formats().Clear();
}

const TROStringFormat* FindStringFormat(int number) {
  // The default number -1 becomes the Base64 number before the lookup.
  if (number == kDefaultStringFormat) number = 4196;
  return Formats().Find(std::to_string(number)).value_or(nullptr);
}

const TROStringFormat& StringFormat(int number) {
  const TROStringFormat* f = FindStringFormat(number);
  if (!f) throw EROStringFormat::CreateFmt("String Format \"%d\" does not exist.", number);
  return *f;
}

std::string EncodeToFormat(const void* data, std::size_t count, int number) {
  const TROStringFormat& f = StringFormat(number);
  const std::string_view bytes(static_cast<const char*>(data), count);
  // In every format in this file the toText direction answers true, so this throw is reached only
  // by a format that refuses some bytes.
  if (!f.IsValidText(bytes, true)) {
    throw EROStringFormat::CreateFmt("Input cannot be converted to %s Format.", f.FormatName());
  }
  return f.ToText(bytes);
}

std::string DecodeFromFormat(const char* text, std::size_t count, int number) {
  const TROStringFormat& f = StringFormat(number);
  const std::string_view t(text, count);
  // Validating first lets hexadecimal, whose FromText skips unknown characters, still reject them
  // with the common message.
  if (!f.IsValidText(t, false)) RaiseInvalid(f);
  return f.FromText(t);
}

}  // namespace vor
