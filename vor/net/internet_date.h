// Internet dates of HTTP headers and cookies.
//
// Written as "Tue, 3 Jun 2008 11:05:30 +0200": the local time with the local offset from UTC.
// Read in the RFC 1123 form ("Sun, 06 Nov 1994 08:49:37 GMT"), the RFC 850 form
// ("Sunday, 06-Nov-94 08:49:37 GMT"), the asctime form ("Sun Nov  6 08:49:37 1994") and our own,
// with a numeric offset ("+0200", "-05:00") or a zone name (GMT, UT, UTC, Z and the North American
// zones); the result is converted to local time. Parsing does no I/O and never throws.
#pragma once

#include <string>
#include <string_view>

#include "vor/core/types.h"

namespace vor {

std::string DateTimeToInternetStr(TDateTime localTime);
// The local date-time of an Internet date; false (and `out` unchanged) when the text is not one.
bool TryInternetStrToDateTime(std::string_view text, TDateTime& out);
// As above, 0 when the text is not an Internet date.
TDateTime GMTToLocalDateTime(std::string_view text);

}  // namespace vor
