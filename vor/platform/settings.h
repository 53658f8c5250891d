// Settings files (platform layer): reading one value from an INI file, the way the system's
// private-profile reader does.
//
// ParseProfileString is the reader itself, working on text in memory with no I/O, so it can be
// tested and fuzzed directly; ReadProfileString reads a file through the backend (our parser on
// Linux, the system's own reader on Windows).
//
// Contract of the parser (it agrees with the Windows reader on every ordinary file; on odd ones,
// such as a section given twice, the two may differ):
// - Lines end at CR, LF or CR LF. Blanks (space, tab) at both ends of a line are ignored; a UTF-8
//   byte-order mark at the start of the text is skipped; text starting with a UTF-16 byte-order
//   mark (little- or big-endian) is read as UTF-16 and answers in UTF-8.
// - A line starting with '[' opens a section; its name is everything between the '[' and the last
//   ']' on the line (a line without ']' holds nothing). A line starting with ';' is a comment. Any other line with '='
//   is "name = value"; blanks around the name and around the value are removed, and one pair of matching quotes (' or
//   ") around the whole value is dropped. Lines before the first section and lines without '=' hold no keys.
// - Section and key names are compared without regard to ASCII letter case. The first matching key
//   of the first section with a matching name that holds it answers.
// - The answer, or `defaultValue` when no key matches, is cut to `bufferSize` - 1 bytes (the
//   reader's buffer keeps one byte for its terminator); a zero buffer gives "".
// - Never throws on malformed text and never reads outside it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vor::platform {

std::string ParseProfileString(std::string_view text, std::string_view section, std::string_view key,
                               std::string_view defaultValue, std::size_t bufferSize);

// Reads the value from the settings file `fileName`; a file that is missing or cannot be read
// answers `defaultValue` (cut like any value). On Linux only the first kMaxSettingsFileSize bytes of
// a file are read, so a huge file cannot exhaust memory.
std::string ReadProfileString(const std::string& fileName, std::string_view section, std::string_view key,
                              std::string_view defaultValue, std::size_t bufferSize);

inline constexpr std::size_t kMaxSettingsFileSize = 1u << 20;

}  // namespace vor::platform
