// What the implementation files of the run-time types share (not part of the public interface):
// the built-in data types, the run-time classes and their instances, the check of a registered
// class against a structure of the description, and the reading of typed storage into values.
//
//   dynamic_types.cpp          TRODynamicTypes: building the types of a description, the registry
//   dynamic_classes.cpp        the run-time structure and array classes and their instances
//   dynamic_compatibility.cpp  whether a registered class serves a structure of the description
//   dynamic_storage.cpp        value kinds and names of descriptors; values to and from storage
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vor/core/object.h"
#include "vor/core/properties.h"
#include "vor/core/strings.h"
#include "vor/core/typeinfo.h"
#include "vor/remoting/binary_stream.h"
#include "vor/remoting/complex_types.h"
#include "vor/remoting/dynamic_types.h"
#include "vor/remoting/dynamic_value.h"
#include "vor/remoting/rodl_library.h"
#include "vor/remoting/xml_node.h"

namespace vor::dynamic_detail {

// ---- built-in data types ----

struct TBuiltin {
  std::string_view Name;
  TRODynamicKind Kind;
  const TTypeInfo* Type;
};

inline const std::array<TBuiltin, 14>& Builtins() {
  static const std::array<TBuiltin, 14> table = {{
      {"Integer", dkInteger, TypeInfoOf<int32_t>()},
      {"Int64", dkInt64, TypeInfoOf<int64_t>()},
      {"Double", dkDouble, TypeInfoOf<double>()},
      {"Currency", dkCurrency, TypeInfoOf<Currency>()},
      {"DateTime", dkDateTime, TypeInfoOf<TDateTime>()},
      {"AnsiString", dkAnsiString, TypeInfoOf<AnsiString>()},
      {"Utf8String", dkUtf8String, TypeInfoOf<UTF8String>()},
      {"WideString", dkWideString, TypeInfoOf<WideString>()},
      {"Boolean", dkBoolean, TypeInfoOf<bool>()},
      {"Variant", dkVariant, TypeInfoOf<Variant>()},
      {"Xml", dkXml, TypeInfoOf<ComPtr<IXMLNode>>()},
      {"Guid", dkGuid, TypeInfoOf<Guid>()},
      {"Decimal", dkDecimal, TypeInfoOf<Decimal>()},
      {"Binary", dkBinary, TypeInfoOf<TROBinaryMemoryStream*>()},
  }};
  return table;
}

inline const TBuiltin* FindBuiltin(std::string_view aName) {
  for (const TBuiltin& b : Builtins()) {
    if (SameText(b.Name, aName)) return &b;
  }
  return nullptr;
}

inline const TBuiltin* BuiltinOf(const TTypeInfo* t) {
  for (const TBuiltin& b : Builtins()) {
    if (b.Type == t) return &b;
  }
  return nullptr;
}

// A compiled value name against a description's: equal without ASCII case, or equal once the
// compiled name's lower-case prefix is left out (scRed for Red).
inline bool SameEnumName(std::string_view compiled, std::string_view described) {
  if (SameText(compiled, described)) return true;
  std::size_t prefix = 0;
  while (prefix < compiled.size() && compiled[prefix] >= 'a' && compiled[prefix] <= 'z') ++prefix;
  return prefix > 0 && prefix < compiled.size() && SameText(compiled.substr(prefix), described);
}

inline bool IsBinaryClass(const TClass* c) {
  return c && c->InheritsFrom(TROBinaryMemoryStream::StaticClass());
}
inline bool IsArrayClass(const TClass* c) {
  return c && c->InheritsFrom(TROArray::StaticClass());
}
inline bool IsStructClass(const TClass* c) {
  return c && c->InheritsFrom(TROComplexType::StaticClass()) && !c->InheritsFrom(TROArray::StaticClass());
}

// Enumerations of registered compiled classes -> the description's enumeration of the same values.
using TEnumAliases = std::unordered_map<const TTypeInfo*, const TTypeInfo*>;

// ---- run-time classes and their instances (dynamic_classes.cpp) ----

class TRODynamicClass;

// Instances of the run-time structure classes: one block holds every field, ancestors' first, at
// the offsets the class computed; class-typed fields own their objects.
class TRODynamicStruct final : public TROComplexType {
 public:
  static const TClass& StaticClass() {
    static const TClass cls("TRODynamicStruct", &TROComplexType::StaticClass(), nullptr, std::span<const TPropInfo>{});
    return cls;
  }
  TRODynamicStruct(const TRODynamicClass* aClass, TCollection* aCollection);
  ~TRODynamicStruct() override;
  TRODynamicStruct(const TRODynamicStruct&) = delete;
  TRODynamicStruct& operator=(const TRODynamicStruct&) = delete;
  const TClass* ClassType() const override;
  unsigned char* Field(uintptr_t anOffset) { return data_ + anOffset; }

 private:
  const TRODynamicClass* class_;
  unsigned char* data_;
};

// Instances of the run-time array classes.
class TRODynamicArray final : public TROArray {
 public:
  static const TClass& StaticClass() {
    static const TClass cls("TRODynamicArray", &TROArray::StaticClass(), nullptr, std::span<const TPropInfo>{});
    return cls;
  }
  TRODynamicArray(const TRODynamicClass* aClass, TCollection* aCollection);
  ~TRODynamicArray() override { RemoveAll(); }
  TRODynamicArray(const TRODynamicArray&) = delete;
  TRODynamicArray& operator=(const TRODynamicArray&) = delete;
  const TClass* ClassType() const override;

