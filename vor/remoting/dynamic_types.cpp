#include "vor/remoting/dynamic_types.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vor/core/byte_order.h"
#include "vor/core/exceptions.h"
#include "vor/core/guid.h"
#include "vor/core/properties.h"
#include "vor/core/streaming.h"
#include "vor/core/strings.h"
#include "vor/platform/xml.h"
#include "vor/remoting/binary_stream.h"
#include "vor/remoting/complex_types.h"
#include "vor/remoting/serializer.h"
#include "vor/remoting/xml_node.h"

namespace vor {

// ---- built-in data types ----

namespace {

struct TBuiltin {
  std::string_view Name;
  TRODynamicKind Kind;
  const TTypeInfo* Type;
};

const std::array<TBuiltin, 14>& Builtins() {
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

const TBuiltin* FindBuiltin(std::string_view aName) {
  for (const TBuiltin& b : Builtins()) {
    if (SameText(b.Name, aName)) return &b;
  }
  return nullptr;
}

const TBuiltin* BuiltinOf(const TTypeInfo* t) {
  for (const TBuiltin& b : Builtins()) {
    if (b.Type == t) return &b;
  }
  return nullptr;
}

// A compiled value name against a description's: equal without ASCII case, or equal once the
// compiled name's lower-case prefix is left out (scRed for Red).
bool SameEnumName(std::string_view compiled, std::string_view described) {
  if (SameText(compiled, described)) return true;
  std::size_t prefix = 0;
  while (prefix < compiled.size() && compiled[prefix] >= 'a' && compiled[prefix] <= 'z') ++prefix;
  return prefix > 0 && prefix < compiled.size() && SameText(compiled.substr(prefix), described);
}

bool IsBinaryClass(const TClass* c) {
  return c && c->InheritsFrom(TROBinaryMemoryStream::StaticClass());
}
bool IsArrayClass(const TClass* c) {
  return c && c->InheritsFrom(TROArray::StaticClass());
}
bool IsStructClass(const TClass* c) {
  return c && c->InheritsFrom(TROComplexType::StaticClass()) && !c->InheritsFrom(TROArray::StaticClass());
}

std::mutex& BuildMutex() {
  static std::mutex m;
  return m;
}

constexpr int kMaxDepth = TROSerializer::kMaxNestingDepth;

// Enumerations of registered compiled classes -> the description's enumeration of the same values.
using TEnumAliases = std::unordered_map<const TTypeInfo*, const TTypeInfo*>;

}  // namespace

// ---- run-time classes and their instances ----

namespace {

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

void* AlignedNew(std::size_t size) {
  return ::operator new(size ? size : 1, std::align_val_t(16));
}
void AlignedDelete(void* p) {
  ::operator delete(p, std::align_val_t(16));
}

std::size_t AlignUp(std::size_t n, std::size_t a) {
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

TObject* NewDynamicStruct(const TCreateArgs& args) {
  return new TRODynamicStruct(static_cast<const TRODynamicClass*>(args.Class), args.Collection);
}

TObject* NewDynamicArray(const TCreateArgs& args) {
  return new TRODynamicArray(static_cast<const TRODynamicClass*>(args.Class), args.Collection);
}

TRODynamicStruct::TRODynamicStruct(const TRODynamicClass* aClass, TCollection* aCollection)
    : TROComplexType(aCollection), class_(aClass), data_(static_cast<unsigned char*>(AlignedNew(aClass->Size))) {
  for (const auto& slot : class_->Slots) slot.Type->Ops.Construct(data_ + slot.Offset);
}

TRODynamicStruct::~TRODynamicStruct() {
  for (const auto& slot : class_->Slots) {
    void* p = data_ + slot.Offset;
    if (slot.Type->Kind == tkClass) delete slot.Type->Ops.GetObject(p);
    slot.Type->Ops.Destroy(p);
  }
  AlignedDelete(data_);
}

const TClass* TRODynamicStruct::ClassType() const {
  return class_;
}

TRODynamicArray::TRODynamicArray(const TRODynamicClass* aClass, TCollection* aCollection)
    : TROArray(aCollection), class_(aClass) {}

const TClass* TRODynamicArray::ClassType() const {
  return class_;
}
const TTypeInfo* TRODynamicArray::ElementType() const {
  return class_->ElementType;
}
const TClass* TRODynamicArray::ElementClass() const {
  return class_->ElementType->Kind == tkClass ? class_->ElementType->ClassType : nullptr;
}

void TRODynamicArray::CheckIndex(int32_t anIndex) const {
  if (anIndex < 0 || anIndex >= count_) throw EListError::CreateFmt("List index out of bounds (%d)", anIndex);
}

void* TRODynamicArray::ElementRef(int32_t anIndex) {
  CheckIndex(anIndex);
  if (HoldsObjects()) return objects_[static_cast<std::size_t>(anIndex)].get();
  const TValueOps& ops = class_->ElementType->Ops;
  return values_ + static_cast<std::size_t>(anIndex) * AlignUp(ops.Size, ops.Align);
}

void TRODynamicArray::StoreElement(int32_t anIndex, TObject* aRef) {
  std::unique_ptr<TObject> incoming(aRef);
  CheckIndex(anIndex);
  if (!HoldsObjects()) return;
  objects_[static_cast<std::size_t>(anIndex)] = std::move(incoming);
}

void TRODynamicArray::SetElementCount(int32_t aCount) {
  const int32_t count = aCount > 0 ? aCount : 0;
  if (HoldsObjects()) {
    objects_.resize(static_cast<std::size_t>(count));
    count_ = count;
    return;
  }
  if (count == count_) return;
  const TValueOps& ops = class_->ElementType->Ops;
  const std::size_t stride = AlignUp(ops.Size, ops.Align);
  auto* fresh = static_cast<unsigned char*>(AlignedNew(stride * static_cast<std::size_t>(count)));
  int32_t built = 0;
  try {
    for (; built < count; ++built) ops.Construct(fresh + stride * static_cast<std::size_t>(built));
    const int32_t kept = std::min(count, count_);
    for (int32_t i = 0; i < kept; ++i) {
      ops.Copy(fresh + stride * static_cast<std::size_t>(i), values_ + stride * static_cast<std::size_t>(i));
    }
  } catch (...) {
    for (int32_t i = 0; i < built; ++i) ops.Destroy(fresh + stride * static_cast<std::size_t>(i));
    AlignedDelete(fresh);
    throw;
  }
  RemoveAll();
  values_ = fresh;
  count_ = count;
}

void TRODynamicArray::RemoveAll() {
  if (HoldsObjects()) {
    objects_.clear();
  } else if (values_) {
    const TValueOps& ops = class_->ElementType->Ops;
    const std::size_t stride = AlignUp(ops.Size, ops.Align);
    for (int32_t i = 0; i < count_; ++i) ops.Destroy(values_ + stride * static_cast<std::size_t>(i));
    AlignedDelete(values_);
    values_ = nullptr;
  }
  count_ = 0;
}

// Field accessors of the run-time structure classes; Context is the field's offset.
void GetField(const TObject* anObject, void* aValue, const TPropInfo& self) {
  auto* s = static_cast<TRODynamicStruct*>(const_cast<TObject*>(anObject));
  self.PropType->Ops.Copy(aValue, s->Field(self.Context));
}

void SetField(TObject* anObject, const void* aValue, const TPropInfo& self) {
  self.PropType->Ops.Copy(static_cast<TRODynamicStruct*>(anObject)->Field(self.Context), aValue);
}

// A class-typed field owns its object: storing another one frees the one it replaces.
void SetObjectField(TObject* anObject, const void* aValue, const TPropInfo& self) {
  const TValueOps& ops = self.PropType->Ops;
  void* slot = static_cast<TRODynamicStruct*>(anObject)->Field(self.Context);
  TObject* incoming = ops.GetObject(aValue);
  TObject* held = ops.GetObject(slot);
  if (held == incoming) return;
  ops.SetObject(slot, incoming);
  delete held;
}

void* FieldRef(TObject* anObject, const TPropInfo& self) {
  return static_cast<TRODynamicStruct*>(anObject)->Field(self.Context);
}

}  // namespace

bool IsDynamicClass(const TClass* aClass) {
  if (!aClass) return false;
  const TClass* s = &TRODynamicStruct::StaticClass();
  const TClass* a = &TRODynamicArray::StaticClass();
  return aClass != s && aClass != a && (aClass->InheritsFrom(s) || aClass->InheritsFrom(a));
}

const TTypeInfo* DynamicArrayElementType(const TClass* anArrayClass) {
  if (!IsArrayClass(anArrayClass)) return nullptr;
  if (IsDynamicClass(anArrayClass)) return static_cast<const TRODynamicClass*>(anArrayClass)->ElementType;
  if (anArrayClass->IsAbstract()) return nullptr;
  // A compiled array tells its element type through an instance.
  return anArrayClass->Create<TROArray>()->ElementType();
}

// ---- compatibility of a registered class with a structure of the description ----

namespace {

// The elements of a structure with those of its ancestors, ancestors first; an element declared
// again replaces the ancestor's in place (as published properties do).
std::vector<TRODLElement> AllElements(const TRODLLibrary& lib, const TRODLStruct& s) {
  std::vector<const TRODLStruct*> chain;
  for (const TRODLStruct* c = &s; c && chain.size() < 64;) {
    if (std::find(chain.begin(), chain.end(), c) != chain.end()) break;
    chain.push_back(c);
    c = c->Ancestor.empty() ? nullptr : lib.FindStruct(c->Ancestor);
  }
  std::vector<TRODLElement> out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const TRODLElement& e : (*it)->Elements) {
      auto same = std::find_if(out.begin(), out.end(), [&](const TRODLElement& o) { return SameText(o.Name, e.Name); });
      if (same != out.end()) {
        *same = e;
      } else {
        out.push_back(e);
      }
    }
  }
  return out;
}

class TCompatibility {
 public:
  // Describe(name) answers the description's enumeration type of that name; every compiled
  // enumeration found compatible is recorded in aliases.
  TCompatibility(const TRODLLibrary& aLibrary, std::function<const TTypeInfo*(std::string_view)> anEnumType,
                 TEnumAliases& anAliases)
      : lib_(aLibrary), enumType_(std::move(anEnumType)), aliases_(anAliases) {}

