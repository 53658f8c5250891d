// The settings-file parser shared by every backend (see settings.h for the rules it follows).
#include "vor/platform/settings.h"

#include "vor/text/strings.h"

namespace vor::platform {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// ASCII only: bytes outside A-Z, including every byte of a UTF-8 sequence, pass unchanged.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Lengths are compared first, so "Debugging" never matches "Debug".
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// With bufferSize 4, "abcdef" gives "abc"; zero is handled first because bufferSize - 1 would wrap
// to the largest size and keep the whole value.
std::string Cut(std::string_view value, std::size_t bufferSize) {
  if (bufferSize == 0) return {};
  return std::string(value.substr(0, bufferSize - 1));
}

// Files saved as "Unicode" by Windows tools are UTF-16 with a byte-order mark; the system reader
// accepts them, so we read them as the same text in UTF-8.
std::string FromUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // The i + 1 bound drops a trailing odd byte instead of reading past the end.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    // Little-endian bytes 5B 00 give the unit 0x005B, '['.
    units.push_back(static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
  }
  return Utf16ToUtf8(units);
}

}  // namespace

std::string ParseProfileString(std::string_view text, std::string_view section, std::string_view key,
                               std::string_view defaultValue, std::size_t bufferSize) {
  std::string decoded;
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    // FE first means the FE FF mark, big-endian; text then views decoded, which lives outside the
    // branch so the view stays valid through the loop.
    decoded = FromUtf16(text.substr(2), text[0] == '\xFE');
    text = decoded;
  } else if (text.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
  }
  bool inSection = false;
  while (!text.empty()) {
    // A CR LF pair ends one line at CR and leaves an empty line at LF, which the blank-line check
    // skips.
    const std::size_t end = text.find_first_of("\r\n");
    std::string_view line = TrimBlanks(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.rfind(']');
      // The name runs to the last ']', so "[Debug] ; switches" names Debug; it is not trimmed, and
      // a line with no ']' leaves the current section in force.
      if (close != std::string_view::npos) inSection = SameName(line.substr(1, close - 1), section);
      continue;
    }
    if (!inSection) continue;
    const std::size_t eq = line.find('=');
    // The split is at the first '=', so "IsDebug=a=b" answers "a=b".
    if (eq == std::string_view::npos || !SameName(TrimBlanks(line.substr(0, eq)), key)) continue;
    std::string_view value = TrimBlanks(line.substr(eq + 1));
    // Quotes go only when both ends hold the same quote and there are at least two characters;
    // blanks inside them stay.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    // The first match returns at once, so later duplicates and later sections are never read.
    return Cut(value, bufferSize);
  }
  return Cut(defaultValue, bufferSize);
}

}  // namespace vor::platform
