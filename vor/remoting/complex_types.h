// Structured values: structures (TROComplexType), arrays (TROArray), the date-time with offset
// (XsDateTime), and the complex-type registry that turns a class name read from a message back
// into a class.
//
// A structure declares its fields as published properties; their names and types are the wire
// format (the serializer walks them in name order). Class-typed fields hold their object in a
// std::unique_ptr, so a structure owns the structures, arrays and binaries in its fields and frees
// them with itself. Every descendant must be constructible without a collection (the reader
// creates instances through the metaclass).
//
//   class TPoint : public TROComplexType {
//     VOR_CLASS(TPoint, TROComplexType)
//     using TROComplexType::TROComplexType;
//     int32_t X = 0, Y = 0;
//     std::unique_ptr<TIntegerArray> Tags;
//     VOR_PUBLISHED(VOR_FIELD(X), VOR_FIELD(Y), VOR_FIELD(Tags))
//   };
//   class TIntegerArray : public TROArrayOf<int32_t> {
//     VOR_CLASS(TIntegerArray, TROArrayOf<int32_t>)
//     using TROArrayOf<int32_t>::TROArrayOf;
//   };
//
// Registry contract: AddComplexTypeClass keeps the first registration of a class and refuses a
// class whose name the component-streaming registry already gives to another class
// (EROException "Class \"%s\" is already registered"); FindComplexTypeClass ignores ASCII case
// and answers the first class added under the name.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vor/core/component.h"
#include "vor/core/variant.h"

namespace vor {

class TROSerializer;

namespace detail {
// The class that declares the WriteFields(TROSerializer&) a class finds, deduced from the member
// pointer (declared only, for decltype).
template <class D>
D* WriteFieldsDeclarer(void (D::*)(TROSerializer&));

// True when T's WriteFields is the one B declares (neither T nor a class between them declares
// its own), false also when T's is not accessible.
template <class T, class B>
constexpr bool WritesFieldsAs() {
  if constexpr (requires { WriteFieldsDeclarer(&T::WriteFields); }) {
    return std::is_same_v<decltype(WriteFieldsDeclarer(&T::WriteFields)), B*>;
  } else {
    return false;
  }
}
}  // namespace detail

class TROComplexType : public TCollectionItem {
  VOR_CLASS(TROComplexType, TCollectionItem)
  explicit TROComplexType(TCollection* aCollection = nullptr) : TCollectionItem(aCollection) {}

  // TClass::Traits bit of a structure or array class that writes its fields as declared: it
  // keeps the WriteFields of TROComplexType (an array class: of TROArray). A serializer may then
  // write such a class from its published properties (and an array's elements) without calling
  // WriteFields: the bytes are the same.
  static constexpr uint32_t kDeclaredWriteFields = 1;
  template <class T>
  static constexpr uint32_t VorClassTraits() {
    return detail::WritesFieldsAs<T, TROComplexType>() ? kDeclaredWriteFields : 0;
  }

  // Sets every class-typed published property to none; a field that owns its object frees it.
  virtual void FreeFieldObjects();
  virtual void ReadFields(TROSerializer& aSerializer);
  virtual void WriteFields(TROSerializer& aSerializer);
  // From another structure the base copies nothing (descendants copy their fields); from other
  // classes the usual assignment rules apply.
  void Assign(const TPersistent* source) override;
};

class TROArray : public TROComplexType {
  VOR_CLASS(TROArray, TROComplexType)
  using TROComplexType::TROComplexType;

  template <class T>
  static constexpr uint32_t VorClassTraits() {
    return detail::WritesFieldsAs<T, TROArray>() ? kDeclaredWriteFields : 0;
  }

  virtual int32_t ElementCount() const = 0;
  virtual const TTypeInfo* ElementType() const = 0;
  // The class of the elements when they are objects, none otherwise.
  virtual const TClass* ElementClass() const { return nullptr; }
  // Object elements: the element object (as TObject*); others: the address of its storage.
  virtual void* ElementRef(int32_t anIndex) = 0;
  // Stores an object element; the array takes it over and frees the one it replaces.
  virtual void StoreElement(int32_t anIndex, TObject* aRef) {
    (void)anIndex;
    (void)aRef;
  }
  virtual void SetElementCount(int32_t aCount) = 0;
  virtual void RemoveAll() = 0;
  // Elements that are plain fixed-size numbers (integers, floats) stored one after another: the
  // first one's address, with anElementSize set to the bytes per element; none otherwise. The
  // field walk hands such elements to the serializer as one block.
  virtual const void* PlainElements(int32_t& anElementSize) const {
    anElementSize = 0;
    return nullptr;
  }

