/*
 * Checks the IP text functions against fixed cases: IPv6 texts and their canonical forms, texts
 * that either parser must refuse, and how host texts gain and lose brackets.
 */
#include "vor/text/ip_address.h"

#include <gtest/gtest.h>

namespace vor {
namespace {

TEST(IPAddressText, IPv6TextsReadToTheirBytesAndWriteCanonically) {
  struct Case {
    const char* text;
    const char* canonical;
  };
  // Each case pairs an accepted spelling with the text FormatIPv6 must give; the last shows that a
  // lone trailing zero group is not compressed.
  const Case cases[] = {
      {"::1", "::1"},
      {"::", "::"},
      {"1::", "1::"},
      {"2001:DB8:0:0:0:0:2:1", "2001:db8::2:1"},
      {"2001:db8::0:1", "2001:db8::1"},
      {"2001:0db8:0000:0000:0001:0000:0000:0001", "2001:db8::1:0:0:1"},  // the first of two equal runs
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},                  // one zero group stays "0"
      {"fe80::1:2:3:4", "fe80::1:2:3:4"},
      {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
      {"::ffff:c000:201", "::ffff:192.0.2.1"},
      {"64:ff9b::192.0.2.33", "64:ff9b::c000:221"},
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
  };
  // Besides the canonical text, each case checks that this text parses back to the same 16 bytes.
  for (const Case& c : cases) {
    IPv6Bytes bytes{};
    ASSERT_TRUE(ParseIPv6(c.text, bytes)) << c.text;
    EXPECT_EQ(FormatIPv6(bytes), c.canonical) << c.text;
    IPv6Bytes again{};
    ASSERT_TRUE(ParseIPv6(FormatIPv6(bytes), again)) << c.text;
    EXPECT_EQ(again, bytes) << c.text;
  }
  // Pins the byte order: the last group's low byte is the array's final element.
  IPv6Bytes loopback{};
  ASSERT_TRUE(ParseIPv6("::1", loopback));
  EXPECT_EQ(loopback, (IPv6Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(IPAddressText, MalformedAddressesAreRefused) {
  // Refused are, among others, a trailing colon, five hex digits, a dotted tail with three parts
  // or before other groups, seven groups without "::", "::" with no group left to stand for,
  // brackets, a zone suffix and blanks.
  for (const char* text :
       {"",          ":",         ":::",         "1:::2",         "1::2::3",           ":1::",
        "1::2:",     "12345::",   "g::1",        "1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7:8::",
        "::1.2.3",   "1.2.3.4::", "::1.2.3.4:5", "[::1]",         "fe80::1%eth0",      " ::1",
        "127.0.0.1", "localhost"}) {
    IPv6Bytes bytes{};
    EXPECT_FALSE(ParseIPv6(text, bytes)) << "'" << text << "'";
  }
  // Covers missing and extra parts, a value over 255, a four-digit part, a trailing blank and
  // signs.
  for (const char* text :
       {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", "1.2.3.4 ", "0001.2.3.4", "a.b.c.d", "::1", "-1.2.3.4"}) {
    EXPECT_FALSE(IsIPv4Address(text)) << "'" << text << "'";
  }
  EXPECT_TRUE(IsIPv4Address("0.0.0.0"));
  EXPECT_TRUE(IsIPv4Address("255.255.255.255"));
  EXPECT_TRUE(IsIPv6Address("::"));
}

TEST(IPAddressText, UrlsWriteIPv6HostsInBrackets) {
  EXPECT_EQ(UrlHost("::1"), "[::1]");
  EXPECT_EQ(UrlHost("[::1]"), "[::1]");
  EXPECT_EQ(UrlHost("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(UrlHost("example.com"), "example.com");
  EXPECT_EQ(StripHostBrackets("[::1]"), "::1");
  EXPECT_EQ(StripHostBrackets("::1"), "::1");
  EXPECT_EQ(StripHostBrackets("example.com"), "example.com");
  EXPECT_EQ(StripHostBrackets("["), "[");
}

}  // namespace
}  // namespace vor