  // Empty when aClass carries the structure as the description declares it, else the first
  // difference.
  std::string StructMismatch(const TClass* aClass, const TRODLStruct& s) {
    const auto key = std::make_pair(aClass, LowerCase(s.Name));
    auto [it, fresh] = results_.emplace(key, std::nullopt);
    if (!fresh) return it->second.value_or(std::string());  // a recursive use being checked fits so far
    std::string why = CompareFields(aClass, s);
    results_[key] = why;
    return why;
  }

 private:
  std::string CompareFields(const TClass* aClass, const TRODLStruct& s) {
    std::vector<const TPropInfo*> props;
    for (const TPropInfo* p : aClass->Properties()) {
      if (p->PropType->Kind != tkMethod) props.push_back(p);
    }
    std::vector<TRODLElement> elements = AllElements(lib_, s);
    auto byName = [](std::string_view a, std::string_view b) { return ByteWiseNameLess(a, b); };
    std::stable_sort(props.begin(), props.end(),
                     [&](const TPropInfo* a, const TPropInfo* b) { return byName(a->Name, b->Name); });
    std::stable_sort(elements.begin(), elements.end(),
                     [&](const TRODLElement& a, const TRODLElement& b) { return byName(a.Name, b.Name); });
    if (props.size() != elements.size()) {
      return Format("it has %d fields, the description %d", static_cast<int64_t>(props.size()),
                    static_cast<int64_t>(elements.size()));
    }
    for (std::size_t i = 0; i < props.size(); ++i) {
      if (!SameText(props[i]->Name, elements[i].Name)) {
        return Format("its field %s stands where the description has %s", props[i]->Name, elements[i].Name);
      }
      if (!props[i]->Set || !props[i]->Get) return Format("its field %s cannot be read and written", props[i]->Name);
      std::string why = TypeMismatch(props[i]->PropType, elements[i].DataType);
      if (!why.empty()) return Format("field %s: %s", elements[i].Name, why);
    }
    return {};
  }

