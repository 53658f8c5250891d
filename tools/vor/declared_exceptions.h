// The exceptions a service description declares, as exception classes built at run time, so that
// `vor call` receives a server's declared exception as that class with its fields, as a compiled
// client that registered the class does.
//
// Contract:
// - The constructor registers a class for each declared exception whose name no registered class
//   has yet (a compiled class keeps serving its name; an exception with a field of an unusable
//   type is left out) and never throws; the destructor removes them. Exceptions raised from them
//   must not outlive the object.
// - Each class descends from EROException, or from its declared ancestor's class; its fields (its
//   ancestors' first) are read from the exception reply as a structure of the description's types.
// - FieldsJson answers the fields of an exception made from such a class as one JSON object (one
//   line), or "" for any other exception.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vor/core/exceptions.h"
#include "vor/core/object.h"
#include "vor/remoting/rodl_library.h"

namespace vor {
class TRODynamicTypes;
}

namespace vortool {

class DeclaredExceptions {
 public:
  explicit DeclaredExceptions(const vor::TRODLLibrary& library);
  ~DeclaredExceptions();
  DeclaredExceptions(const DeclaredExceptions&) = delete;
  DeclaredExceptions& operator=(const DeclaredExceptions&) = delete;

  static std::string FieldsJson(const vor::Exception& e);

 private:
  std::shared_ptr<const vor::TRODynamicTypes> types_;
  std::vector<std::unique_ptr<vor::TClass>> classes_;
};

}  // namespace vortool
