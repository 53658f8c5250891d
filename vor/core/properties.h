// Published properties: one constant table per class of {name, type descriptor, get, set, default}.
//
// A class lists its published properties once, in declaration order:
//
//   class TPerson : public TROComplexType {
//     VOR_CLASS(TPerson, TROComplexType)
//     UTF8String Name;
//     int32_t Age = 0;
//     std::unique_ptr<TAddress> Address;       // owned; published as a TAddress* value
//     VOR_PUBLISHED(VOR_FIELD(Name), VOR_FIELD(Age, 0), VOR_FIELD(Address))
//   };
//
// VOR_FIELD publishes a plain member (optionally with its stored default), VOR_PROPERTY a getter /
// setter pair, VOR_READONLY a getter alone, VOR_EVENT an event (a std::function member, stored by
// the name of its handler: vor/core/events.h) and VOR_EVENT_AS a second name of an event member. The serializer's field
// walk, component streaming, Assign and FindElement all read this table through TClass::Properties().
//
// Contract:
// - Get copies the property's value into storage of the property's type; Set copies it in (a class
//   value held by std::unique_ptr is taken over, the previous object freed). Ref, when not null, is
//   the address of the field itself, so hot paths can read and write it in place.
// - Defaults exist for ordinal kinds (integers, enumerations, Booleans, sets) and tell component
//   streaming what need not be written.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "vor/core/events.h"
#include "vor/core/object.h"
#include "vor/core/typeinfo.h"

namespace vor {

class Variant;

struct TPropInfo {
  std::string_view Name;
  const TTypeInfo* PropType = nullptr;
  void (*Get)(const TObject* obj, void* value, const TPropInfo& self) = nullptr;
  void (*Set)(TObject* obj, const void* value, const TPropInfo& self) = nullptr;  // null: read-only
  void* (*Ref)(TObject* obj, const TPropInfo& self) = nullptr;                    // null: no direct storage
  bool HasDefault = false;
  int64_t Default = 0;
  bool Stored = true;
  uintptr_t Context = 0;  // free for run-time classes (e.g. a field index)

