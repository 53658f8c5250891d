#include "tools/vor/declared_exceptions.h"

#include <map>
#include <mutex>
#include <set>

#include "vor/core/strings.h"
#include "vor/remoting/complex_types.h"
#include "vor/remoting/dynamic_json.h"
#include "vor/remoting/dynamic_types.h"
#include "vor/remoting/ro_exceptions.h"
#include "vor/remoting/serializer.h"

namespace vortool {
namespace {

using namespace vor;

// What an exception class built at run time reads its fields into.
struct FieldsType {
  std::shared_ptr<const TRODynamicTypes> Types;  // keeps Type alive
  const TTypeInfo* Type = nullptr;
};

std::mutex& Lock() {
  static std::mutex m;
  return m;
}
std::map<const TClass*, FieldsType>& Fields() {
  static std::map<const TClass*, FieldsType> map;
  return map;
}

// An exception of a class built at run time: the class is the one it was created as, the fields
// a structure shared by its copies (they are only read once the reply is parsed).
class TDeclaredException : public EROException {
 public:
  static const TClass& StaticClass() {
    static const TClass cls("TDeclaredException", &EROException::StaticClass(), nullptr, std::span<const TPropInfo>{});
    return cls;
  }
  const TClass* ClassType() const override { return class_; }
  [[noreturn]] void Raise() const override { throw *this; }
  std::unique_ptr<Exception> Clone() const override { return std::make_unique<TDeclaredException>(*this); }

  static TObject* Create(const TCreateArgs& args) {
    FieldsType fields;
    {
      std::lock_guard<std::mutex> g(Lock());
      fields = Fields().at(args.Class);
    }
    auto* e = new TDeclaredException;
    e->class_ = args.Class;
    e->types_ = fields.Types;
    e->type_ = fields.Type;
    e->fields_.reset(fields.Type->ClassType->Create<TROComplexType>().release());
    return e;
  }

  void ReadException(TROSerializer& aSerializer) override { aSerializer.ReadObject(fields_.get()); }

  std::string FieldsJson() const {
    TObject* object = fields_.get();
    return DynamicValueToJson(types_->ValueFromData(type_, &object), type_, -1);
  }

 private:
  const TClass* class_ = &StaticClass();
  std::shared_ptr<const TRODynamicTypes> types_;
  const TTypeInfo* type_ = nullptr;
  std::shared_ptr<TROComplexType> fields_;
};

// A structure name no description can hold, so it never meets a registered class.
std::string FieldsStructName(const std::string& exception) {
  return exception + " fields";
}

}  // namespace

DeclaredExceptions::DeclaredExceptions(const TRODLLibrary& library) {
  // Each exception's fields, its ancestors' first, as a structure of a copy of the description.
  TRODLLibrary copy;
  copy.Name = library.Name;
  copy.Structs = library.Structs;
  copy.Arrays = library.Arrays;
  copy.Enums = library.Enums;
  std::vector<const TRODLException*> order;
  std::set<std::string> placed;
  for (const TRODLException& e : library.Exceptions) {
    std::vector<const TRODLException*> chain;
    std::set<std::string> seen;
    for (const TRODLException* a = &e; a && seen.insert(LowerCase(a->Name)).second;
         a = a->Ancestor.empty() ? nullptr : library.FindException(a->Ancestor)) {
      chain.insert(chain.begin(), a);
    }
    TRODLStruct fields{FieldsStructName(e.Name), {}, {}, {}};
    for (const TRODLException* a : chain)
      fields.Elements.insert(fields.Elements.end(), a->Elements.begin(), a->Elements.end());
    copy.Structs.push_back(std::move(fields));
    for (const TRODLException* a : chain) {
      if (placed.insert(LowerCase(a->Name)).second) order.push_back(a);
    }
  }
  if (order.empty()) return;
  try {
    types_ = TRODynamicTypes::Create(copy);
  } catch (const Exception&) {
    return;  // the call itself reports what is wrong with the description
  }
  std::map<std::string, const TClass*> built;
  for (const TRODLException* e : order) {
    if (FindExceptionClass(e->Name)) continue;  // a compiled class serves it
    const TTypeInfo* type = nullptr;
    try {
      type = types_->TypeOf(FieldsStructName(e->Name));
    } catch (const Exception&) {
      continue;  // a field of an unusable type: the exception arrives unregistered
    }
    const auto ancestor = e->Ancestor.empty() ? built.end() : built.find(LowerCase(e->Ancestor));
    const TClass* parent = ancestor != built.end() ? ancestor->second : &TDeclaredException::StaticClass();
    auto cls = std::make_unique<TClass>(e->Name, parent, &TDeclaredException::Create, std::span<const TPropInfo>{});
    {
      std::lock_guard<std::mutex> g(Lock());
      Fields()[cls.get()] = FieldsType{types_, type};
    }
    AddExceptionClass(cls.get());
    built[LowerCase(e->Name)] = cls.get();
    classes_.push_back(std::move(cls));
  }
}

DeclaredExceptions::~DeclaredExceptions() {
  for (const auto& cls : classes_) {
    RemoveExceptionClass(cls.get());
    std::lock_guard<std::mutex> g(Lock());
    Fields().erase(cls.get());
  }
}

std::string DeclaredExceptions::FieldsJson(const Exception& e) {
  const auto* declared = dynamic_cast<const TDeclaredException*>(&e);
  return declared ? declared->FieldsJson() : std::string();
}

}  // namespace vortool
