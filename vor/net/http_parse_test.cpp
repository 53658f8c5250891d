#include <gtest/gtest.h>

#include "vor/net/http_parse.h"

namespace vor {
namespace {

TEST(HttpParse, StatusCode) {
  const std::pair<const char*, int> cases[] = {
      {"HTTP/1.1 200 OK", 200},
      {"HTTP/1.0 404 Not Found", 404},
      {"HTTP/1.1  302  Found", 302},
      {"HTTP/1.1 500", 500},
      {"HTTP/1.1 abc OK", -1},
      {"HTTP/1.1", -1},
      {"", -1},
      {"HTTP/1.1 -200 x", -1},
      {"HTTP/1.1 99999999999 x", -1},
  };
  for (const auto& [line, code] : cases) EXPECT_EQ(ParseStatusCode(line), code) << line;
}

TEST(HttpParse, ContentLength) {
  EXPECT_EQ(ParseContentLength(" 1234 "), 1234);
  EXPECT_EQ(ParseContentLength("0"), 0);
  for (const char* bad : {"", "-1", "+5", "12a", "0x10", "1 2", "99999999999999999999999", "9007199254740993"}) {
    EXPECT_FALSE(ParseContentLength(bad).has_value()) << bad;
  }
}

TEST(HttpParse, ChunkSize) {
  const std::pair<const char*, int64_t> good[] = {
      {"1a", 26}, {"1A;name=value", 26}, {"1a ; ext", 26},           {"1a\text", 26},
      {"0", 0},   {"000010", 16},        {"ffffffff", 0xffffffffLL},
  };
  for (const auto& [line, size] : good) EXPECT_EQ(ParseChunkSize(line), size) << line;
  for (const char* bad : {"", ";x", "-1a", "+1a", "1g", "0x1a", "fffffffffffffffff", "1000000000001"}) {
    EXPECT_FALSE(ParseChunkSize(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace vor
