// System code page conversions (platform layer).
//
// The system code page is what 8-bit strings of the library hold: UTF-8 on Linux, the process's
// ANSI code page on Windows. Both conversions are total: bytes or code units that the target
// cannot represent become U+FFFD (to UTF-16) or the code page's default character (to 8-bit),
// never an error.
#pragma once

#include <string>
#include <string_view>

namespace vor::platform {

bool SystemCodePageIsUtf8();
std::u16string AnsiToWide(std::string_view ansi);
std::string WideToAnsi(std::u16string_view wide);

}  // namespace vor::platform
