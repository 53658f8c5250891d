// System code page conversions: what holds on every target (the Windows code-page specifics are in
// win32/codepage_win32_test.cpp).
#include "vor/platform/codepage.h"

#include <gtest/gtest.h>

namespace vor::platform {
namespace {

TEST(CodePage, AsciiRoundTripsWithEmbeddedNul) {
  const std::string ansi("plain \x01 text\0tail", 18);
  const std::u16string wide = AnsiToWide(ansi);
  EXPECT_EQ(wide, std::u16string(u"plain \x01 text\0tail", 18));
  EXPECT_EQ(WideToAnsi(wide), ansi);
  EXPECT_EQ(AnsiToWide(""), u"");
  EXPECT_EQ(WideToAnsi(u""), "");
}

TEST(CodePage, TextOutsideTheCodePageConvertsWithoutFailing) {
  // U+4E2D, a lone high surrogate, U+1F600: not every code page has them, none may fail.
  const std::u16string wide =
      u"a\u4E2Db\xD800"
      u"c\U0001F600";
  const std::string ansi = WideToAnsi(wide);
  ASSERT_FALSE(ansi.empty());
  EXPECT_EQ(ansi.front(), 'a');
  EXPECT_NE(ansi.find('b'), std::string::npos);
  const std::u16string back = AnsiToWide(ansi);
  EXPECT_EQ(back.front(), u'a');
  EXPECT_EQ(back.back(), SystemCodePageIsUtf8() ? u'\xDE00' : u'?');
}

TEST(CodePage, InvalidBytesNeverFail) {
  // Bytes that are no valid text in UTF-8 (and lead bytes without trail bytes in double-byte code
  // pages) come out as some character each, never as an error or an empty string.
  const std::string bytes("x\xFF\xC3y\x81", 5);
  const std::u16string wide = AnsiToWide(bytes);
  ASSERT_GE(wide.size(), 3u);
  EXPECT_EQ(wide.front(), u'x');
  if (SystemCodePageIsUtf8()) {
    EXPECT_EQ(wide, u"x\xFFFD\xFFFDy\xFFFD");
  }
}

}  // namespace
}  // namespace vor::platform
