#include "vor/core/exceptions.h"

namespace vor {

const TClass& Exception::StaticClass() {
  static const TClass cls("Exception", &TObject::StaticClass(), detail::FactoryFor<Exception>(), {});
  return cls;
}

Exception::~Exception() = default;

void Assert(bool condition, std::string_view message) {
  if (!condition) throw EAssertionFailed(std::string(message));
}

}  // namespace vor
