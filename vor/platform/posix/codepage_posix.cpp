// On Linux the system code page is UTF-8.
#include "vor/platform/codepage.h"
#include "vor/text/strings.h"

namespace vor::platform {

bool SystemCodePageIsUtf8() {
  return true;
}
std::u16string AnsiToWide(std::string_view ansi) {
  return Utf8ToUtf16(ansi);
}
std::string WideToAnsi(std::u16string_view wide) {
  return Utf16ToUtf8(wide);
}

}  // namespace vor::platform
