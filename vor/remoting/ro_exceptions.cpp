/*
 * Backs the exception-class registry with a process-wide name registry of class pointers keyed by
 * class name. It also supplies the serializer hooks through which an EROException reads and writes
 * its published properties as one object.
 */
#include "vor/remoting/ro_exceptions.h"

#include "vor/core/registry.h"
#include "vor/remoting/serializer.h"

namespace vor {

void EROException::ReadException(TROSerializer& aSerializer) {
  aSerializer.ReadObject(this);
}
void EROException::WriteException(TROSerializer& aSerializer) {
  aSerializer.WriteObject(this);
}

namespace {

struct TExceptionRegistryTag;
TNameRegistry<const TClass*>& ExceptionClasses() {
  return ProcessRegistry<TExceptionRegistryTag, const TClass*>();
}

}  // namespace

// The same class may be added more than once; each removal takes one of its entries away.
void AddExceptionClass(const TClass* aClass) {
  // A null class is ignored without error.
  if (!aClass) return;
  if (!aClass->InheritsFrom(&Exception::StaticClass())) {
    throw EROException::CreateFmt("Class \"%s\" is not an exception class", aClass->ClassName());
  }
  ExceptionClasses().Append(aClass->ClassName(), aClass);
}

void RemoveExceptionClass(const TClass* aClass) {
  ExceptionClasses().RemoveValue(aClass, false);
}

const TClass* FindExceptionClass(std::string_view aName) {
  // An unknown name yields nullptr rather than raising.
  return ExceptionClasses().Find(aName).value_or(nullptr);
}

void ClearExceptionClasses() {
  ExceptionClasses().Clear();
}

}  // namespace vor
