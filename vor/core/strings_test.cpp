/*
 * Tests the UTF-8/UTF-16 conversions, the system code page conversions, case-insensitive
 * comparison, trimming, number parsing and printing, and the Format directives. Ill-formed UTF-8
 * is expected to produce replacement characters, one per maximal subpart, and to be reported as
 * invalid.
 */
#include <gtest/gtest.h>

#include "vor/core/exceptions.h"
#include "vor/core/strings.h"
#include "vor/platform/codepage.h"
#include "vor/text/format.h"

namespace vor {
namespace {

TEST(Utf, RoundTripsValidText) {
  const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, e-acute, euro, emoji
  const std::u16string utf16 = Utf8ToUtf16(utf8);
  EXPECT_EQ(utf16, (std::u16string{u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(utf16), utf8);
}

TEST(Utf, IllFormedInputBecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::u16string out;
  };
  const Case cases[] = {
      {"\xFF", u"\uFFFD"},                                // never valid
      {"a\xC3", u"a\uFFFD"},                              // truncated sequence
      {"\xE2\x82", u"\uFFFD"},                            // one maximal subpart, one replacement
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"x\x80y", u"x\uFFFDy"},
  };
  // Every ill-formed case must also fail IsValidUtf8.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Utf8ToUtf16(c.in), c.out);
    EXPECT_FALSE(IsValidUtf8(c.in));
  }
  // An unpaired surrogate, leading or trailing, is written as the three-byte UTF-8 form of U+FFFD.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', 0xD800}), "a\xEF\xBF\xBD");  // unpaired surrogate
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDC00, u'b'}),
            "\xEF\xBF\xBD"
            "b");
}

TEST(Utf, SystemCodePageConversions) {
  // Plain ASCII holds on every code page.
  EXPECT_EQ(AnsiToWide("abc"), u"abc");
  EXPECT_EQ(WideToAnsi(u"abc"), "abc");
  EXPECT_EQ(AnsiToUtf8("abc"), "abc");
  // The expected results depend on whether the system code page is UTF-8, so each branch tests
  // only what holds on that kind of page.
  if (platform::SystemCodePageIsUtf8()) {
    EXPECT_EQ(AnsiToUtf8("\xC3\xA9"), "\xC3\xA9");
    EXPECT_EQ(AnsiToUtf8("\xE9"), "\xEF\xBF\xBD");  // not UTF-8: replaced, never passed through
  } else {
    // A single-byte code page: every byte maps to one UTF-16 unit and back.
    const std::string e = WideToAnsi(u"\u00e9");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(AnsiToWide(e), u"\u00e9");
    EXPECT_EQ(AnsiToUtf8(e), "\xC3\xA9");
    EXPECT_EQ(Utf8ToAnsi("\xC3\xA9"), e);
  }
}

TEST(Text, CaseTrimAndNumbers) {
  EXPECT_TRUE(SameText("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(SameText("abc", "abcd"));
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  // Trim removes control characters such as \x01 as well as blanks.
  EXPECT_EQ(Trim("\t \x01 a b \r\n"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_EQ(UpperCase("aZ\xC3\xA9"), "AZ\xC3\xA9");  // ASCII only
  EXPECT_EQ(StrToInt(" -12 "), -12);
  EXPECT_EQ(StrToInt64("$FF"), 255);
  EXPECT_THROW(StrToInt("12x"), EConvertError);
  // 3000000000 fits in 64 bits but not in 32, so StrToInt refuses it.
  EXPECT_THROW(StrToInt("3000000000"), EConvertError);
  EXPECT_THROW(StrToInt(""), EConvertError);
  EXPECT_EQ(IntToHex(0xABC, 6), "000ABC");
  EXPECT_EQ(FloatToText(0.1), "0.1");
  EXPECT_EQ(FloatToText(1e20), "1E20");
  EXPECT_EQ(FloatToText(-2.5e-7), "-2.5E-7");
  double d;
  EXPECT_TRUE(TryStrToFloat("1.5e3", d));
  EXPECT_EQ(d, 1500.0);
  EXPECT_FALSE(TryStrToFloat("1.5x", d));
}

TEST(Format, Directives) {
  EXPECT_EQ(Format("Cannot Assign a %s t a %s", "TA", std::string("TB")), "Cannot Assign a TA t a TB");
  EXPECT_EQ(Format("Invalid string length \"%d\"", -5), "Invalid string length \"-5\"");
  EXPECT_EQ(Format("%u|%x|%X|%08X|%-4d|%4d|%%", 7u, 255, 255, 0xBEEF, 1, 2), "7|ff|FF|0000BEEF|1   |   2|%");
  // %x prints the 32-bit two's-complement form of a negative int.
  EXPECT_EQ(Format("%x", -1), "ffffffff");
  EXPECT_EQ(Format("%.2f", 3.14159), "3.14");
  EXPECT_EQ(Format("%s", u"wide"), "wide");
  // A directive with no argument left, a lone trailing "%" and an unknown directive such as %q are
  // all copied to the output as written.
  EXPECT_EQ(Format("%s and %s", "one"), "one and %s");  // a missing argument stays visible
  EXPECT_EQ(Format("trailing %"), "trailing %");
  EXPECT_EQ(Format("%q", 1), "%q");
  EXPECT_EQ(Exception::CreateFmt("%d items", 3).Message(), "3 items");
}

}  // namespace
}  // namespace vor