  bool IsReadOnly() const { return Set == nullptr; }
};

// Generic access by property. Ordinal access covers integers, enumerations, sets, characters and
// Int64; object access the class kind. They raise EPropertyError on a kind mismatch.
int64_t GetOrdProp(const TObject* obj, const TPropInfo& prop);
void SetOrdProp(TObject* obj, const TPropInfo& prop, int64_t value);
TObject* GetObjectProp(const TObject* obj, const TPropInfo& prop);
void SetObjectProp(TObject* obj, const TPropInfo& prop, TObject* value);
// The value as a Variant (ordinals as integers or Booleans, enumerations as their ordinal, floats,
// date-times as dates, strings; class and interface kinds raise EPropertyError).
Variant GetPropValue(const TObject* obj, const TPropInfo& prop);
void SetPropValue(TObject* obj, const TPropInfo& prop, const Variant& value);
// Lookup by name (ASCII case-insensitive); EPropertyError "Property %s does not exist" when absent.
const TPropInfo& GetPropInfo(const TObject* obj, std::string_view name);
// The value name of an enumeration ordinal, and back (-1 when unknown).
std::string_view GetEnumName(const TTypeInfo* type, int64_t ordinal);
int GetEnumValue(const TTypeInfo* type, std::string_view name);

namespace detail {

template <class M>
struct MemberTraits;
template <class C, class T>
struct MemberTraits<T C::*> {
  using Class = C;
  using Type = T;
};

template <class T>
struct IsUniquePtr : std::false_type {};
template <class T>
struct IsUniquePtr<std::unique_ptr<T>> : std::true_type {
  using Element = T;
};

template <class T>
int64_t DefaultToOrdinal(const T& v) {
  if constexpr (IsTSet<T>::value) {
    return v.Bits();
  } else {
    return static_cast<int64_t>(v);
  }
}

template <auto Member>
TPropInfo Field(std::string_view name) {
  using C = typename MemberTraits<decltype(Member)>::Class;
  using T = typename MemberTraits<decltype(Member)>::Type;
  TPropInfo p;
  p.Name = name;
  if constexpr (IsUniquePtr<T>::value) {
    using E = typename IsUniquePtr<T>::Element;
    p.PropType = TypeInfoOf<E*>();
    p.Get = [](const TObject* o, void* v, const TPropInfo&) {
      *static_cast<E**>(v) = (static_cast<const C*>(o)->*Member).get();
    };
    p.Set = [](TObject* o, const void* v, const TPropInfo&) {
      T& field = static_cast<C*>(o)->*Member;
      E* incoming = *static_cast<E* const*>(v);
      if (field.get() != incoming) field.reset(incoming);
    };
  } else {
    p.PropType = TypeInfoOf<T>();
    p.Get = [](const TObject* o, void* v, const TPropInfo&) {
      *static_cast<T*>(v) = static_cast<const C*>(o)->*Member;
    };
    p.Set = [](TObject* o, const void* v, const TPropInfo&) {
      static_cast<C*>(o)->*Member = *static_cast<const T*>(v);
    };
    p.Ref = [](TObject* o, const TPropInfo&) -> void* { return &(static_cast<C*>(o)->*Member); };
  }
  return p;
}

template <auto Member, class D>
TPropInfo Field(std::string_view name, const D& def) {
  TPropInfo p = Field<Member>(name);
  p.HasDefault = true;
  p.Default = DefaultToOrdinal(def);
  return p;
}

template <class F>
struct GetterTraits;
template <class C, class R>
struct GetterTraits<R (C::*)() const> {
  using Class = C;
  using Type = std::remove_cvref_t<R>;
};
template <class C, class R>
struct GetterTraits<R (C::*)() const noexcept> {
  using Class = C;
  using Type = std::remove_cvref_t<R>;
};

template <auto Getter>
TPropInfo ReadOnly(std::string_view name) {
  using C = typename GetterTraits<decltype(Getter)>::Class;
  using T = typename GetterTraits<decltype(Getter)>::Type;
  TPropInfo p;
  p.Name = name;
  p.PropType = TypeInfoOf<T>();
  p.Get = [](const TObject* o, void* v, const TPropInfo&) {
    *static_cast<T*>(v) = (static_cast<const C*>(o)->*Getter)();
  };
  return p;
}

template <auto Getter, auto Setter>
TPropInfo Accessor(std::string_view name) {
  using C = typename GetterTraits<decltype(Getter)>::Class;
  using T = typename GetterTraits<decltype(Getter)>::Type;
  TPropInfo p = ReadOnly<Getter>(name);
  p.Set = [](TObject* o, const void* v, const TPropInfo&) { (static_cast<C*>(o)->*Setter)(*static_cast<const T*>(v)); };
  return p;
}

template <auto Getter, auto Setter, class D>
TPropInfo Accessor(std::string_view name, const D& def) {
  TPropInfo p = Accessor<Getter, Setter>(name);
  p.HasDefault = true;
  p.Default = DefaultToOrdinal(def);
  return p;
}

inline TPropInfo NotStored(TPropInfo p) {
  p.Stored = false;
  return p;
}

}  // namespace detail
}  // namespace vor

// The class's published properties, in declaration order (see the top of this file).
#define VOR_PUBLISHED(...)                                 \
 public:                                                   \
  using VorPublishedOwner = Self;                          \
  static std::span<const ::vor::TPropInfo> VorOwnProps() { \
    static const ::vor::TPropInfo props[] = {__VA_ARGS__}; \
    return props;                                          \
  }

#define VOR_FIELD(name, ...) ::vor::detail::Field<&Self::name>(#name __VA_OPT__(, ) __VA_ARGS__)
// A plain member published under another name (a string literal) than its C++ name.
#define VOR_FIELD_NAMED(member, name, ...) ::vor::detail::Field<&Self::member>(name __VA_OPT__(, ) __VA_ARGS__)
#define VOR_PROPERTY(name, getter, setter, ...) \
  ::vor::detail::Accessor<&Self::getter, &Self::setter>(#name __VA_OPT__(, ) __VA_ARGS__)
#define VOR_READONLY(name, getter) ::vor::detail::ReadOnly<&Self::getter>(#name)
// An event: a std::function member, stored by the name its handler was registered under.
#define VOR_EVENT(name) ::vor::detail::Field<&Self::name>(#name)
// The event member `member` published under another name as well; both names set the one slot.
#define VOR_EVENT_AS(name, member) ::vor::detail::Field<&Self::member>(#name)
// A property that component streaming leaves out.
#define VOR_NOT_STORED(prop) ::vor::detail::NotStored(prop)