  std::string TypeMismatch(const TTypeInfo* t, std::string_view dataType) {
    const std::string other = Format("%s where the description has %s", t->Name, dataType);
    if (const TBuiltin* b = FindBuiltin(dataType)) {
      if (b->Kind == dkBinary) return t->Kind == tkClass && IsBinaryClass(t->ClassType) ? std::string() : other;
      // Inside a structure both 8-bit string types travel alike.
      if (b->Kind == dkAnsiString || b->Kind == dkUtf8String) {
        return t == TypeInfoOf<AnsiString>() || t == TypeInfoOf<UTF8String>() ? std::string() : other;
      }
      return t == b->Type ? std::string() : other;
    }
    if (const TRODLStruct* s = lib_.FindStruct(dataType)) {
      if (t->Kind != tkClass || !IsStructClass(t->ClassType)) return other;
      if (FindComplexTypeClass(s->Name) != t->ClassType) {
        return Format("class %s is not the class registered for %s", t->ClassType->ClassName(), s->Name);
      }
      std::string why = StructMismatch(t->ClassType, *s);
      return why.empty() ? why : Format("%s: %s", t->ClassType->ClassName(), why);
    }
    if (const TRODLArray* a = lib_.FindArray(dataType)) {
      if (t->Kind != tkClass || !IsArrayClass(t->ClassType)) return other;
      const TTypeInfo* element = DynamicArrayElementType(t->ClassType);
      if (!element) return Format("%s is abstract", t->Name);
      std::string why = TypeMismatch(element, a->ElementType);
      return why.empty() ? why : Format("elements of %s: %s", t->Name, why);
    }
    if (const TRODLEnum* e = lib_.FindEnum(dataType)) {
      if (t->Kind != tkEnumeration || t == TypeInfoOf<bool>() || !t->Enum) return other;
      const auto& names = t->Enum->Names;
      bool same = names.size() == e->Values.size();
      for (std::size_t i = 0; same && i < names.size(); ++i) same = SameEnumName(names[i], e->Values[i]);
      if (!same) return Format("the values of %s differ from those of %s", t->Name, e->Name);
      if (const TTypeInfo* described = enumType_(e->Name); described && described != t) aliases_[t] = described;
      return {};
    }
    return Format("unknown data type \"%s\"", dataType);
  }

 private:
  const TRODLLibrary& lib_;
  std::function<const TTypeInfo*(std::string_view)> enumType_;
  TEnumAliases& aliases_;
  // Per class and structure: the difference, or nullopt while the check is under way.
  std::map<std::pair<const TClass*, std::string>, std::optional<std::string>> results_;
};

}  // namespace

// ---- TRODynamicTypes ----

struct TRODynamicTypes::TImpl {
  enum TEntryKind : uint8_t { ekStruct, ekArray, ekEnum };
  struct TEntry {
    TEntryKind Kind;
    const TRODLStruct* Struct = nullptr;
    const TRODLArray* Array = nullptr;
    const TRODLEnum* Enum = nullptr;
    const TTypeInfo* Type = nullptr;     // set once usable
    std::string Error;                   // set when unusable
    TRODynamicClass* Class = nullptr;    // built here
    const TClass* Registered = nullptr;  // a registered class that serves the structure
    bool Visiting = false;
  };

  explicit TImpl(const TRODLLibrary& aLibrary) : Library(aLibrary) {}

  TRODLLibrary Library;
  std::unordered_map<std::string, TEntry> Entries;  // by lower-case name
  std::vector<std::unique_ptr<TRODynamicClass>> Classes;
  std::vector<std::unique_ptr<TEnumInfo>> EnumInfos;
  std::vector<std::unique_ptr<TTypeInfo>> EnumTypes;
  std::vector<const TClass*> Registered;  // registered by this object
  std::vector<std::shared_ptr<const TRODynamicTypes>> Borrowed;
  // These types, for other builds to take a reference. Locking a weak pointer of the very type
  // held matters: converting one (as weak_from_this() on a const object does) takes and drops a
  // strong reference on the way, and under the build lock that may be the last one.
  std::weak_ptr<const TRODynamicTypes> Self;
  TEnumAliases EnumAliases;

  TEntry* Find(std::string_view aName) {
    auto it = Entries.find(LowerCase(aName));
    return it == Entries.end() ? nullptr : &it->second;
  }