  // The index of the first object element from aStartIndex on whose published property
  // aPropertyName equals aValue (compared as variants, or as text without case), or -1. Arrays of
  // non-object elements have no properties to compare and answer -1.
  int32_t FindElement(std::string_view aPropertyName, const Variant& aValue, bool aCaseInsensitive = false,
                      int32_t aStartIndex = 0);

  // The array's own published properties, then every element in index order.
  void ReadFields(TROSerializer& aSerializer) override;
  void WriteFields(TROSerializer& aSerializer) override;
};

// An array of values of type T (integers, floats, strings, variants, ...).
template <class T>
class TROArrayOf : public TROArray {
  static_assert(!std::is_pointer_v<T>, "use TROObjectArrayOf for arrays of objects");

 public:
  using TROArray::TROArray;
  using value_type = T;

  int32_t ElementCount() const override { return static_cast<int32_t>(items_.size()); }
  const TTypeInfo* ElementType() const override { return TypeInfoOf<T>(); }
  void* ElementRef(int32_t anIndex) override { return &items_.at(static_cast<std::size_t>(anIndex)).Value; }
  void SetElementCount(int32_t aCount) override { items_.resize(aCount > 0 ? static_cast<std::size_t>(aCount) : 0); }
  void RemoveAll() override { items_.clear(); }
  const void* PlainElements(int32_t& anElementSize) const override {
    if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && sizeof(Slot) == sizeof(T)) {
      anElementSize = static_cast<int32_t>(sizeof(T));
      return items_.data();
    } else {
      return TROArray::PlainElements(anElementSize);
    }
  }

  T& operator[](int32_t i) { return items_.at(static_cast<std::size_t>(i)).Value; }
  const T& operator[](int32_t i) const { return items_.at(static_cast<std::size_t>(i)).Value; }
  void Add(T v) { items_.push_back(Slot{std::move(v)}); }
  void Reserve(int32_t n) { items_.reserve(static_cast<std::size_t>(n)); }

 private:
  struct Slot {  // keeps every element addressable (also bool)
    T Value{};
  };
  std::vector<Slot> items_;
};

// An array of objects of class E (structures, arrays, binaries); the array owns its elements.
template <class E>
class TROObjectArrayOf : public TROArray {
 public:
  using TROArray::TROArray;

  int32_t ElementCount() const override { return static_cast<int32_t>(items_.size()); }
  const TTypeInfo* ElementType() const override { return TypeInfoOf<E*>(); }
  const TClass* ElementClass() const override { return &E::StaticClass(); }
  void* ElementRef(int32_t anIndex) override {
    return static_cast<TObject*>(items_.at(static_cast<std::size_t>(anIndex)).get());
  }
  void StoreElement(int32_t anIndex, TObject* aRef) override {
    std::unique_ptr<E> incoming(aRef ? static_cast<E*>(aRef) : nullptr);
    items_.at(static_cast<std::size_t>(anIndex)) = std::move(incoming);
  }
  void SetElementCount(int32_t aCount) override { items_.resize(aCount > 0 ? static_cast<std::size_t>(aCount) : 0); }
  void RemoveAll() override { items_.clear(); }

  E* operator[](int32_t i) const { return items_.at(static_cast<std::size_t>(i)).get(); }
  E* Add(std::unique_ptr<E> v) {
    items_.push_back(std::move(v));
    return items_.back().get();
  }

 private:
  std::vector<std::unique_ptr<E>> items_;
};

// A date-time with a time-zone offset, carried as given.
class XsDateTime : public TROComplexType {
  VOR_CLASS(XsDateTime, TROComplexType)
  using TROComplexType::TROComplexType;

  TDateTime DateTime;
  int32_t TimeZoneOffset = 0;

  void ReadFields(TROSerializer& aSerializer) override;
  void WriteFields(TROSerializer& aSerializer) override;
  void Assign(const TPersistent* source) override;
  VOR_PUBLISHED(VOR_FIELD(DateTime), VOR_FIELD(TimeZoneOffset, 0))
};

void AddComplexTypeClass(const TClass* aClass);
void RemoveComplexTypeClass(const TClass* aClass);
const TClass* FindComplexTypeClass(std::string_view aName);
void ClearComplexTypeClasses();

}  // namespace vor
