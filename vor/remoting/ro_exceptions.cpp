#include "vor/remoting/ro_exceptions.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "vor/core/strings.h"
#include "vor/remoting/serializer.h"

namespace vor {

void EROException::ReadException(TROSerializer& aSerializer) { aSerializer.ReadObject(this); }
void EROException::WriteException(TROSerializer& aSerializer) { aSerializer.WriteObject(this); }

namespace {

struct ExceptionRegistry {
  std::mutex mutex;
  std::vector<const TClass*> classes;  // in the order of adding; duplicates allowed
};

ExceptionRegistry& Registry() {
  static ExceptionRegistry r;
  return r;
}

}  // namespace

void AddExceptionClass(const TClass* aClass) {
  if (!aClass) return;
  if (!aClass->InheritsFrom(&Exception::StaticClass())) {
    throw EROException::CreateFmt("Class \"%s\" is not an exception class", aClass->ClassName());
  }
  auto& r = Registry();
  std::lock_guard<std::mutex> g(r.mutex);
  r.classes.push_back(aClass);
}

void RemoveExceptionClass(const TClass* aClass) {
  auto& r = Registry();
  std::lock_guard<std::mutex> g(r.mutex);
  const auto it = std::find(r.classes.begin(), r.classes.end(), aClass);
  if (it != r.classes.end()) r.classes.erase(it);
}

const TClass* FindExceptionClass(std::string_view aName) {
  auto& r = Registry();
  std::lock_guard<std::mutex> g(r.mutex);
  for (const TClass* c : r.classes) {
    if (SameText(c->ClassName(), aName)) return c;
  }
  return nullptr;
}

void ClearExceptionClasses() {
  auto& r = Registry();
  std::lock_guard<std::mutex> g(r.mutex);
  r.classes.clear();
}

}  // namespace vor
