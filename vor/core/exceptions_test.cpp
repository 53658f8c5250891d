// The library's exceptions for failures the platform layer reports.
#include "vor/core/exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace vor {
namespace {

using platform::Failure;
using platform::FailureKind;

// Each call always throws, since RaisePlatformFailure never returns; the catch clause plus the
// class check pin the exact type chosen for each failure kind.
TEST(PlatformFailure, BecomesTheLibrarysExceptionWithTextAndCode) {
  try {
    RaisePlatformFailure(Failure(FailureKind::InOut, "Cannot open file \"x\": denied", 13));
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"x\": denied");
    EXPECT_EQ(e.ErrorCode, 13);
    EXPECT_EQ(e.ClassType(), &EInOutError::StaticClass());
  }
  try {
    RaisePlatformFailure(Failure(FailureKind::Xml, "bad at offset 3"));
  } catch (const EXmlError& e) {
    EXPECT_EQ(e.Message(), "bad at offset 3");
    EXPECT_EQ(e.ClassName(), "EXmlError");
  }
  try {
    RaisePlatformFailure(Failure(FailureKind::Service, "Invalid query"));
  } catch (const Exception& e) {
    // A catch of Exception would take any subclass, so comparing the metaclass shows the Service
    // kind falls back to the base class itself.
    EXPECT_EQ(e.ClassType(), &Exception::StaticClass());
    EXPECT_EQ(e.Message(), "Invalid query");
  }
}

TEST(PlatformFailure, CallPlatformPassesResultsAndOtherExceptionsThrough) {
  EXPECT_EQ(CallPlatform([] { return std::string("value"); }), "value");
  int calls = 0;
  // A void callable works too, as decltype(auto) makes CallPlatform return void.
  CallPlatform([&] { ++calls; });
  EXPECT_EQ(calls, 1);
  EXPECT_THROW(CallPlatform([]() -> int { throw Failure(FailureKind::InOut, "full", 28); }), EInOutError);
  // Only platform::Failure is translated; other exceptions, library ones included, pass through
  // unchanged.
  EXPECT_THROW(CallPlatform([] { throw std::logic_error("other"); }), std::logic_error);
  EXPECT_THROW(CallPlatform([] { throw EConvertError("mine"); }), EConvertError);
}

}  // namespace
}  // namespace vor
