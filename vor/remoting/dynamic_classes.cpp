// The run-time structure and array classes of a TRODynamicTypes and their instances.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "vor/core/exceptions.h"
#include "vor/core/properties.h"
#include "vor/remoting/complex_types.h"
#include "vor/remoting/dynamic_types.h"
#include "vor/remoting/dynamic_types_internal.h"

namespace vor {

using namespace dynamic_detail;

namespace {

// Every block comes from the 16-byte aligned operator new, so it must be released through
// AlignedDelete with the same alignment. A size of zero is raised to one byte, so a class with no
// slots or an array resized to zero still gets a real block.
void* AlignedNew(std::size_t size) {
  return ::operator new(size ? size : 1, std::align_val_t(16));
}
void AlignedDelete(void* p) {
  ::operator delete(p, std::align_val_t(16));
}

}  // namespace

namespace dynamic_detail {

// args.Class must be a TRODynamicClass; the cast does no check.
TObject* NewDynamicStruct(const TCreateArgs& args) {
  return new TRODynamicStruct(static_cast<const TRODynamicClass*>(args.Class), args.Collection);
}

TObject* NewDynamicArray(const TCreateArgs& args) {
  return new TRODynamicArray(static_cast<const TRODynamicClass*>(args.Class), args.Collection);
}

// Allocates the class's Size bytes and then constructs each slot in place at its Offset. The
// destructor relies on every slot having been constructed.
TRODynamicStruct::TRODynamicStruct(const TRODynamicClass* aClass, TCollection* aCollection)
    : TROComplexType(aCollection), class_(aClass), data_(static_cast<unsigned char*>(AlignedNew(aClass->Size))) {
  for (const auto& slot : class_->Slots) slot.Type->Ops.Construct(data_ + slot.Offset);
}

// A class-typed slot owns the object it points to. That object is deleted while the slot still
// holds its pointer, and only then is the slot itself destroyed.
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
// Yields null for any element type that is not a class.
const TClass* TRODynamicArray::ElementClass() const {
  return class_->ElementType->Kind == tkClass ? class_->ElementType->ClassType : nullptr;
}

// Valid indexes run from 0 to count_ - 1. With three elements, index 3 or -1 throws EListError.
void TRODynamicArray::CheckIndex(int32_t anIndex) const {
  if (anIndex < 0 || anIndex >= count_) throw EListError::CreateFmt("List index out of bounds (%d)", anIndex);
}

// An object array returns the element object itself. A value array returns the element's address
// in values_, at index times the stride, where the stride is Size aligned up to Align. For
// example, index 2 with a stride of 16 lies at byte 32.
void* TRODynamicArray::ElementRef(int32_t anIndex) {
  CheckIndex(anIndex);
  if (HoldsObjects()) return objects_[static_cast<std::size_t>(anIndex)].get();
  const TValueOps& ops = class_->ElementType->Ops;
  return values_ + static_cast<std::size_t>(anIndex) * AlignUp(ops.Size, ops.Align);
}

void TRODynamicArray::StoreElement(int32_t anIndex, TObject* aRef) {
  // Ownership is taken before the index check. So aRef is freed when the index is bad or when the
  // array holds values, and in the latter case nothing is stored.
  std::unique_ptr<TObject> incoming(aRef);
  CheckIndex(anIndex);
  if (!HoldsObjects()) return;
  // Replacing the unique_ptr frees the object that was stored at that index before.
  objects_[static_cast<std::size_t>(anIndex)] = std::move(incoming);
}

void TRODynamicArray::SetElementCount(int32_t aCount) {
  // Negative counts are treated as zero.
  const int32_t count = aCount > 0 ? aCount : 0;
  if (HoldsObjects()) {
    // New entries are empty pointers, and entries cut off by shrinking free their objects.
    objects_.resize(static_cast<std::size_t>(count));
    count_ = count;
    return;
  }
  if (count == count_) return;
  const TValueOps& ops = class_->ElementType->Ops;
  const std::size_t stride = AlignUp(ops.Size, ops.Align);
  // The new block is filled completely before the old one is touched, so a failing Construct or
  // Copy leaves the array as it was. Going from 5 elements to 3 keeps elements 0 to 2. Going from
  // 3 to 5 keeps 0 to 2 and leaves elements 3 and 4 default-constructed.
  auto* fresh = static_cast<unsigned char*>(AlignedNew(stride * static_cast<std::size_t>(count)));
  int32_t built = 0;
  try {
    for (; built < count; ++built) ops.Construct(fresh + stride * static_cast<std::size_t>(built));
    const int32_t kept = std::min(count, count_);
    for (int32_t i = 0; i < kept; ++i) {
      ops.Copy(fresh + stride * static_cast<std::size_t>(i), values_ + stride * static_cast<std::size_t>(i));
    }
  } catch (...) {
    // Only the elements built so far are destroyed before the error is rethrown.
    for (int32_t i = 0; i < built; ++i) ops.Destroy(fresh + stride * static_cast<std::size_t>(i));
    AlignedDelete(fresh);
    throw;
  }
  // Releases the old elements and block and sets count_ to zero, just before the new block and
  // count take their place.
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
    // Each of the count_ constructed elements is destroyed before the block is freed.
    for (int32_t i = 0; i < count_; ++i) ops.Destroy(values_ + stride * static_cast<std::size_t>(i));
    AlignedDelete(values_);
    values_ = nullptr;
  }
  count_ = 0;
}

// Field accessors of the run-time structure classes; Context is the field's offset.
void GetField(const TObject* anObject, void* aValue, const TPropInfo& self) {
  auto* s = static_cast<TRODynamicStruct*>(const_cast<TObject*>(anObject));
  // aValue must hold a constructed value of PropType, because Copy assigns into it.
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
  // Storing the object the field already holds must not delete it.
  if (held == incoming) return;
  ops.SetObject(slot, incoming);
  delete held;
}

void* FieldRef(TObject* anObject, const TPropInfo& self) {
  // The address points into the structure's own block, so it is valid only while the structure
  // lives.
  return static_cast<TRODynamicStruct*>(anObject)->Field(self.Context);
}

}  // namespace dynamic_detail

bool IsDynamicClass(const TClass* aClass) {
  if (!aClass) return false;
  const TClass* s = &TRODynamicStruct::StaticClass();
  const TClass* a = &TRODynamicArray::StaticClass();
  // Only classes derived from the two base classes count; the bases themselves do not.
  return aClass != s && aClass != a && (aClass->InheritsFrom(s) || aClass->InheritsFrom(a));
}

const TTypeInfo* DynamicArrayElementType(const TClass* anArrayClass) {
  // Dynamic array classes carry their element type. A compiled class has to be instantiated to
  // report it, which an abstract class cannot be.
  if (!IsArrayClass(anArrayClass)) return nullptr;
  if (IsDynamicClass(anArrayClass)) return static_cast<const TRODynamicClass*>(anArrayClass)->ElementType;
  if (anArrayClass->IsAbstract()) return nullptr;
  // A compiled array tells its element type through an instance.
  return anArrayClass->Create<TROArray>()->ElementType();
}

}  // namespace vor
