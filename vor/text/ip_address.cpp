/*
 * Reads and writes numeric IP address texts. ParseIPv6 splits its text at the one "::" and hands
 * each side to ParseGroups, which calls ParseIPv4 for a dotted tail; the groups are then laid out
 * big-endian in 16 bytes. FormatIPv6 goes the other way, compressing the longest zero run, and
 * hands IPv4-mapped addresses to FormatIPv4. The host helpers only add or remove brackets.
 */
#include "vor/text/ip_address.h"

namespace vor {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hexadecimal groups separated by single colons, each 1..4 digits; an empty text gives no group.
// A group that holds a dot is the IPv4 tail (allowed as the last one only when `tailAllowed`).
bool ParseGroups(std::string_view text, bool tailAllowed, uint16_t* groups, int& count, int maxGroups) {
  count = 0;
  // An empty side of "::" is zero groups, not an error; a whole text that is empty is refused
  // later by ParseIPv6's count of eight.
  if (text.empty()) return true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = text.find(':', start);
    const std::string_view part =
        text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (colon == std::string_view::npos && tailAllowed && part.find('.') != std::string_view::npos) {
      IPv4Bytes v4;
      if (count + 2 > maxGroups || !ParseIPv4(part, v4)) return false;
      groups[count++] = static_cast<uint16_t>((v4[0] << 8) | v4[1]);
      groups[count++] = static_cast<uint16_t>((v4[2] << 8) | v4[3]);
      return true;
    }
    // An empty part comes from a leading, trailing or doubled colon, such as the trailing one in
    // "1::2:".
    if (part.empty() || part.size() > 4 || count >= maxGroups) return false;
    unsigned value = 0;
    for (char c : part) {
      const int d = HexDigit(c);
      if (d < 0) return false;
      value = value * 16 + static_cast<unsigned>(d);
    }
    groups[count++] = static_cast<uint16_t>(value);
    if (colon == std::string_view::npos) return true;
    start = colon + 1;
  }
}

}  // namespace

bool ParseIPv4(std::string_view text, IPv4Bytes& out) {
  int count = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // The count check stops a fifth part before it is written; leading zeros within three digits,
    // as in "001", are accepted.
    if (part.empty() || part.size() > 3 || count == 4) return false;
    unsigned value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return false;
    out[static_cast<std::size_t>(count++)] = static_cast<uint8_t>(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return count == 4;
}

bool ParseIPv6(std::string_view text, IPv6Bytes& out) {
  uint16_t head[8] = {};
  uint16_t tail[8] = {};
  int headCount = 0;
  int tailCount = 0;
  const std::size_t gap = text.find("::");
  if (gap == std::string_view::npos) {
    if (!ParseGroups(text, true, head, headCount, 8) || headCount != 8) return false;
  } else {
    const std::string_view before = text.substr(0, gap);
    const std::string_view after = text.substr(gap + 2);
    if (after.find("::") != std::string_view::npos) return false;
    // "1::" and "::1" are fine, "1:::2" is not (its tail starts with a colon).
    if (!after.empty() && after.front() == ':') return false;
    // The caps make "::" stand for at least one zero group: at most seven groups before it, and
    // after it only what is left, so "1:2:3:4:5:6:7:8::" is refused.
    if (!ParseGroups(before, false, head, headCount, 7)) return false;
    if (!ParseGroups(after, true, tail, tailCount, 7 - headCount)) return false;
  }
  uint16_t groups[8] = {};
  // Head groups go first and tail groups last, and the zeroed middle is the run "::" stands for:
  // "2001:db8::0:1" gives 2001, db8, 0, 0, 0, 0, 0, 1.
  for (int i = 0; i < headCount; ++i) groups[i] = head[i];
  for (int i = 0; i < tailCount; ++i) groups[8 - tailCount + i] = tail[i];
  for (int i = 0; i < 8; ++i) {
    out[static_cast<std::size_t>(2 * i)] = static_cast<uint8_t>(groups[i] >> 8);
    out[static_cast<std::size_t>(2 * i + 1)] = static_cast<uint8_t>(groups[i] & 0xFF);
  }
  return true;
}

std::string FormatIPv4(const IPv4Bytes& address) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) + "." +
         std::to_string(address[3]);
}

std::string FormatIPv6(const IPv6Bytes& address) {
  uint16_t groups[8];
  for (int i = 0; i < 8; ++i) {
    groups[i] = static_cast<uint16_t>((address[static_cast<std::size_t>(2 * i)] << 8) |
                                      address[static_cast<std::size_t>(2 * i + 1)]);
  }
  // Only this ::ffff:0:0/96 prefix gets a dotted tail; other addresses that end in an IPv4
  // address, such as 64:ff9b::c000:221, stay hexadecimal.
  const bool mapped =
      groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 && groups[4] == 0 && groups[5] == 0xFFFF;
  if (mapped) {
    return "::ffff:" + FormatIPv4({address[12], address[13], address[14], address[15]});
  }
  // The strict '>' below keeps the first of equal runs: groups 2-3 rather than 5-6 in
  // 2001:db8:0:0:1:0:0:1.
  int bestStart = -1;
  int bestLength = 1;  // a single zero group is written as "0"
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > bestLength) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      out += "::";
      i += bestLength - 1;
      continue;
    }
    // A separator goes only between groups, never at the start or right after "::", so a run at
    // either end gives "::1" or "1::".
    if (!out.empty() && out.back() != ':') out += ':';
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int d = (groups[i] >> shift) & 0xF;
      if (d != 0 || started || shift == 0) {
        out += kDigits[d];
        started = true;
      }
    }
  }
  return out;
}

bool IsIPv4Address(std::string_view text) {
  IPv4Bytes bytes;
  return ParseIPv4(text, bytes);
}

bool IsIPv6Address(std::string_view text) {
  IPv6Bytes bytes;
  return ParseIPv6(text, bytes);
}

std::string UrlHost(std::string_view host) {
  // Any text with a colon that is not already bracketed gets brackets; it is not parsed as an
  // address first.
  if (host.find(':') == std::string_view::npos) return std::string(host);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return std::string(host);
  return "[" + std::string(host) + "]";
}

std::string_view StripHostBrackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace vor