  int32_t ElementCount() const override { return count_; }
  const TTypeInfo* ElementType() const override;
  const TClass* ElementClass() const override;
  void* ElementRef(int32_t anIndex) override;
  void StoreElement(int32_t anIndex, TObject* aRef) override;
  void SetElementCount(int32_t aCount) override;
  void RemoveAll() override;

 private:
  void CheckIndex(int32_t anIndex) const;
  bool HoldsObjects() const { return ElementClass() != nullptr; }

  const TRODynamicClass* class_;
  int32_t count_ = 0;
  std::vector<std::unique_ptr<TObject>> objects_;  // object elements
  unsigned char* values_ = nullptr;                // other elements, count_ of them, stride apart
};

TObject* NewDynamicStruct(const TCreateArgs& args);
TObject* NewDynamicArray(const TCreateArgs& args);

inline std::size_t AlignUp(std::size_t n, std::size_t a) {
  return (n + a - 1) / a * a;
}

class TRODynamicClass : public TClass {
 public:
  enum TShape : uint8_t { shStruct, shArray };
  struct TSlot {
    const TTypeInfo* Type;
    std::size_t Offset;
  };

  TRODynamicClass(TShape aShape, std::string_view aName, const TClass* aParent, const TRODynamicTypes* anOwner,
                  const std::vector<std::string>& aFieldNames)
      : TRODynamicClass(aShape, aName, aParent, anOwner, aFieldNames,
                        std::make_unique<TPropInfo[]>(aFieldNames.size())) {}

  TShape Shape;
  const TRODynamicTypes* Owner;
  // Structures: every field's storage (ancestors' first), and the block's size.
  std::vector<TSlot> Slots;
  std::size_t Size = 0;
  bool LaidOut = false;
  // Arrays.
  const TTypeInfo* ElementType = nullptr;

  std::size_t OwnFieldCount() const { return names_.size(); }
  const std::string& OwnFieldName(std::size_t i) const { return names_[i]; }
  TPropInfo& OwnField(std::size_t i) { return props_[i]; }
  const TRODynamicClass* DynamicParent() const {
    const TClass* p = ClassParent();
    return IsDynamicClass(p) ? static_cast<const TRODynamicClass*>(p) : nullptr;
  }

 private:
  TRODynamicClass(TShape aShape, std::string_view aName, const TClass* aParent, const TRODynamicTypes* anOwner,
                  const std::vector<std::string>& aFieldNames, std::unique_ptr<TPropInfo[]> aProps)
      : TClass(aName, aParent, aShape == shStruct ? &NewDynamicStruct : &NewDynamicArray,
               std::span<const TPropInfo>(aProps.get(), aFieldNames.size())),
        Shape(aShape),
        Owner(anOwner),
        props_(std::move(aProps)),
        names_(aFieldNames) {}

  std::unique_ptr<TPropInfo[]> props_;
  std::vector<std::string> names_;  // the property names view these strings
};

// Field accessors of the run-time structure classes; Context is the field's offset.
void GetField(const TObject* anObject, void* aValue, const TPropInfo& self);
void SetField(TObject* anObject, const void* aValue, const TPropInfo& self);
// A class-typed field owns its object: storing another one frees the one it replaces.
void SetObjectField(TObject* anObject, const void* aValue, const TPropInfo& self);
void* FieldRef(TObject* anObject, const TPropInfo& self);

// ---- a registered class against a structure of the description (dynamic_compatibility.cpp) ----

class TCompatibility {
 public:
  // Describe(name) answers the description's enumeration type of that name; every compiled
  // enumeration found compatible is recorded in aliases.
  TCompatibility(const TRODLLibrary& aLibrary, std::function<const TTypeInfo*(std::string_view)> anEnumType,
                 TEnumAliases& anAliases)
      : lib_(aLibrary), enumType_(std::move(anEnumType)), aliases_(anAliases) {}

  // Empty when aClass carries the structure as the description declares it, else the first
  // difference.
  std::string StructMismatch(const TClass* aClass, const TRODLStruct& s);

 private:
  std::string CompareFields(const TClass* aClass, const TRODLStruct& s);
  std::string TypeMismatch(const TTypeInfo* t, std::string_view dataType);

  const TRODLLibrary& lib_;
  std::function<const TTypeInfo*(std::string_view)> enumType_;
  TEnumAliases& aliases_;
  // Per class and structure: the difference, or nullopt while the check is under way.
  std::map<std::pair<const TClass*, std::string>, std::optional<std::string>> results_;
};

// ---- values and storage (dynamic_storage.cpp) ----

// The value held in d, storage of t. aliases, when given, names the enumeration values of registered
// compiled classes as the description does (TRODynamicTypes::ValueFromData).
TRODynamicValue FromData(const TTypeInfo* t, const void* d, const TEnumAliases* aliases, int depth);

}  // namespace vor::dynamic_detail
