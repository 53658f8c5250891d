// Numeric IP address texts: IPv4 dotted decimal and IPv6 (RFC 4291 section 2.2), read and written
// without the system, so every backend and every layer agrees on what an address text is.
//
// - ParseIPv4 takes exactly four decimal parts of 0..255, each of one to three digits.
// - ParseIPv6 takes eight groups of one to four hexadecimal digits, one "::" standing for a run of
//   zero groups, and an IPv4 dotted tail in place of the last two groups. Zone suffixes ("%eth0")
//   and brackets are not part of an address and are refused.
// - FormatIPv6 writes the canonical text of RFC 5952: lower case, no leading zeros, the longest
//   run of two or more zero groups (the first of equal runs) as "::", and "::ffff:a.b.c.d" for an
//   IPv4-mapped address.
// - A URL or Host header writes an IPv6 address in brackets (RFC 3986 3.2.2); UrlHost adds them
//   and StripHostBrackets removes them again.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vor {

using IPv4Bytes = std::array<uint8_t, 4>;
using IPv6Bytes = std::array<uint8_t, 16>;

bool ParseIPv4(std::string_view text, IPv4Bytes& out);
bool ParseIPv6(std::string_view text, IPv6Bytes& out);
std::string FormatIPv4(const IPv4Bytes& address);
std::string FormatIPv6(const IPv6Bytes& address);

bool IsIPv4Address(std::string_view text);
bool IsIPv6Address(std::string_view text);

// "::1" -> "[::1]"; any text without a colon (a name, an IPv4 address) is returned as it is.
std::string UrlHost(std::string_view host);
// "[::1]" -> "::1"; any other text is returned as it is.
std::string_view StripHostBrackets(std::string_view host);

}  // namespace vor