  const TTypeInfo* Resolve(std::string_view aDataType, std::string& why) {
    if (const TBuiltin* b = FindBuiltin(aDataType)) return b->Type;
    TEntry* e = Find(aDataType);
    if (!e) {
      why = Format("unknown data type \"%s\"", aDataType);
      return nullptr;
    }
    if (!e->Error.empty()) {
      why = e->Error;
      return nullptr;
    }
    if (e->Registered) return e->Registered->TypeInfo();
    if (e->Class) return e->Class->TypeInfo();
    return e->Type;
  }
};

TRODynamicTypes::TRODynamicTypes(const TRODLLibrary& aLibrary) : impl_(std::make_unique<TImpl>(aLibrary)) {}

std::shared_ptr<const TRODynamicTypes> TRODynamicTypes::Create(const TRODLLibrary& aLibrary) {
  std::shared_ptr<TRODynamicTypes> types(new TRODynamicTypes(aLibrary));
  types->impl_->Self = types;
  std::vector<std::shared_ptr<const TRODynamicTypes>> unused;  // outlives the lock below
  {
    std::lock_guard<std::mutex> g(BuildMutex());
    types->Build(unused);
  }
  return types;
}

TRODynamicTypes::~TRODynamicTypes() {
  std::lock_guard<std::mutex> g(BuildMutex());
  for (const TClass* c : impl_->Registered) RemoveComplexTypeClass(c);
  for (const auto& c : impl_->Classes) ForgetSerializerClass(c.get());
  // The classes themselves go with impl_, after the lock: nobody can find them any more.
}

const TRODLLibrary& TRODynamicTypes::Library() const {
  return impl_->Library;
}

const TTypeInfo* TRODynamicTypes::TypeOf(std::string_view aDataType) const {
  if (const TBuiltin* b = FindBuiltin(aDataType)) return b->Type;
  auto it = impl_->Entries.find(LowerCase(aDataType));
  if (it == impl_->Entries.end()) throw ERODLError::CreateFmt("Unknown data type \"%s\"", aDataType);
  const TImpl::TEntry& e = it->second;
  if (!e.Error.empty()) throw EROException(e.Error);
  return e.Type;
}

void TRODynamicTypes::Build(std::vector<std::shared_ptr<const TRODynamicTypes>>& unused) {
  TImpl& m = *impl_;
  const TRODLLibrary& lib = m.Library;
  using TEntry = TImpl::TEntry;

  // A name declared twice keeps its first declaration (structures, then arrays, then
  // enumerations); a declared type named like a built-in one is never reached.
  auto add = [&](std::string_view name, TImpl::TEntryKind kind) -> TEntry* {
    auto [it, fresh] = m.Entries.emplace(LowerCase(name), TEntry{kind});
    return fresh ? &it->second : nullptr;
  };
  for (const TRODLStruct& s : lib.Structs) {
    if (TEntry* e = add(s.Name, TImpl::ekStruct)) e->Struct = &s;
  }
  for (const TRODLArray& a : lib.Arrays) {
    if (TEntry* e = add(a.Name, TImpl::ekArray)) e->Array = &a;
  }
  for (const TRODLEnum& en : lib.Enums) {
    TEntry* e = add(en.Name, TImpl::ekEnum);
    if (!e) continue;
    e->Enum = &en;
    auto info = std::make_unique<TEnumInfo>();
    info->Names = en.Values;
    auto type = std::make_unique<TTypeInfo>();
    type->Kind = tkEnumeration;
    type->Name = en.Name;
    type->OrdType = otULong;
    type->Enum = info.get();
    type->Ops = detail::OpsFor<uint32_t>();
    detail::AddOrdinalOps<uint32_t>(type->Ops);
    e->Type = type.get();
    m.EnumInfos.push_back(std::move(info));
    m.EnumTypes.push_back(std::move(type));
  }

  // Which structures a registered class serves.
  TCompatibility compatibility(
      lib,
      [&](std::string_view name) -> const TTypeInfo* {
        TEntry* e = m.Find(name);
        return e && e->Kind == TImpl::ekEnum ? e->Type : nullptr;
      },
      m.EnumAliases);
  for (auto& [key, e] : m.Entries) {
    if (e.Kind != TImpl::ekStruct) continue;
    const std::string& name = e.Struct->Name;
    const TClass* found = FindComplexTypeClass(name);
    std::shared_ptr<const TRODynamicTypes> owner;
    if (found && IsDynamicClass(found)) {
      owner = static_cast<const TRODynamicClass*>(found)->Owner->impl_->Self.lock();
      if (!owner) {
        // Its types are being destroyed and wait for the lock held here: take their place.
        RemoveComplexTypeClass(found);
        found = nullptr;
      }
    }
    if (found) {
      const std::string why = IsStructClass(found) ? compatibility.StructMismatch(found, *e.Struct)
                                                   : std::string("it is not a structure class");
      if (why.empty()) {
        e.Registered = found;
        e.Type = found->TypeInfo();
        if (owner && owner.get() != this) m.Borrowed.push_back(std::move(owner));
      } else {
        e.Error = Format("Structure \"%s\" of the service description does not match the registered class %s: %s", name,
                         found->ClassName(), why);
      }
    } else if (GetClass(name)) {
      e.Error = Format("Class \"%s\" is already registered", name);
    }
    if (owner) unused.push_back(std::move(owner));
  }

  // The run-time classes: arrays, then structures after their ancestors.
  for (auto& [key, e] : m.Entries) {
    if (e.Kind != TImpl::ekArray) continue;
    m.Classes.push_back(std::make_unique<TRODynamicClass>(
        TRODynamicClass::shArray, e.Array->Name, &TRODynamicArray::StaticClass(), this, std::vector<std::string>{}));
    e.Class = m.Classes.back().get();
  }
  std::function<void(TEntry&)> buildStruct = [&](TEntry& e) {
    if (e.Class || e.Registered || !e.Error.empty()) return;
    const TRODLStruct& s = *e.Struct;
    const TClass* parent = &TRODynamicStruct::StaticClass();
    if (!s.Ancestor.empty()) {
      TEntry* a = m.Find(s.Ancestor);
      if (!a || a->Kind != TImpl::ekStruct) {
        e.Error = Format("Structure \"%s\" derives from \"%s\", which the service description does not declare", s.Name,
                         s.Ancestor);
        return;
      }
      if (a->Visiting || a == &e) {
        e.Error = Format("Structure \"%s\" derives from itself", s.Name);
        return;
      }
      e.Visiting = true;
      buildStruct(*a);
      e.Visiting = false;
      if (!a->Error.empty()) {
        e.Error = Format("Structure \"%s\" derives from %s: %s", s.Name, a->Struct->Name, a->Error);
        return;
      }
      if (a->Registered && !IsDynamicClass(a->Registered)) {
        e.Error = Format(
            "Structure \"%s\" derives from %s, which the compiled class %s serves: a structure built at "
            "run time cannot derive from it",
            s.Name, a->Struct->Name, a->Registered->ClassName());
        return;
      }
      parent = a->Registered ? a->Registered : a->Class;
    }
    std::vector<std::string> names;
    for (const TRODLElement& el : s.Elements) names.push_back(el.Name);
    m.Classes.push_back(std::make_unique<TRODynamicClass>(TRODynamicClass::shStruct, s.Name, parent, this, names));
    e.Class = m.Classes.back().get();
  };
  for (auto& [key, e] : m.Entries) {
    if (e.Kind == TImpl::ekStruct) buildStruct(e);
  }

  // A type is usable when every type it uses is: repeat until nothing changes.
  for (bool changed = true; changed;) {
    changed = false;
    for (auto& [key, e] : m.Entries) {
      if (!e.Class || !e.Error.empty()) continue;
      std::string why;
      if (e.Kind == TImpl::ekArray) {
        if (!m.Resolve(e.Array->ElementType, why)) {
          e.Error = Format("Array \"%s\": %s", e.Array->Name, why);
        }
      } else {
        const TRODynamicClass* parent = e.Class->DynamicParent();
        TEntry* a = parent && parent->Owner == this ? m.Find(parent->ClassName()) : nullptr;
        if (a && !a->Error.empty()) {
          e.Error = Format("Structure \"%s\" derives from %s: %s", e.Struct->Name, a->Struct->Name, a->Error);
        }
        for (const TRODLElement& el : e.Struct->Elements) {
          if (!e.Error.empty()) break;
          if (!m.Resolve(el.DataType, why))
            e.Error = Format("Structure \"%s\", field %s: %s", e.Struct->Name, el.Name, why);
        }
      }
      changed = changed || !e.Error.empty();
    }
  }

  // Property tables and field layouts, ancestors first.
  std::function<void(TRODynamicClass&, const TRODLStruct&)> layOut = [&](TRODynamicClass& c, const TRODLStruct& s) {
    if (c.LaidOut) return;
    if (const TRODynamicClass* parent = c.DynamicParent()) {
      if (parent->Owner == this && !parent->LaidOut) {
        TEntry* a = m.Find(parent->ClassName());
        layOut(*a->Class, *a->Struct);
      }
      c.Slots = parent->Slots;
      c.Size = parent->Size;
    }
    for (std::size_t i = 0; i < c.OwnFieldCount(); ++i) {
      std::string why;
      const TTypeInfo* type = m.Resolve(s.Elements[i].DataType, why);
      const std::size_t offset = AlignUp(c.Size, type->Ops.Align);
      c.Size = offset + type->Ops.Size;
      c.Slots.push_back({type, offset});
      TPropInfo& p = c.OwnField(i);
      p.Name = c.OwnFieldName(i);
      p.PropType = type;
      p.Get = &GetField;
      p.Set = type->Kind == tkClass ? &SetObjectField : &SetField;
      p.Ref = type->Kind == tkClass ? nullptr : &FieldRef;  // class fields go through Set, which owns
      p.Context = offset;
    }
    c.LaidOut = true;
  };
  for (auto& [key, e] : m.Entries) {
    if (!e.Class || !e.Error.empty()) continue;
    if (e.Kind == TImpl::ekArray) {
      std::string why;
      e.Class->ElementType = m.Resolve(e.Array->ElementType, why);
    } else {
      layOut(*e.Class, *e.Struct);
    }
  }

  for (auto& [key, e] : m.Entries) {
    if (!e.Class || !e.Error.empty()) continue;
    e.Type = e.Class->TypeInfo();
    if (e.Kind == TImpl::ekStruct) {
      AddComplexTypeClass(e.Class);
      m.Registered.push_back(e.Class);
    }
  }
}

// ---- values and storage ----

TRODynamicKind DynamicKindOf(const TTypeInfo* aType) {
  if (const TBuiltin* b = BuiltinOf(aType)) return b->Kind;
  if (aType->Kind == tkEnumeration && aType->Enum) return dkEnum;
  if (aType->Kind == tkClass) {
    if (IsBinaryClass(aType->ClassType)) return dkBinary;
    if (IsArrayClass(aType->ClassType)) return dkArray;
    if (IsStructClass(aType->ClassType)) return dkStruct;
  }
  throw ERODynamicValueError::CreateFmt("Type \"%s\" has no dynamic value form", aType->Name);
}

std::string DynamicTypeName(const TTypeInfo* aType) {
  if (const TBuiltin* b = BuiltinOf(aType)) return std::string(b->Name);
  if (aType->Kind == tkClass && IsBinaryClass(aType->ClassType)) return "Binary";
  if (aType->Kind == tkClass) return std::string(aType->ClassType->ClassName());
  return aType->Name;
}

int DynamicEnumIndex(const TTypeInfo* anEnum, std::string_view aName) {
  if (!anEnum || !anEnum->Enum) return -1;
  const std::vector<std::string>& names = anEnum->Enum->Names;
  const int exact = anEnum->Enum->IndexOf(aName);
  if (exact >= 0) return exact;
  // Either side may carry the prefix: a value read into a compiled class, given to the
  // description's enumeration, and the other way round.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (SameEnumName(names[i], aName) || SameEnumName(aName, names[i])) return static_cast<int>(i);
  }
  return -1;
}

