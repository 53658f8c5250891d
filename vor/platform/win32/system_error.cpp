/*
 * Asks FormatMessage to allocate the system's text for the code, frees that buffer with LocalFree,
 * and strips trailing line ends, spaces and full stops; a code with no text gives the numbered
 * fallback.
 */
#include "vor/platform/win32/system_error.h"

#include "vor/text/format.h"

namespace vor::platform {

std::string SystemErrorText(DWORD error) {
  char* text = nullptr;
  const DWORD n =
      ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  // n is the count of characters FormatMessage wrote, so the string takes exactly that much of its
  // buffer.
  std::string result = n != 0 && text ? std::string(text, n) : Format("System error %u", static_cast<unsigned>(error));
  if (text) ::LocalFree(text);
  while (!result.empty() &&
         (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' || result.back() == '.')) {
    result.pop_back();
  }
  return result;
}

}  // namespace vor::platform
