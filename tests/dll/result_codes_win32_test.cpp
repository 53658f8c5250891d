// The library's result codes against Windows' own: a COM host reads the results of the library's
// interfaces as HRESULTs, so each code must be the value Windows gives the same condition.
#include <windows.h>

#include <gtest/gtest.h>

#include "vor/core/interfaces.h"

namespace {

static_assert(sizeof(::HRESULT) == sizeof(vor::HResult));

TEST(ResultCodes, AreWindowsOwnValues) {
  const struct {
    vor::HResult ours;
    ::HRESULT windows;
  } cases[] = {
      {vor::hr::Ok, S_OK},
      {vor::hr::OkFalse, S_FALSE},
      {vor::hr::NoInterface, E_NOINTERFACE},
      {vor::hr::InvalidPointer, E_POINTER},
      {vor::hr::Fail, E_FAIL},
      {vor::hr::Unexpected, E_UNEXPECTED},
      {vor::hr::InvalidArg, E_INVALIDARG},
      {vor::hr::OutOfMemory, E_OUTOFMEMORY},
      {vor::hr::NoAggregation, CLASS_E_NOAGGREGATION},
      {vor::hr::ClassNotAvailable, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<::HRESULT>(c.ours), c.windows);
    EXPECT_EQ(vor::Succeeded(c.ours), SUCCEEDED(c.windows)) << c.ours;
    EXPECT_EQ(vor::Failed(c.ours), FAILED(c.windows)) << c.ours;
  }
}

}  // namespace