namespace {

[[noreturn]] void Misfit(std::string_view aPath, const TTypeInfo* aType, std::string_view aDetail) {
  throw ERODynamicValueError::CreateFmt("%s (%s): %s", aPath, DynamicTypeName(aType), aDetail);
}

[[noreturn]] void WrongKind(std::string_view aPath, const TTypeInfo* aType, const TRODynamicValue& v) {
  Misfit(aPath, aType, Format("got a %s value", DynamicKindName(v.Kind())));
}

// The value as a whole number when it is one exactly.
bool ExactInteger(const TRODynamicValue& v, int64_t& out) {
  switch (v.Kind()) {
    case dkInteger:
    case dkInt64:
      out = v.AsInt64();
      return true;
    case dkDouble: {
      const double d = v.AsDouble();
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::trunc(d) != d) return false;
      out = static_cast<int64_t>(d);
      return true;
    }
    case dkCurrency: {
      const int64_t scaled = v.AsCurrency().Scaled;
      if (scaled % 10000 != 0) return false;
      out = scaled / 10000;
      return true;
    }
    default:
      return false;
  }
}

bool IsStringKind(TRODynamicKind k) {
  return k == dkAnsiString || k == dkUtf8String || k == dkWideString;
}

std::string AsUtf8(const TRODynamicValue& v) {
  switch (v.Kind()) {
    case dkAnsiString:
      return AnsiToUtf8(v.Text());
    case dkWideString:
      return Utf16ToUtf8(v.AsWideString());
    default:
      return v.Text();
  }
}

