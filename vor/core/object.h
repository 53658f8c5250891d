// The root of the object model: TObject and its metaclass TClass.
//
// Every class of the library that the system names (components, messages, exceptions, structures,
// streams) derives from TObject, with TObject as its first base, and declares its metaclass with one
// line, VOR_CLASS(T, Parent). The metaclass gives the class name, the parent, InheritsFrom, the
// published property table (ancestors first) and a virtual constructor, so registries can hold
// `const TClass*` and create instances by name.
//
// Contract:
// - TClass objects are immutable once built, except the lazily computed full property list, which
//   is built once under a lock; they may be read from any thread.
// - NewInstance calls the most derived constructor that the class offers, in this order: one that
//   takes an owner component, one that takes a collection, a default constructor. A class with none
//   of those, or an abstract class, has no virtual constructor (IsAbstract answers true).
// - The returned object belongs to the caller (or to the owner/collection passed in, for components
//   and collection items, which insert themselves there).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vor {

class TObject;
class TClass;
class TComponent;
class TCollection;
struct TPropInfo;
struct TTypeInfo;

// What a virtual constructor receives. Components take the owner, collection items the collection.
// Class is the class being instantiated (NewInstance sets it): one factory can then serve several
// classes built at run time.
struct TCreateArgs {
  TComponent* Owner = nullptr;
  TCollection* Collection = nullptr;
  const TClass* Class = nullptr;
};

class TClass {
 public:
  using Factory = TObject* (*)(const TCreateArgs& args);
  using PropsFn = std::span<const TPropInfo> (*)();

  // `ownProps` must outlive the class (static tables, or storage owned by a run-time class).
  TClass(std::string_view name, const TClass* parent, Factory factory, std::span<const TPropInfo> ownProps);
  // The own properties come from `ownPropsFn`, called on first use: a class may then publish a
  // property of its own type (the table refers to the class while the class is being built).
  TClass(std::string_view name, const TClass* parent, Factory factory, PropsFn ownPropsFn, uint32_t traits = 0);
  TClass(const TClass&) = delete;
  TClass& operator=(const TClass&) = delete;
  ~TClass();

  std::string_view ClassName() const { return name_; }
  const TClass* ClassParent() const { return parent_; }
  // True for this class and every descendant of `other` (a class inherits from itself). Constant
  // time: each class keeps its line of ancestors.
  bool InheritsFrom(const TClass* other) const {
    if (!other) return false;
    const std::size_t depth = other->line_.size();
    return depth <= line_.size() && line_[depth - 1] == other;
  }
  bool InheritsFrom(const TClass& other) const { return InheritsFrom(&other); }

  bool IsAbstract() const { return factory_ == nullptr; }
  // Runs the virtual constructor; throws EAbstractError when the class has none.
  TObject* NewInstance(const TCreateArgs& args = {}) const;
  template <class T>
  std::unique_ptr<T> Create() const;

  // The class's own published properties, in declaration order.
  std::span<const TPropInfo> OwnProperties() const;
  // All published properties: ancestors first, each class in declaration order; a property that a
  // descendant publishes again under the same name takes the ancestor's place.
  std::span<const TPropInfo* const> Properties() const;
  // Case-insensitive (ASCII) lookup among Properties(); nullptr when absent.
  const TPropInfo* FindProperty(std::string_view name) const;

  // The descriptor of a value whose declared type is a reference to this class (kind tkClass).
  const TTypeInfo* TypeInfo() const;

  // Facts about the class that an ancestor worked out from the complete class when it was compiled
  // (VOR_CLASS passes T::VorClassTraits<T>()); 0 for classes built at run time. Each bit means
  // what the ancestor that computes it documents: a reader must not assume a bit it did not
  // define.
  uint32_t Traits() const { return traits_; }

