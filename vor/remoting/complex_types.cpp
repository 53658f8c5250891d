/*
 * Structures and arrays read and write their fields through a TROSerializer: a structure hands
 * itself to ReadObject or WriteObject, and an array adds its elements in index order after its own
 * properties. XsDateTime writes its two fields by name. A process-wide name registry maps names
 * read from messages back to classes. Each thread caches its last lookup, and an atomic generation
 * counter that every registry change moves on makes any older cached answer stale.
 */
#include "vor/remoting/complex_types.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "vor/core/properties.h"
#include "vor/core/registry.h"
#include "vor/core/streaming.h"
#include "vor/core/strings.h"
#include "vor/remoting/ro_exceptions.h"
#include "vor/remoting/serializer.h"

namespace vor {

// ---- TROComplexType ----

void TROComplexType::FreeFieldObjects() {
  // Walks the published properties of the runtime class; only class-typed properties with both a
  // getter and a setter are cleared.
  for (const TPropInfo* p : ClassType()->Properties()) {
    if (p->PropType->Kind != tkClass || !p->Set || !p->Get) continue;
    // Calls the setter only for fields that hold an object; setting none frees an owned one.
    if (GetObjectProp(this, *p)) SetObjectProp(this, *p, nullptr);
  }
}

void TROComplexType::ReadFields(TROSerializer& aSerializer) {
  aSerializer.ReadObject(this);
}
void TROComplexType::WriteFields(TROSerializer& aSerializer) {
  aSerializer.WriteObject(this);
}

void TROComplexType::Assign(const TPersistent* source) {
  // Between structures the base copies nothing; any other source goes to TCollectionItem::Assign
  // and its usual rules.
  if (source && source->Is<TROComplexType>()) return;
  TCollectionItem::Assign(source);
}

// ---- TROArray ----

void TROArray::WriteFields(TROSerializer& aSerializer) {
  aSerializer.WriteArrayFields(*this);
}

void TROArray::ReadFields(TROSerializer& aSerializer) {
  // ElementCount is read only after the base read, so any count set during that read is the one
  // used.
  TROComplexType::ReadFields(aSerializer);
  const std::string_view name = aSerializer.ElementName();
  const TTypeInfo* type = ElementType();
  const bool objects = ElementClass() != nullptr;
  const int32_t count = ElementCount();
  for (int32_t i = 0; i < count; ++i) {
    // An object element is read into a fresh pointer and handed to StoreElement, which takes it
    // over; other elements are read straight into their storage, with the index passed along.
    if (objects) {
      TObject* element = nullptr;
      aSerializer.ReadClassValue(name, type, element, i);
      StoreElement(i, element);
    } else {
      aSerializer.Read(name, type, ElementRef(i), i);
    }
  }
}

int32_t TROArray::FindElement(std::string_view aPropertyName, const Variant& aValue, bool aCaseInsensitive,
                              int32_t aStartIndex) {
  if (!ElementClass()) return -1;
  const int32_t count = ElementCount();
  // A negative start counts from 0; a start at or past the count gives -1.
  for (int32_t i = aStartIndex < 0 ? 0 : aStartIndex; i < count; ++i) {
    const auto* element = static_cast<const TObject*>(ElementRef(i));
    if (!element) continue;
    const Variant value = GetPropValue(element, GetPropInfo(element, aPropertyName));
    // Without case, both values are compared as text via SameText; otherwise Variant::Equals
    // decides.
    const bool match = aCaseInsensitive ? SameText(value.ToString(), aValue.ToString()) : value.Equals(aValue);
    if (match) return i;
  }
  return -1;
}

// ---- XsDateTime ----

void XsDateTime::ReadFields(TROSerializer& aSerializer) {
  // -1 marks these as named fields rather than array elements.
  aSerializer.ReadDateTime("DateTime", DateTime, -1);
  aSerializer.ReadInteger("TimeZoneOffset", otSLong, &TimeZoneOffset, -1);
}

void XsDateTime::WriteFields(TROSerializer& aSerializer) {
  aSerializer.WriteDateTime("DateTime", DateTime, -1);
  aSerializer.WriteInteger("TimeZoneOffset", otSLong, &TimeZoneOffset, -1);
}

void XsDateTime::Assign(const TPersistent* source) {
  if (const auto* other = source ? source->As<XsDateTime>() : nullptr) {
    DateTime = other->DateTime;
    TimeZoneOffset = other->TimeZoneOffset;
    return;
  }
  TROComplexType::Assign(source);
}

// ---- registry ----

namespace {

struct TComplexTypeRegistryTag;
TNameRegistry<const TClass*>& ComplexTypes() {
  return ProcessRegistry<TComplexTypeRegistryTag, const TClass*>();
}

// Moves on with every change of the registry; a thread's last lookup (below) is kept while it
// stays the same.
std::atomic<uint64_t> registryGeneration{1};

struct LastLookup {
  uint64_t generation = 0;
  std::string name;
  const TClass* found = nullptr;
};

}  // namespace

void AddComplexTypeClass(const TClass* aClass) {
  if (!aClass) return;
  // The duplicate check and the add run under one lock; the same class a second time returns
  // silently.
  ComplexTypes().Locked([&](const auto& entries, auto add) {
    for (const auto& e : entries) {
      if (e.Value == aClass) return;
    }
    // Refuses a name that component streaming already gives to a different class.
    const TClass* streamed = GetClass(aClass->ClassName());
    if (streamed && streamed != aClass) {
      throw EROException::CreateFmt("Class \"%s\" is already registered", aClass->ClassName());
    }
    add(aClass->ClassName(), aClass);
    // Moving the generation on makes every cached answer stale, including a cached miss for this
    // name.
    registryGeneration.fetch_add(1, std::memory_order_acq_rel);
  });
}

// Removing moves the generation on before and after, so no lookup made meanwhile outlives it.
void RemoveComplexTypeClass(const TClass* aClass) {
  // The generation moves on before and after the removal, so a lookup made during it is not reused
  // once the removal ends.
  registryGeneration.fetch_add(1, std::memory_order_acq_rel);
  ComplexTypes().RemoveValue(aClass, true);
  registryGeneration.fetch_add(1, std::memory_order_acq_rel);
}

const TClass* FindComplexTypeClass(std::string_view aName) {
  // A message names the same class again and again: the last name this thread looked up is
  // answered without the registry while the registry is unchanged.
  thread_local LastLookup last;
  const uint64_t generation = registryGeneration.load(std::memory_order_acquire);
  // The cache compares names exactly; a name differing only in case misses here and goes to the
  // registry.
  if (last.generation == generation && last.name == aName) return last.found;
  // A missing name yields nullptr, which is cached like any other answer.
  const TClass* found = ComplexTypes().Find(aName).value_or(nullptr);
  last.generation = generation;
  last.name.assign(aName);
  last.found = found;
  return found;
}

void ClearComplexTypeClasses() {
  // Same bracketing as removal, so no lookup from before the clear is served after it.
  registryGeneration.fetch_add(1, std::memory_order_acq_rel);
  ComplexTypes().Clear();
  registryGeneration.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace vor
