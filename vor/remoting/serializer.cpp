#include "vor/remoting/serializer.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "vor/core/exceptions.h"
#include "vor/core/properties.h"
#include "vor/core/variant.h"
#include "vor/remoting/binary_stream.h"
#include "vor/remoting/complex_types.h"
#include "vor/remoting/ro_exceptions.h"

namespace vor {

bool ByteWiseNameLess(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<uint8_t>(static_cast<uint8_t>(a[i]) & 0xDF);
    const auto cb = static_cast<uint8_t>(static_cast<uint8_t>(b[i]) & 0xDF);
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

namespace {

const TTypeInfo* XmlNodeType() {
  return TypeInfoOf<ComPtr<IXMLNode>>();
}

[[noreturn]] void NotSupported(bool unknownType, TTypeKind kind) {
  if (unknownType) throw EROUnknownType::CreateFmt("Type \"%s\" not supported", TypeKindName(kind));
  throw EROException::CreateFmt("Type \"%s\" not supported", TypeKindName(kind));
}

// The sorted property lists, one per class, built on first use and kept for the process (the
// property tables they point into live as long as their classes).
struct WalkOrderCache {
  std::mutex mutex;
  std::unordered_map<const TClass*, std::vector<const TPropInfo*>> orders;
};

WalkOrderCache& Cache() {
  static WalkOrderCache* cache = new WalkOrderCache;  // never destroyed: used until process exit
  return *cache;
}

}  // namespace

void ForgetSerializerClass(const TClass* aClass) {
  auto& cache = Cache();
  std::lock_guard<std::mutex> g(cache.mutex);
  cache.orders.erase(aClass);
}

TROSerializer::NestingGuard::NestingGuard(TROSerializer& s) : s_(s) {
  if (++s_.depth_ > kMaxNestingDepth) {
    --s_.depth_;
    throw EROException::CreateFmt("Values are nested deeper than %d levels", kMaxNestingDepth);
  }
}

std::span<const TPropInfo* const> TROSerializer::WalkOrder(const TClass* aClass) {
  if (KeepsDeclaredOrder()) return aClass->Properties();
  auto& cache = Cache();
  std::lock_guard<std::mutex> g(cache.mutex);
  auto it = cache.orders.find(aClass);
  if (it == cache.orders.end()) {
    std::vector<const TPropInfo*> props;
    for (const TPropInfo* p : aClass->Properties()) {
      if (p->PropType->Kind != tkMethod) props.push_back(p);
    }
    std::stable_sort(props.begin(), props.end(),
                     [](const TPropInfo* a, const TPropInfo* b) { return ByteWiseNameLess(a->Name, b->Name); });
    it = cache.orders.emplace(aClass, std::move(props)).first;
  }
  return it->second;
}

// ---- dispatch ----

void TROSerializer::Write(std::string_view aName, const TTypeInfo* aTypeInfo, const void* DataRef,
                          int32_t anArrayElementId) {
  const TTypeInfo* t = aTypeInfo;
  if (t == TypeInfoOf<Guid>()) {
    WriteGuid(aName, *static_cast<const Guid*>(DataRef), anArrayElementId);
    return;
  }
  switch (t->Kind) {
    case tkInteger:
      WriteInteger(aName, t->OrdType, DataRef, anArrayElementId);
      return;
    case tkEnumeration:
      WriteEnumerated(aName, t, DataRef, anArrayElementId);
      return;
    case tkFloat:
      if (t == TypeInfoOf<TDateTime>()) {
        WriteDateTime(aName, *static_cast<const TDateTime*>(DataRef), anArrayElementId);
      } else {
        WriteDouble(aName, t->FloatType, DataRef, anArrayElementId);
      }
      return;
    case tkString:
    case tkLString:
      if (t == TypeInfoOf<UTF8String>()) {
        WriteUTF8String(aName, *static_cast<const UTF8String*>(DataRef), anArrayElementId);
      } else {
        WriteAnsiString(aName, *static_cast<const std::string*>(DataRef), anArrayElementId);
      }
      return;
    case tkClass:
      WriteClassValue(aName, t, t->Ops.GetObject(DataRef), anArrayElementId);
      return;
    case tkWString:
      WriteWideString(aName, *static_cast<const WideString*>(DataRef), anArrayElementId);
      return;
    case tkVariant:
      if (t == TypeInfoOf<Decimal>()) {
        WriteDecimal(aName, *static_cast<const Decimal*>(DataRef), anArrayElementId);
      } else {
        WriteVariant(aName, *static_cast<const Variant*>(DataRef), anArrayElementId);
      }
      return;
    case tkInterface:
      if (t == XmlNodeType()) {
        WriteXml(aName, *static_cast<const ComPtr<IXMLNode>*>(DataRef), anArrayElementId);
        return;
      }
      break;
    case tkInt64:
      WriteInt64(aName, DataRef, anArrayElementId);
      return;
    default:
      break;
  }
  NotSupported(true, t->Kind);
}

void TROSerializer::Read(std::string_view aName, const TTypeInfo* aTypeInfo, void* DataRef, int32_t anArrayElementId) {
  const TTypeInfo* t = aTypeInfo;
  if (t == TypeInfoOf<Guid>()) {
    ReadGuid(aName, *static_cast<Guid*>(DataRef), anArrayElementId);
    return;
  }
  switch (t->Kind) {
    case tkInteger:
      ReadInteger(aName, t->OrdType, DataRef, anArrayElementId);
      return;
    case tkEnumeration:
      ReadEnumerated(aName, t, DataRef, anArrayElementId);
      return;
    case tkFloat:
      if (t == TypeInfoOf<TDateTime>()) {
        ReadDateTime(aName, *static_cast<TDateTime*>(DataRef), anArrayElementId);
      } else {
        ReadDouble(aName, t->FloatType, DataRef, anArrayElementId);
      }
      return;
    case tkString:
    case tkLString:
      if (t == TypeInfoOf<UTF8String>()) {
        ReadUTF8String(aName, *static_cast<UTF8String*>(DataRef), anArrayElementId, -1);
      } else {
        ReadAnsiString(aName, *static_cast<std::string*>(DataRef), anArrayElementId, -1);
      }
      return;
    case tkClass: {
      TObject* obj = t->Ops.GetObject(DataRef);
      TObject* const before = obj;
      ReadClassValue(aName, t, obj, anArrayElementId);
      if (obj != before) t->Ops.SetObject(DataRef, obj);
      return;
    }
    case tkWString:
      ReadWideString(aName, *static_cast<WideString*>(DataRef), anArrayElementId, -1);
      return;
    case tkVariant:
      if (t == TypeInfoOf<Decimal>()) {
        ReadDecimal(aName, *static_cast<Decimal*>(DataRef), anArrayElementId);
      } else {
        ReadVariant(aName, *static_cast<Variant*>(DataRef), anArrayElementId);
      }
      return;
    case tkInterface:
      if (t == XmlNodeType()) {
        ReadXml(aName, *static_cast<ComPtr<IXMLNode>*>(DataRef), anArrayElementId);
        return;
      }
      NotSupported(true, t->Kind);
    case tkInt64:
      ReadInt64(aName, DataRef, anArrayElementId);
      return;
    default:
      break;
  }
  NotSupported(false, t->Kind);
}

void TROSerializer::WriteClassValue(std::string_view aName, const TTypeInfo* aTypeInfo, TObject* anObject,
                                    int32_t anArrayElementId) {
  const TClass* cls = aTypeInfo->ClassType;
  NestingGuard nesting(*this);
  if (cls->InheritsFrom(TROArray::StaticClass())) {
    WriteArray(aName, anObject, cls, anArrayElementId);
  } else if (cls->InheritsFrom(TROComplexType::StaticClass())) {
    WriteStruct(aName, anObject, cls, anArrayElementId);
  } else if (cls->InheritsFrom(TROBinaryMemoryStream::StaticClass())) {
    WriteBinary(aName, static_cast<TStream*>(anObject), anArrayElementId);
  } else if (cls->InheritsFrom(Exception::StaticClass())) {
    WriteException(aName, static_cast<Exception*>(anObject), anArrayElementId);
  } else {
    NotSupported(true, tkClass);
  }
}

void TROSerializer::ReadClassValue(std::string_view aName, const TTypeInfo* aTypeInfo, TObject*& anObject,
                                   int32_t anArrayElementId) {
  const TClass* cls = aTypeInfo->ClassType;
  NestingGuard nesting(*this);
  if (cls->InheritsFrom(TROArray::StaticClass())) {
    ReadArray(aName, anObject, cls, anArrayElementId);
  } else if (cls->InheritsFrom(TROComplexType::StaticClass())) {
    ReadStruct(aName, anObject, cls, anArrayElementId);
  } else if (cls->InheritsFrom(TROBinaryMemoryStream::StaticClass())) {
    auto* held = static_cast<TROBinaryMemoryStream*>(anObject);
    TROBinaryMemoryStream* read = held;
    ReadBinary(aName, read, anArrayElementId);
    if (read && read != held && read->ClassType() != cls) {
      // A binary declared as a descendant class: the value must be an instance of that class.
      std::unique_ptr<TROBinaryMemoryStream> plain(read);
      std::unique_ptr<TROBinaryMemoryStream> typed = cls->Create<TROBinaryMemoryStream>();
      typed->LoadFromString(plain->View());
      read = typed.release();
    }
    anObject = read;
  } else if (cls->InheritsFrom(Exception::StaticClass())) {
    Exception* e = anObject ? static_cast<Exception*>(anObject) : nullptr;
    ReadException(aName, e, cls, anArrayElementId);
    anObject = e;
  } else {
    NotSupported(true, tkClass);
  }
}

// ---- field walk ----

namespace {

bool IsXml(const TTypeInfo* t) {
  return t == XmlNodeType();
}

}  // namespace

void TROSerializer::WriteObject(TObject* anObject) {
  if (!anObject) return;
  for (const TPropInfo* p : WalkOrder(anObject->ClassType())) {
    const TTypeInfo* t = p->PropType;
    const std::string_view name = p->Name;
    std::optional<TTypedValue> copy;
    const void* ref;
    if (p->Ref) {
      ref = p->Ref(anObject, *p);
    } else {
      copy.emplace(t);
      p->Get(anObject, copy->Data(), *p);
      ref = copy->Data();
    }
    switch (t->Kind) {
      case tkInteger:
        WriteInteger(name, t->OrdType, ref, -1);
        break;
      case tkEnumeration:
        WriteEnumerated(name, t, ref, -1);
        break;
      case tkFloat:
        if (t == TypeInfoOf<TDateTime>()) {
          WriteDateTime(name, *static_cast<const TDateTime*>(ref), -1);
        } else {
          // Comp and Currency are held as their 64-bit integer forms already.
          WriteDouble(name, t->FloatType, ref, -1);
        }
        break;
      case tkString:
      case tkLString:
        if (t == TypeInfoOf<Guid>()) {
          WriteGuid(name, *static_cast<const std::string*>(ref), -1);
        } else {
          WriteUTF8String(name, *static_cast<const std::string*>(ref), -1);
        }
        break;
      case tkClass:
        WriteClassValue(name, t, t->Ops.GetObject(ref), -1);
        break;
      case tkWString:
        WriteWideString(name, *static_cast<const WideString*>(ref), -1);
        break;
      case tkVariant:
        if (t == TypeInfoOf<Decimal>()) {
          WriteDecimal(name, *static_cast<const Variant*>(ref), -1);
        } else {
          WriteVariant(name, *static_cast<const Variant*>(ref), -1);
        }
        break;
      case tkInterface:
        if (!IsXml(t)) NotSupported(false, t->Kind);
        WriteXml(name, *static_cast<const ComPtr<IXMLNode>*>(ref), -1);
        break;
      case tkInt64:
        WriteInt64(name, ref, -1);
        break;
      default:
        NotSupported(false, t->Kind);
    }
  }
}

void TROSerializer::ReadObject(TObject* anObject) {
  if (!anObject) return;
  for (const TPropInfo* p : WalkOrder(anObject->ClassType())) {
    const TTypeInfo* t = p->PropType;
    const std::string_view name = p->Name;
    switch (t->Kind) {
      case tkInteger:
      case tkEnumeration:
      case tkFloat:
      case tkString:
      case tkLString:
      case tkClass:
      case tkWString:
      case tkVariant:
      case tkInt64:
        break;
      case tkInterface:
        if (IsXml(t)) break;
        NotSupported(true, t->Kind);
      default:
        NotSupported(true, t->Kind);
    }
    // Read in place where the property has storage; otherwise through a copy that is stored with
    // the property's setter.
    std::optional<TTypedValue> copy;
    void* ref;
    if (p->Ref) {
      ref = p->Ref(anObject, *p);
    } else {
      copy.emplace(t);
      if (p->Get) p->Get(anObject, copy->Data(), *p);
      ref = copy->Data();
    }
    TObject* before = nullptr;
    switch (t->Kind) {
      case tkInteger:
        ReadInteger(name, t->OrdType, ref, -1);
        break;
      case tkEnumeration:
        ReadEnumerated(name, t, ref, -1);
        break;
      case tkFloat:
        if (t == TypeInfoOf<TDateTime>()) {
          ReadDateTime(name, *static_cast<TDateTime*>(ref), -1);
        } else {
          ReadDouble(name, t->FloatType, ref, -1);
        }
        break;
      case tkString:
      case tkLString:
        if (t == TypeInfoOf<Guid>()) {
          ReadGuid(name, *static_cast<std::string*>(ref), -1);
        } else {
          ReadUTF8String(name, *static_cast<std::string*>(ref), -1, -1);
        }
        break;
      case tkClass: {
        TObject* obj = t->Ops.GetObject(ref);
        before = obj;
        ReadClassValue(name, t, obj, -1);
        if (obj != before) {
          if (p->Ref) {
            t->Ops.SetObject(ref, obj);
          } else if (p->Set) {
            t->Ops.SetObject(ref, obj);
          } else {
            delete obj;
            throw EPropertyError::CreateFmt("Property %s is read-only", name);
          }
        }
        break;
      }
      case tkWString:
        ReadWideString(name, *static_cast<WideString*>(ref), -1, -1);
        break;
      case tkVariant:
        if (t == TypeInfoOf<Decimal>()) {
          ReadDecimal(name, *static_cast<Variant*>(ref), -1);
        } else {
          ReadVariant(name, *static_cast<Variant*>(ref), -1);
        }
        break;
      case tkInterface:
        ReadXml(name, *static_cast<ComPtr<IXMLNode>*>(ref), -1);
        break;
      case tkInt64:
        ReadInt64(name, ref, -1);
        break;
      default:
        break;
    }
    if (copy) {
      if (t->Kind == tkClass && t->Ops.GetObject(ref) == before) continue;  // refilled in place
      if (!p->Set) throw EPropertyError::CreateFmt("Property %s is read-only", name);
      p->Set(anObject, copy->Data(), *p);
    }
  }
}

}  // namespace vor
