// libFuzzer target: the text form of a component (a form file, or text kept in settings), loaded
// into a registered test class with properties of every kind, sub-objects, a collection and owned
// child components, both into an existing component and as a newly created one.
// Any outcome but a loaded component or a vor::Exception is a bug.
//
// Build: cmake --preset fuzz && cmake --build --preset fuzz; smoke run: ctest --preset fuzz. Fuzz
// longer (new inputs land in the first folder, not among the seeds):
// build/fuzz/component_text_fuzz -max_len=4096 build/fuzz/fuzz/component_text/corpus fuzz/corpus/component_text
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tests/support/streaming_fixture.h"
#include "vor/core/component.h"
#include "vor/core/exceptions.h"
#include "vor/core/streaming.h"
#include "vor/core/variant.h"
#include "vor/startup.h"

namespace vor {
namespace {

bool Init() {
  Startup();
  RegisterClass(&TConfigured::StaticClass());
  RegisterClass(&TClientPart::StaticClass());
  return true;
}

}  // namespace
}  // namespace vor

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = vor::Init();
  (void)started;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    vor::TConfigured c;
    vor::TextToComponent(text, c);
    (void)vor::ComponentToText(c);
  } catch (const vor::Exception&) {
  }
  try {
    auto created = vor::CreateComponentFromText(text);
    if (created) (void)vor::ComponentToText(*created);
  } catch (const vor::Exception&) {
  }
  return 0;
}
