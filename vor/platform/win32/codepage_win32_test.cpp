// The ANSI code page conversions on Windows. Wine runs the tests with code page 1252 (western
// European); the checks that depend on it are skipped under any other code page.
#include <windows.h>

#include <gtest/gtest.h>

#include "vor/platform/codepage.h"
#include "vor/text/strings.h"

namespace vor::platform {
namespace {

class CodePage1252 : public testing::Test {
 protected:
  void SetUp() override {
    if (::GetACP() != 1252) GTEST_SKIP() << "ANSI code page is " << ::GetACP() << ", not 1252";
  }
};

TEST_F(CodePage1252, ConvertsTheWindowsLatin1Characters) {
  struct Case {
    const char* ansi;
    const char16_t* wide;
  } const cases[] = {
      {"caf\xE9", u"caf\u00E9"},
      {"\x80 5", u"\u20AC 5"},  // euro sign in the 0x80-0x9F block
      {"\x93quoted\x94", u"\u201Cquoted\u201D"},
      {"\xDF\xFF", u"\u00DF\u00FF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiToWide(c.ansi), c.wide) << c.ansi;
    EXPECT_EQ(WideToAnsi(c.wide), c.ansi) << c.ansi;
  }
  EXPECT_FALSE(SystemCodePageIsUtf8());
  EXPECT_EQ(Utf16ToUtf8(AnsiToWide("caf\xE9")), "caf\xC3\xA9");
  EXPECT_EQ(WideToAnsi(Utf8ToUtf16("caf\xC3\xA9")), "caf\xE9");
}

TEST_F(CodePage1252, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::u16string wide = AnsiToWide(all);
  ASSERT_EQ(wide.size(), 256u);
  EXPECT_EQ(WideToAnsi(wide), all);
}

TEST_F(CodePage1252, MissingCharactersBecomeTheDefaultCharacterNotALookAlike) {
  // U+0100 (A with macron) has a best-fit "A" and U+FF02 (full-width quotation mark) a best-fit
  // '"': neither may turn into a real letter or quote.
  EXPECT_EQ(WideToAnsi(u"\u0100\uFF02\u4E2D"), "???");
  EXPECT_EQ(WideToAnsi(u"x\xDC00y"), "x?y");
}

}  // namespace
}  // namespace vor::platform