std::string AsAnsi(const TRODynamicValue& v) {
  switch (v.Kind()) {
    case dkUtf8String:
      return Utf8ToAnsi(v.Text());
    case dkWideString:
      return WideToAnsi(v.AsWideString());
    default:
      return v.Text();
  }
}

WideString AsWide(const TRODynamicValue& v) {
  switch (v.Kind()) {
    case dkAnsiString:
      return AnsiToWide(v.Text());
    case dkUtf8String:
      return Utf8ToUtf16(v.Text());
    default:
      return v.AsWideString();
  }
}

// A text given for a Guid, Xml or Decimal: those kinds themselves or a string.
bool TextFor(const TRODynamicValue& v, TRODynamicKind own, std::string& out) {
  if (v.Kind() == own || v.Kind() == dkUtf8String) {
    out = v.Text();
  } else if (v.Kind() == dkAnsiString || v.Kind() == dkWideString) {
    out = AsUtf8(v);
  } else {
    return false;
  }
  return true;
}

std::string Quoted(std::string_view text) {
  constexpr std::size_t kShown = 60;
  return "\"" + std::string(text.substr(0, kShown)) + (text.size() > kShown ? "...\"" : "\"");
}

TRODynamicValue FromObject(const TTypeInfo* aType, TObject* anObject, const TEnumAliases* aliases, int depth);

TRODynamicValue FromData(const TTypeInfo* t, const void* d, const TEnumAliases* aliases, int depth) {
  if (depth > kMaxDepth) throw ERODynamicValueError::CreateFmt("Values are nested deeper than %d levels", kMaxDepth);
  switch (DynamicKindOf(t)) {
    case dkInteger:
      return TRODynamicValue::FromInteger(*static_cast<const int32_t*>(d));
    case dkInt64:
      return TRODynamicValue::FromInt64(*static_cast<const int64_t*>(d));
    case dkDouble:
      return TRODynamicValue::FromDouble(*static_cast<const double*>(d));
    case dkCurrency:
      return TRODynamicValue::FromCurrency(*static_cast<const Currency*>(d));
    case dkDateTime:
      return TRODynamicValue::FromDateTime(*static_cast<const TDateTime*>(d));
    case dkAnsiString:
      return TRODynamicValue::FromAnsiString(*static_cast<const std::string*>(d));
    case dkUtf8String:
      return TRODynamicValue::FromUtf8String(*static_cast<const UTF8String*>(d));
    case dkWideString:
      return TRODynamicValue::FromWideString(*static_cast<const WideString*>(d));
    case dkBoolean:
      return TRODynamicValue::FromBoolean(*static_cast<const bool*>(d));
    case dkVariant:
      return TRODynamicValue::FromVariant(*static_cast<const Variant*>(d));
    case dkGuid:
      return TRODynamicValue::FromGuid(*static_cast<const Guid*>(d));
    case dkXml: {
      const auto& node = *static_cast<const ComPtr<IXMLNode>*>(d);
      return node ? TRODynamicValue::FromXml(Utf16ToUtf8(node->GetXML())) : TRODynamicValue::Null(dkXml, "Xml");
    }
    case dkDecimal: {
      const Variant& v = *static_cast<const Decimal*>(d);
      if (v.VarType() == (varArray | varByte) && v.ArrayDimCount() == 1 && v.Elements().size() == 16) {
        uint8_t bytes[16];
        const std::vector<uint8_t> raw = v.ToBytes();
        std::copy(raw.begin(), raw.end(), bytes);
        return TRODynamicValue::FromDecimal(Decimal::BytesToText(bytes));
      }
      return TRODynamicValue::FromDecimal(v.IsNull() || v.IsEmpty() ? std::string("0") : v.ToString());
    }
    case dkEnum: {
      const int64_t ordinal = t->Ops.GetOrdinal(d);
      const TTypeInfo* named = t;
      if (aliases) {
        auto it = aliases->find(t);
        if (it != aliases->end()) named = it->second;
      }
      return TRODynamicValue::FromEnum(named->Name, std::string(named->Enum->NameOf(ordinal)), ordinal);
    }
    case dkBinary:
    case dkStruct:
    case dkArray:
      return FromObject(t, t->Ops.GetObject(d), aliases, depth);
    case dkEmpty:
      break;
  }
  throw ERODynamicValueError::CreateFmt("Type \"%s\" has no dynamic value form", t->Name);
}