 private:
  std::string name_;
  const TClass* parent_;
  std::vector<const TClass*> line_;  // the root class first, this class last
  Factory factory_;
  PropsFn ownPropsFn_ = nullptr;
  mutable std::once_flag ownPropsOnce_;
  mutable std::span<const TPropInfo> ownProps_;
  mutable std::once_flag propsOnce_;
  mutable std::vector<const TPropInfo*> allProps_;
  mutable std::once_flag typeInfoOnce_;
  mutable std::unique_ptr<TTypeInfo> typeInfo_;
  uint32_t traits_ = 0;
};

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
  virtual ~TObject();

  static const TClass& StaticClass();
  virtual const TClass* ClassType() const { return &StaticClass(); }
  std::string_view ClassName() const { return ClassType()->ClassName(); }
  bool InheritsFrom(const TClass& cls) const { return ClassType()->InheritsFrom(&cls); }
  // The "is" test and checked downcasts against the metaclass.
  template <class T>
  bool Is() const {
    return InheritsFrom(T::StaticClass());
  }
  template <class T>
  T* As() {
    return Is<T>() ? static_cast<T*>(this) : nullptr;
  }
  template <class T>
  const T* As() const {
    return Is<T>() ? static_cast<const T*>(this) : nullptr;
  }

  // Published-property hooks that VOR_PUBLISHED replaces in a class.
  using VorPublishedOwner = TObject;
  static std::span<const TPropInfo> VorOwnProps() { return {}; }
  // The TClass::Traits of a class T, given the complete class. A base class that records facts
  // about its descendants declares its own; this one records none.
  template <class T>
  static constexpr uint32_t VorClassTraits() {
    return 0;
  }
};

namespace detail {

template <class T>
TObject* Construct(const TCreateArgs& args) {
  if constexpr (std::is_constructible_v<T, TComponent*>) {
    return new T(args.Owner);
  } else if constexpr (std::is_constructible_v<T, TCollection*>) {
    return new T(args.Collection);
  } else {
    return new T();
  }
}

template <class T>
constexpr TClass::Factory FactoryFor() {
  if constexpr (std::is_abstract_v<T>) {
    return nullptr;
  } else if constexpr (std::is_constructible_v<T, TComponent*> || std::is_constructible_v<T, TCollection*> ||
                       std::is_default_constructible_v<T>) {
    return &Construct<T>;
  } else {
    return nullptr;
  }
}

template <class T>
std::span<const TPropInfo> OwnPropsOf() {
  if constexpr (std::is_same_v<typename T::VorPublishedOwner, T>) {
    return T::VorOwnProps();
  } else {
    return {};
  }
}

}  // namespace detail

template <class T>
std::unique_ptr<T> TClass::Create() const {
  TObject* obj = NewInstance();
  return std::unique_ptr<T>(static_cast<T*>(obj));
}

}  // namespace vor

// Declares the metaclass of class T with parent P. Put it first in the class body; it leaves the
// access at public. Classes without VOR_PUBLISHED publish nothing of their own.
#define VOR_CLASS(T, P) VOR_CLASS_NAMED(T, P, #T)
// The same for a class whose name (what registries and messages know it by) is not its C++ name.
#define VOR_CLASS_NAMED(T, P, N)                                                                         \
 public:                                                                                                 \
  using Self = T;                                                                                        \
  using Inherited = P;                                                                                   \
  static const ::vor::TClass& StaticClass() {                                                            \
    /* Constant-initialized (no guard): after the first use, one load answers the class. */              \
    static constinit std::atomic<const ::vor::TClass*> known{nullptr};                                   \
    if (const ::vor::TClass* cls = known.load(std::memory_order_acquire)) [[likely]] {                   \
      return *cls;                                                                                       \
    }                                                                                                    \
    return VorMakeClass(known);                                                                          \
  }                                                                                                      \
  const ::vor::TClass* ClassType() const override {                                                      \
    return &StaticClass();                                                                               \
  }                                                                                                      \
                                                                                                         \
 private:                                                                                                \
  /* Builds the class on first use (after its parent) and publishes it to StaticClass. */                \
  [[gnu::noinline]] static const ::vor::TClass& VorMakeClass(std::atomic<const ::vor::TClass*>& known) { \
    static const ::vor::TClass cls(N, &P::StaticClass(), ::vor::detail::FactoryFor<T>(),                 \
                                   &::vor::detail::OwnPropsOf<T>, T::template VorClassTraits<T>());      \
    known.store(&cls, std::memory_order_release);                                                        \
    return cls;                                                                                          \
  }                                                                                                      \
                                                                                                         \
 public:

// The class reference of T, as the system writes `TFoo` where a class is passed.
#define VOR_CLASSREF(T) (&T::StaticClass())
