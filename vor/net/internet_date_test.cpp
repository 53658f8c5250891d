/*
 * Tests the Internet date functions. They write a known local time and read it back, read the
 * usual header forms against one UTC instant, and check that bad text leaves the output untouched
 * and gives 0 from GMTToLocalDateTime. Expected values go through the machine's local offset, so
 * the tests hold in any zone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vor/core/datetime.h"
#include "vor/net/internet_date.h"
#include "vor/platform/clock.h"

namespace vor {
namespace {

TDateTime Utc(int y, int mo, int d, int h, int mi, int s) {
  const double local = EncodeDate(y, mo, d).Value + EncodeTime(h, mi, s, 0).Value;
  // Builds the local TDateTime of a UTC instant by adding the local offset in days (minutes /
  // 1440).
  return TDateTime(local + platform::LocalUtcOffsetMinutes() / 1440.0);
}

void ExpectSameSecond(TDateTime a, TDateTime b) {
  // TDateTime counts days, so the difference times 86400 is seconds; under half a second counts as
  // the same second.
  EXPECT_LT(std::fabs(a.Value - b.Value) * 86400.0, 0.5);
}

TEST(InternetDate, WritesThePatternAndReadsItBack) {
  const TDateTime t = EncodeDate(2008, 6, 3).Value + EncodeTime(9, 5, 7, 0).Value;
  const std::string text = DateTimeToInternetStr(t);
  EXPECT_EQ(text.substr(0, 25), "Tue, 3 Jun 2008 09:05:07 ");  // day without a leading zero
  // 25 characters of date and time plus a five-character "+hhmm" or "-hhmm" zone.
  ASSERT_EQ(text.size(), 30u);
  EXPECT_TRUE(text[25] == '+' || text[25] == '-');
  TDateTime back;
  ASSERT_TRUE(TryInternetStrToDateTime(text, back));
  ExpectSameSecond(back, t);
}

TEST(InternetDate, ReadsTheUsualForms) {
  // Every entry below names 08:49:37 UTC on 6 November 1994, through different forms and offsets.
  const TDateTime expected = Utc(1994, 11, 6, 8, 49, 37);
  for (const char* text :
       {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
        "Sun, 6 Nov 1994 09:49:37 +0100", "Sun, 06 Nov 1994 03:49:37 EST", "Sun, 06 Nov 1994 00:49:37 PST",
        "Sun, 06-Nov-1994 08:49:37 UTC", "Sun, 06 Nov 1994 03:19:37 -05:30", "06 Nov 1994 08:49:37 GMT+0000"}) {
    TDateTime got;
    ASSERT_TRUE(TryInternetStrToDateTime(text, got)) << text;
    ExpectSameSecond(got, expected);
  }
}

TEST(InternetDate, RefusesWhatIsNoDate) {
  for (const char* text : {"", "yesterday", "Sun, 32 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT",
                           "Sun, 06 Foo 1994 08:49:37 GMT", "06 Nov 1994", "Thu, 29 Feb 2001 00:00:00 GMT",
                           "Sun, 06 Nov 1994 08:49:37 +9999"}) {
    // Starts at 42 to show that a refused text leaves `out` unchanged.
    TDateTime got(42.0);
    EXPECT_FALSE(TryInternetStrToDateTime(text, got)) << text;
    EXPECT_EQ(got.Value, 42.0);
    EXPECT_EQ(GMTToLocalDateTime(text).Value, 0.0);
  }
}

}  // namespace
}  // namespace vor