TRODynamicValue FromObject(const TTypeInfo* t, TObject* obj, const TEnumAliases* aliases, int depth) {
  const TRODynamicKind kind = DynamicKindOf(t);
  if (!obj) return TRODynamicValue::Null(kind, DynamicTypeName(t));
  if (kind == dkBinary) return TRODynamicValue::FromBinary(static_cast<TROBinaryMemoryStream*>(obj)->ToString());
  if (kind == dkArray) {
    auto* array = static_cast<TROArray*>(obj);
    TRODynamicValue out = TRODynamicValue::NewArray(std::string(obj->ClassName()));
    const TTypeInfo* element = array->ElementType();
    const bool objects = array->ElementClass() != nullptr;
    const int32_t count = array->ElementCount();
    out.Items().reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      out.Add(objects ? FromObject(element, static_cast<TObject*>(array->ElementRef(i)), aliases, depth + 1)
                      : FromData(element, array->ElementRef(i), aliases, depth + 1));
    }
    return out;
  }
  TRODynamicValue out = TRODynamicValue::NewStruct(std::string(obj->ClassName()));
  for (const TPropInfo* p : obj->ClassType()->Properties()) {
    if (p->PropType->Kind == tkMethod || !p->Get) continue;
    TTypedValue value(p->PropType);
    p->Get(obj, value.Data(), *p);
    out.SetField(p->Name, FromData(p->PropType, value.Data(), aliases, depth + 1));
  }
  return out;
}

void ToData(const TRODynamicValue& v, const TTypeInfo* t, void* d, const std::string& path, int depth);

// A new object for a class-typed value (none for a null), owned by the caller.
std::unique_ptr<TObject> NewObject(const TRODynamicValue& v, const TTypeInfo* t, const std::string& path, int depth) {
  const TRODynamicKind kind = DynamicKindOf(t);
  if (v.Kind() != kind) WrongKind(path, t, v);
  if (v.IsNull()) return nullptr;
  const TClass* cls = t->ClassType;
  if (kind == dkStruct && !v.TypeName().empty() && !SameText(v.TypeName(), cls->ClassName())) {
    // A descendant of the declared structure, by its registered class.
    const TClass* named = FindComplexTypeClass(v.TypeName());
    if (!named || !named->InheritsFrom(cls)) {
      Misfit(path, t, Format("%s is not a structure derived from %s", Quoted(v.TypeName()), cls->ClassName()));
    }
    cls = named;
  }
  if (cls->IsAbstract()) Misfit(path, t, Format("class %s cannot be instantiated", cls->ClassName()));
  std::unique_ptr<TObject> obj(cls->NewInstance());
  if (kind == dkBinary) {
    static_cast<TROBinaryMemoryStream*>(obj.get())->LoadFromString(v.Text());
    return obj;
  }
  if (kind == dkArray) {
    auto* array = static_cast<TROArray*>(obj.get());
    const auto& items = v.Items();
    if (items.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) Misfit(path, t, "too many items");
    array->SetElementCount(static_cast<int32_t>(items.size()));
    const TTypeInfo* element = array->ElementType();
    const bool objects = array->ElementClass() != nullptr;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string itemPath = path + "[" + std::to_string(i) + "]";
      const auto index = static_cast<int32_t>(i);
      if (objects) {
        array->StoreElement(index, NewObject(items[i], element, itemPath, depth + 1).release());
      } else {
        ToData(items[i], element, array->ElementRef(index), itemPath, depth + 1);
      }
    }
    return obj;
  }
  for (std::size_t i = 0; i < v.FieldCount(); ++i) {
    const std::string& name = v.FieldName(i);
    const TPropInfo* p = cls->FindProperty(name);
    if (!p || p->PropType->Kind == tkMethod) {
      throw ERODynamicValueError::CreateFmt("%s.%s: structure %s has no field %s", path, name, cls->ClassName(), name);
    }
    if (!p->Set) throw ERODynamicValueError::CreateFmt("%s.%s: the field cannot be written", path, name);
    TTypedValue value(p->PropType);
    ToData(v.FieldValue(i), p->PropType, value.Data(), path + "." + std::string(p->Name), depth + 1);
    p->Set(obj.get(), value.Data(), *p);
  }
  return obj;
}

