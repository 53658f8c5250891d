/*
 * Checks the in-memory INI parser against a table of files read with one fixed section, key,
 * default and buffer, then the cutting of answers to the buffer, then reading real files from a
 * temporary directory, including the fallback to the default.
 */
#include "vor/platform/settings.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace vor::platform {
namespace {

// One table row; the label is printed with any failure so the failing row can be found.
struct ProfileCase {
  const char* label;
  std::string text;
  std::string expected;  // with section "Debug", key "IsDebug", default "N", a 2048-byte buffer
};

// The text as Windows tools save a "Unicode" file: a byte-order mark, then UTF-16 code units.
std::string Utf16(std::u16string_view text, bool bigEndian) {
  // Little-endian gets FF FE then each unit low byte first, big-endian FE FF then high byte first:
  // u'[' gives 5B 00 or 00 5B.
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : text) {
    const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  }
  return out;
}

TEST(ParseProfileString, FindsTheValueTheWayTheSystemReaderDoes) {
  // The NUL row passes an explicit length of 20, since a plain string literal would stop at the
  // NUL; the stray-byte row checks that an odd trailing byte is ignored.
  const ProfileCase cases[] = {
      {"plain", "[Debug]\nIsDebug=Y\n", "Y"},
      {"names in any letter case", "[dEBUG]\nISDEBUG=y\n", "y"},
      {"blanks around name and value", "[Debug]\n  IsDebug  =   Y  \n", "Y"},
      {"tabs and CR LF", "\t[Debug]\t\r\n\tIsDebug\t=\tY\t\r\n", "Y"},
      {"CR alone ends a line", "[Debug]\rIsDebug=Y\r", "Y"},
      {"no final line break", "[Debug]\nIsDebug=Y", "Y"},
      {"byte-order mark", "\xEF\xBB\xBF[Debug]\nIsDebug=Y\n", "Y"},
      {"missing key", "[Debug]\nOther=Y\n", "N"},
      {"empty file", "", "N"},
      {"key in another section", "[Other]\nIsDebug=Y\n", "N"},
      {"key before any section", "IsDebug=Y\n[Debug]\n", "N"},
      {"section after another", "[Other]\nIsDebug=1\n[Debug]\nIsDebug=2\n[Third]\nIsDebug=3\n", "2"},
      {"prefixes do not match", "[Debugging]\nIsDebug=1\n[Debug]\nIsDebugX=2\n", "N"},
      {"comment line", "[Debug]\n;IsDebug=Y\n", "N"},
      {"indented comment between", "[Debug]\n  ; note\nIsDebug=Y\n", "Y"},
      {"line without '='", "[Debug]\nIsDebug\n", "N"},
      {"empty value is a value", "[Debug]\nIsDebug=\n", ""},
      {"first of two keys", "[Debug]\nIsDebug=a\nIsDebug=b\n", "a"},
      {"'=' inside the value", "[Debug]\nIsDebug=a=b\n", "a=b"},
      {"double quotes dropped", "[Debug]\nIsDebug=\" Y \"\n", " Y "},
      {"single quotes dropped", "[Debug]\nIsDebug='y'\n", "y"},
      {"unmatched quotes kept", "[Debug]\nIsDebug=\"Y'\n", "\"Y'"},
      {"lone quote kept", "[Debug]\nIsDebug=\"\n", "\""},
      {"text after the section bracket", "[Debug] ; switches\nIsDebug=Y\n", "Y"},
      {"unclosed bracket opens nothing", "[Other]\n[Debug\nIsDebug=Y\n", "N"},
      {"UTF-16 little-endian", Utf16(u"[Debug]\r\nIsDebug = Y\r\n", false), "Y"},
      {"UTF-16 big-endian", Utf16(u"; switches\r\n[debug]\r\nisdebug=y", true), "y"},
      {"UTF-16 value answers in UTF-8", Utf16(u"[Debug]\r\nIsDebug=\u00e9\r\n", false), "\xC3\xA9"},
      {"UTF-16 with a stray last byte", Utf16(u"[Debug]\r\nIsDebug=Y", false) + "\x0A", "Y"},
      {"NUL bytes are ordinary", std::string("[Debug]\nIsDebug=a\0b\n", 20), std::string("a\0b", 3)},
  };
  for (const ProfileCase& c : cases) {
    // A 2048-byte buffer holds every expected answer whole, so no row is cut.
    EXPECT_EQ(ParseProfileString(c.text, "Debug", "IsDebug", "N", 2048), c.expected) << c.label;
  }
}

TEST(ParseProfileString, CutsValueAndDefaultToTheBufferLessOne) {
  const std::string text = "[S]\nK=abcdef\n";
  // A buffer of 7 holds all six bytes plus the terminator's place.
  EXPECT_EQ(ParseProfileString(text, "S", "K", "", 7), "abcdef");
  // A buffer of 4 keeps 3 bytes.
  EXPECT_EQ(ParseProfileString(text, "S", "K", "", 4), "abc");
  EXPECT_EQ(ParseProfileString(text, "S", "K", "", 1), "");
  // A zero buffer answers "" instead of wrapping the size.
  EXPECT_EQ(ParseProfileString(text, "S", "K", "", 0), "");
  // The default is cut the same way: "defaults" with 4 gives "def".
  EXPECT_EQ(ParseProfileString(text, "S", "Missing", "defaults", 4), "def");
  const std::string big = "[S]\nK=" + std::string(5000, 'x') + "\n";
  // 5000 bytes cut to 2047 by a 2048-byte buffer.
  EXPECT_EQ(ParseProfileString(big, "S", "K", "", 2048), std::string(2047, 'x'));
}

TEST(ReadProfileString, ReadsTheFileAndFallsBackToTheDefault) {
  // The temporary directory and its files are removed when dir goes out of scope.
  vortest::TempDir dir;
  dir.Write("a.ini", "[Debug]\r\nIsDebug = y \r\n");
  // Lower-case section and key still match the file's mixed-case names, and the CR LF ending and
  // blanks around "y" are dropped.
  EXPECT_EQ(ReadProfileString(dir.File("a.ini"), "debug", "isdebug", "N", 2048), "y");
  // A missing file answers the default.
  EXPECT_EQ(ReadProfileString(dir.File("missing.ini"), "Debug", "IsDebug", "N", 2048), "N");
  // A directory in place of the file reads as no file.
  EXPECT_EQ(ReadProfileString(dir.Path(), "Debug", "IsDebug", "N", 2048), "N");
}

}  // namespace
}  // namespace vor::platform
