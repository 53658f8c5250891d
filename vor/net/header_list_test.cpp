/*
 * Checks the header list through its public calls: reading values with unfolding and case rules,
 * replacing and deleting by name, and folding long values and reading them back whole.
 */
#include <gtest/gtest.h>

#include "vor/net/header_list.h"

namespace vor {
namespace {

TEST(HeaderList, ReadsValuesByNameWithUnfolding) {
  TIdHeaderList h;
  h.Add("Content-Type:text/plain");
  h.Add("X-Long: first part");
  h.Add("\tsecond part");
  h.Add("  third");
  h.Add("Set-Cookie: a=1");
  h.Add("set-cookie: b=2");
  h.Add("no colon here");
  EXPECT_EQ(h.Values("content-type"), "text/plain");  // no blank after the colon, any case
  EXPECT_EQ(h.Values("X-Long"), "first part second part third");
  EXPECT_EQ(h.Values("Missing"), "");
  EXPECT_EQ(h.Extract("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  // Index 2 is a continuation and index 6 has no colon; neither has a name, so lookups pass over
  // them.
  EXPECT_EQ(h.Names(2), "");
  EXPECT_EQ(h.Names(6), "");
  // With case-sensitive names the stored "Content-Type" no longer matches "content-type".
  h.NamesCaseSensitive = true;
  EXPECT_EQ(h.Values("content-type"), "");
}

TEST(HeaderList, SetReplacesInPlaceAndEmptyDeletes) {
  TIdHeaderList h;
  h.SetValue("A", "1");
  h.SetValue("B", "2");
  h.Add(" continued");
  h.SetValue("C", "3");
  // Replaces B in place with the caller's spelling "b" and drops its " continued" line, so the
  // order stays A, b, C.
  h.SetValue("b", "two");
  EXPECT_EQ(h.Text(), "A: 1\r\nb: two\r\nC: 3\r\n");
  h.SetValue("A", "");
  EXPECT_EQ(h.Text(), "b: two\r\nC: 3\r\n");
  h.SetValue("Nothing", "");
  EXPECT_EQ(h.Count(), 2);
}

TEST(HeaderList, FoldsLongLinesAndReadsThemBack) {
  // With width 30 the first piece ends at "gamma", because the next break outside quotes, after
  // the closing quote, lies past column 30. Quoted text is never split, so only lines without a
  // quote are held to the width.
  TIdHeaderList h(30);
  const std::string value = "alpha beta, gamma \"quoted, part that stays\" delta epsilon";
  h.SetValue("X-List", value);
  ASSERT_GT(h.Count(), 1);
  for (int i = 1; i < h.Count(); ++i) {
    EXPECT_EQ(h[i][0], ' ');
    EXPECT_NE(h[i][1], ' ');
  }
  for (const std::string& line : h.Lines()) {
    if (line.find('"') == std::string::npos) {
      EXPECT_LE(line.size(), 30u) << line;
    }
  }
  EXPECT_NE(h.Text().find("\"quoted, part that stays\""), std::string::npos);
  EXPECT_EQ(h.Values("X-List"), value);
  // A line within the width, or without a break point, stays whole.
  TIdHeaderList wide(1024);
  // The only blank follows the separator, where no break may fall, so the 2000 z's stay one line.
  wide.SetValue("Y", std::string(2000, 'z'));
  EXPECT_EQ(wide.Count(), 1);
}

}  // namespace
}  // namespace vor