void ToData(const TRODynamicValue& v, const TTypeInfo* t, void* d, const std::string& path, int depth) {
  if (depth > kMaxDepth)
    throw ERODynamicValueError::CreateFmt("%s: values are nested deeper than %d levels", path, kMaxDepth);
  if (v.IsEmpty()) Misfit(path, t, "no value");
  const TRODynamicKind kind = DynamicKindOf(t);
  int64_t whole = 0;
  switch (kind) {
    case dkInteger:
      if (!ExactInteger(v, whole)) WrongKind(path, t, v);
      if (whole < std::numeric_limits<int32_t>::min() || whole > std::numeric_limits<int32_t>::max()) {
        Misfit(path, t, Format("%d is out of range", whole));
      }
      *static_cast<int32_t*>(d) = static_cast<int32_t>(whole);
      return;
    case dkInt64:
      if (!ExactInteger(v, whole)) WrongKind(path, t, v);
      *static_cast<int64_t*>(d) = whole;
      return;
    case dkDouble:
      if (v.Kind() == dkDouble) {
        *static_cast<double*>(d) = v.AsDouble();
      } else if (v.Kind() == dkCurrency) {
        *static_cast<double*>(d) = v.AsCurrency().ToDouble();
      } else if (ExactInteger(v, whole)) {
        *static_cast<double*>(d) = static_cast<double>(whole);
      } else {
        WrongKind(path, t, v);
      }
      return;
    case dkCurrency:
      if (v.Kind() == dkCurrency) {
        *static_cast<Currency*>(d) = v.AsCurrency();
      } else if (v.Kind() == dkDouble) {
        const double x = v.AsDouble();
        if (!(std::fabs(x) < 922337203685477.0)) Misfit(path, t, "out of range");
        *static_cast<Currency*>(d) = Currency::FromDouble(x);
      } else if (ExactInteger(v, whole)) {
        if (whole > 922337203685477 || whole < -922337203685477) Misfit(path, t, Format("%d is out of range", whole));
        *static_cast<Currency*>(d) = Currency::FromScaled(whole * 10000);
      } else {
        WrongKind(path, t, v);
      }
      return;
    case dkDateTime:
      if (v.Kind() == dkDateTime) {
        *static_cast<TDateTime*>(d) = v.AsDateTime();
      } else if (v.Kind() == dkDouble) {
        *static_cast<TDateTime*>(d) = TDateTime(v.AsDouble());
      } else {
        WrongKind(path, t, v);
      }
      return;
    case dkAnsiString:
      if (!IsStringKind(v.Kind())) WrongKind(path, t, v);
      *static_cast<std::string*>(d) = AsAnsi(v);
      return;
    case dkUtf8String:
      if (!IsStringKind(v.Kind())) WrongKind(path, t, v);
      *static_cast<UTF8String*>(d) = AsUtf8(v);
      return;
    case dkWideString:
      if (!IsStringKind(v.Kind())) WrongKind(path, t, v);
      *static_cast<WideString*>(d) = AsWide(v);
      return;
    case dkBoolean:
      if (v.Kind() != dkBoolean) WrongKind(path, t, v);
      *static_cast<bool*>(d) = v.AsBoolean();
      return;
    case dkVariant: {
      Variant& out = *static_cast<Variant*>(d);
      switch (v.Kind()) {
        case dkVariant:
          out = v.AsVariant();
          return;
        case dkInteger:
          out = Variant(v.AsInteger());
          return;
        case dkInt64:
          out = Variant(v.AsInt64());
          return;
        case dkDouble:
          out = Variant(v.AsDouble());
          return;
        case dkCurrency:
          out = Variant(v.AsCurrency());
          return;
        case dkDateTime:
          out = Variant(v.AsDateTime());
          return;
        case dkBoolean:
          out = Variant(v.AsBoolean());
          return;
        case dkAnsiString:
          out = Variant(v.Text());
          return;
        case dkUtf8String:
        case dkWideString:
          out = Variant(AsWide(v));
          return;
        default:
          WrongKind(path, t, v);
      }
      break;
    }
    case dkXml: {
      auto& node = *static_cast<ComPtr<IXMLNode>*>(d);
      std::string text;
      if (v.IsNull()) {
        node = nullptr;
        return;
      }
      if (!TextFor(v, dkXml, text)) WrongKind(path, t, v);
      if (text.empty()) {
        node = nullptr;
        return;
      }
      try {
        node = LoadXMLNode(text);
      } catch (const EXmlError& e) {
        Misfit(path, t, Format("not well-formed XML: %s", e.Message()));
      }
      return;
    }
    case dkGuid: {
      std::string text;
      if (!TextFor(v, dkGuid, text)) WrongKind(path, t, v);
      const std::string braced = text.size() == 36 ? "{" + text + "}" : text;
      TGUID g;
      if (!TGUID::TryParse(braced, g)) Misfit(path, t, Format("%s is not a GUID", Quoted(text)));
      *static_cast<Guid*>(d) = g.ToString();
      return;
    }
    case dkDecimal: {
      std::string text;
      std::string normalized;
      if (ExactInteger(v, whole) && v.Kind() != dkDouble && v.Kind() != dkCurrency) {
        text = std::to_string(whole);
      } else if (v.Kind() == dkCurrency) {
        text = Variant(v.AsCurrency()).ToString();
      } else if (!TextFor(v, dkDecimal, text)) {
        WrongKind(path, t, v);
      }
      if (!Decimal::NormalizeText(text, normalized))
        Misfit(path, t, Format("%s is not a decimal number", Quoted(text)));
      *static_cast<Decimal*>(d) = Decimal(Variant(normalized));
      return;
    }
    case dkEnum: {
      const TEnumInfo& names = *t->Enum;
      int64_t ordinal = -1;
      std::string name;
      if (v.Kind() == dkEnum && !v.Text().empty()) {
        name = v.Text();
      } else if (v.Kind() == dkEnum || v.Kind() == dkInteger || v.Kind() == dkInt64) {
        ordinal = v.AsInt64();
      } else if (IsStringKind(v.Kind())) {
        name = AsUtf8(v);
      } else {
        WrongKind(path, t, v);
      }
      if (ordinal < 0) {
        ordinal = DynamicEnumIndex(t, name);
        if (ordinal < 0) {
          std::string list;
          for (const std::string& n : names.Names) list += (list.empty() ? "" : ", ") + n;
          Misfit(path, t, Format("%s is not one of %s", Quoted(name), list));
        }
      }
      // An ordinal the description does not name is carried as given (a server may send one).
      const uint64_t limit = t->OrdType <= otUByte ? 0xFF : t->OrdType <= otUWord ? 0xFFFF : 0xFFFFFFFFu;
      if (ordinal < 0 || static_cast<uint64_t>(ordinal) > limit)
        Misfit(path, t, Format("ordinal %d is out of range", ordinal));
      t->Ops.SetOrdinal(d, ordinal);
      return;
    }
    case dkBinary:
    case dkStruct:
    case dkArray:
      t->Ops.SetObject(d, NewObject(v, t, path, depth).release());
      return;
    case dkEmpty:
      break;
  }
  Misfit(path, t, "no dynamic value form");
}

}  // namespace

TRODynamicValue DynamicValueFromData(const TTypeInfo* aType, const void* aData) {
  return FromData(aType, aData, nullptr, 0);
}

TRODynamicValue TRODynamicTypes::ValueFromData(const TTypeInfo* aType, const void* aData) const {
  return FromData(aType, aData, &impl_->EnumAliases, 0);
}

void DynamicValueToData(const TRODynamicValue& aValue, const TTypeInfo* aType, void* aData, std::string_view aPath) {
  ToData(aValue, aType, aData, std::string(aPath), 0);
}

}  // namespace vor
