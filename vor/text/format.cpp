/*
 * Expands a printf-like pattern with typed arguments taken in order. Each directive may carry '-'
 * and '0' flags, a width and a precision, then one of s, d, u, x, X, f, g or e. The body text is
 * built per letter, then Pad applies the width; '%%' yields '%'.
 */
#include "vor/text/format.h"

#include <cstdio>

#include "vor/text/strings.h"

namespace vor {
namespace {

// Spaces go on the left by default, or on the right with '-'. Zero fill goes after a leading
// minus, so "-42" at width 5 gives "-0042".
std::string Pad(std::string body, bool left, bool zero, int width) {
  if (width <= 0 || static_cast<int>(body.size()) >= width) return body;
  const std::size_t fill = static_cast<std::size_t>(width) - body.size();
  if (left) return body + std::string(fill, ' ');
  if (zero) {
    const std::size_t signLen = (!body.empty() && body[0] == '-') ? 1 : 0;
    return body.substr(0, signLen) + std::string(fill, '0') + body.substr(signLen);
  }
  return std::string(fill, ' ') + body;
}

// Gives the text for d/u and the fallback of s. A float truncates toward zero through int64_t, so
// 3.9 gives "3"; strings pass through as text.
std::string IntText(const FormatArg& a) {
  switch (a.kind) {
    case FormatArg::kInt:
      return std::to_string(a.i);
    case FormatArg::kUInt:
      return std::to_string(a.u);
    case FormatArg::kFloat:
      return std::to_string(static_cast<int64_t>(a.f));
    case FormatArg::kString:
      return std::string(a.s);
    case FormatArg::kWString:
      return Utf16ToUtf8(a.ws);
  }
  return {};
}

}  // namespace

std::string FormatArgs(std::string_view fmt, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(fmt.size() + 16 * args.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    const char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    const std::size_t start = i;
    std::size_t j = i + 1;
    if (j < fmt.size() && fmt[j] == '%') {
      out += '%';
      i = j;
      continue;
    }
    bool left = false, zero = false;
    while (j < fmt.size() && (fmt[j] == '-' || fmt[j] == '0')) {
      (fmt[j] == '-' ? left : zero) = true;
      ++j;
    }
    int width = 0;
    while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9' && width < 10000) width = width * 10 + (fmt[j++] - '0');
    int precision = -1;
    if (j < fmt.size() && fmt[j] == '.') {
      ++j;
      precision = 0;
      while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9' && precision < 100)
        precision = precision * 10 + (fmt[j++] - '0');
    }
    // When the pattern ends inside the directive or no argument is left, its text is copied
    // literally, including its letter if present.
    if (j >= fmt.size() || next >= args.size()) {
      out.append(fmt.substr(start, (j < fmt.size() ? j + 1 : j) - start));
      i = j < fmt.size() ? j : fmt.size();
      continue;
    }
    const char d = fmt[j];
    const FormatArg& a = args[next];
    std::string body;
    switch (d) {
      case 's':
        body = a.kind == FormatArg::kString    ? std::string(a.s)
               : a.kind == FormatArg::kWString ? Utf16ToUtf8(a.ws)
               : a.kind == FormatArg::kFloat   ? FloatToText(a.f)
                                               : IntText(a);
        if (precision >= 0 && static_cast<int>(body.size()) > precision) body.resize(precision);
        break;
      case 'd':
      case 'u':
        body = IntText(a);
        break;
      case 'x':
      case 'X': {
        // A negative value within 32-bit range prints as its 32-bit pattern, so -1 gives
        // "ffffffff". Lower values print all 64 bits.
        uint64_t v = a.kind == FormatArg::kUInt ? a.u : static_cast<uint64_t>(a.i);
        if (a.kind == FormatArg::kInt && a.i < 0 && a.i >= INT32_MIN) v &= 0xFFFFFFFFu;
        char buf[32];
        std::snprintf(buf, sizeof buf, d == 'x' ? "%llx" : "%llX", static_cast<unsigned long long>(v));
        body = buf;
        break;
      }
      case 'f':
      case 'g':
      case 'e': {
        const double v = a.kind == FormatArg::kFloat  ? a.f
                         : a.kind == FormatArg::kUInt ? static_cast<double>(a.u)
                                                      : static_cast<double>(a.i);
        // Builds "%.*f" (or g, e) so that the precision, 6 by default, is passed as an argument.
        char spec[8] = {'%', '.', '*', d, 0};
        char buf[512];
        std::snprintf(buf, sizeof buf, spec, precision < 0 ? 6 : precision, v);
        body = buf;
        break;
      }
      default:
        out.append(fmt.substr(start, j + 1 - start));
        i = j;
        continue;
    }
    // Only a conversion consumes an argument; a literal copy leaves it for the next directive.
    ++next;
    // Zero fill is dropped with '-' and for %s.
    out += Pad(std::move(body), left, zero && !left && d != 's', width);
    i = j;
  }
  return out;
}

}  // namespace vor
