// libFuzzer target: a service description document (XML text from a server or a file), read into a
// TRODLLibrary and, when it reads, written back out and read again. Any outcome but a library or a
// vor::Exception is a bug.
//
// Build: cmake --preset fuzz && cmake --build --preset fuzz; smoke run: ctest --preset fuzz. Fuzz
// longer (new inputs land in the first folder, not among the seeds):
// build/fuzz/rodl_fuzz -max_len=8192 -dict=fuzz/rodl.dict build/fuzz/fuzz/rodl/corpus fuzz/corpus/rodl
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vor/core/exceptions.h"
#include "vor/remoting/rodl_library.h"
#include "vor/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (vor::Startup(), true);
  (void)started;
  try {
    auto library = vor::ReadRODLLibrary(std::string_view(reinterpret_cast<const char*>(data), size));
    if (library) {
      const std::string text = vor::WriteRODLLibrary(*library);
      vor::ReadRODLLibrary(text);
    }
  } catch (const vor::Exception&) {
  }
  return 0;
}
