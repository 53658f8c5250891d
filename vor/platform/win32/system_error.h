// The system's wording of a Windows error code, shared by the Windows backends.
#pragma once

#include <windows.h>

#include <string>

namespace vor::platform {

// FormatMessage's text for `error`, without its line end and final full stop ("Access is
// denied"), or "System error N" when the system has none.
std::string SystemErrorText(DWORD error);

}  // namespace vor::platform
