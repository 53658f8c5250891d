#include "vor/net/http_parse.h"

#include "vor/core/strings.h"

namespace vor {

int ParseStatusCode(std::string_view statusLine) {
  const std::size_t space = statusLine.find(' ');
  if (space == std::string_view::npos) return -1;
  std::string_view rest = TrimView(statusLine.substr(space + 1));
  rest = rest.substr(0, rest.find(' '));
  if (rest.empty() || rest.size() > 9) return -1;
  int code = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return -1;
    code = code * 10 + (c - '0');
  }
  return code;
}

std::optional<int64_t> ParseContentLength(std::string_view text) {
  text = TrimView(text);
  if (text.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > kMaxContentLength) return std::nullopt;
  }
  return v;
}

std::optional<int64_t> ParseChunkSize(std::string_view line) {
  const std::size_t end = line.find_first_of("; \t");
  std::string_view digits = TrimView(line.substr(0, end));
  if (digits.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    v = v * 16 + d;
    if (v > kMaxChunkSize) return std::nullopt;
  }
  return v;
}

}  // namespace vor
