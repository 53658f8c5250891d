/*
 * Defines Exception's metaclass and turns a false assertion or a platform failure into a thrown
 * library exception.
 */
#include "vor/core/exceptions.h"

namespace vor {

const TClass& Exception::StaticClass() {
  // Built once, on first call.
  static const TClass cls("Exception", &TObject::StaticClass(), detail::FactoryFor<Exception>(), {});
  return cls;
}

Exception::~Exception() = default;

void Assert(bool condition, std::string_view message) {
  if (!condition) throw EAssertionFailed(std::string(message));
}

void RaisePlatformFailure(const platform::Failure& failure) {
  switch (failure.Kind()) {
    case platform::FailureKind::InOut:
      throw EInOutError(failure.Text(), failure.Code());
    case platform::FailureKind::Xml:
      throw EXmlError(failure.Text());
    case platform::FailureKind::Service:
      break;
  }
  // Service failures, and any kind the switch does not list, end here as a plain Exception
  // carrying only the text.
  throw Exception(failure.Text());
}

}  // namespace vor
