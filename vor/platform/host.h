// The host process (platform layer): where its executable lives.
//
// The library runs inside a host program; files that sit "beside the host" are placed relative to
// the host's executable, not to the library file.
#pragma once

#include <string>

namespace vor::platform {

// Full path of the host process's executable ("" when unknown).
std::string HostExecutablePath();
// Directory of the host executable with a trailing path delimiter, or the override set below.
std::string HostDirectory();
// Tests point the host directory elsewhere; an empty text restores the real one.
void SetHostDirectoryOverride(const std::string& directory);
// The path delimiter of the system ('/' or '\\').
char PathDelimiter();

// Switches the process's standard input to binary reading: bytes come in as they are (Windows
// reads it as text by default, turning CR LF into LF and stopping at Ctrl-Z). Linux has nothing
// to switch.
void SetStandardInputBinary();

// True when the library runs as the Windows DLL that a host loaded (its entry point says so),
// false when it is linked into a program. Threads of the library are let go differently then.
bool LoadedAsLibrary();
void SetLoadedAsLibrary(bool value);

}  // namespace vor::platform
