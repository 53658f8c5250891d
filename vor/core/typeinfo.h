// Type descriptors: the run-time type information of a value's declared type.
//
// A TTypeInfo tells the kind of a value (integer, enumeration, float, string, class, ...), its name,
// the extra datum of its kind (ordinal width code, float kind, class, enumeration names, interface
// GUID) and how to construct, destroy and copy a value of the type in raw storage. The serializer
// and component streaming choose what to do from a descriptor plus a `void*` to the value
// ("DataRef").
//
// Contract:
// - TypeInfoOf<T>() returns one descriptor per C++ type, for the whole process; the named types of
//   vor/core/types.h (TDateTime, UTF8String, Guid, Decimal, ...) each have their own descriptor and
//   are told apart by pointer identity.
// - For the class kind the value is a reference to an object (`T*`); ops.GetObject/SetObject read
//   and write it as TObject*. For the interface kind the value is a ComPtr<I>.
// - Enumerations are declared with VOR_ENUM so that their value names exist at run time; sets are
//   TSet<E> of such an enumeration (up to 32 values).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vor/core/object.h"
#include "vor/core/types.h"

namespace vor {

struct TGUID;
struct IInterface;
struct TEventInfo;

enum TTypeKind : uint8_t {
  tkUnknown,
  tkInteger,
  tkChar,
  tkEnumeration,
  tkFloat,
  tkString,
  tkSet,
  tkClass,
  tkMethod,
  tkWChar,
  tkLString,
  tkWString,
  tkVariant,
  tkArray,
  tkRecord,
  tkInterface,
  tkInt64,
  tkDynArray,
};

// The name of a kind as the system prints it, e.g. "tkRecord".
std::string_view TypeKindName(TTypeKind kind);

// Ordinal width codes (integers, enumerations, sets, characters).
enum TOrdType : uint8_t { otSByte, otUByte, otSWord, otUWord, otSLong, otULong };
// Float kinds.
enum TFloatType : uint8_t { ftSingle, ftDouble, ftExtended, ftComp, ftCurr };

// Value names of an enumeration, in ordinal order.
struct TEnumInfo {
  std::vector<std::string> Names;
  // Ordinal of `name` (ASCII case-insensitive), or -1.
  int IndexOf(std::string_view name) const;
  // Name of `ordinal`, or an empty view when it is out of range.
  std::string_view NameOf(int64_t ordinal) const;
};

// How to handle a value of a type in raw storage.
struct TValueOps {
  std::size_t Size = 0;
  std::size_t Align = 1;
  void (*Construct)(void* storage) = nullptr;
  void (*Destroy)(void* storage) = nullptr;
  void (*Copy)(void* dst, const void* src) = nullptr;
  // Class kind: read / write the object reference held in the storage.
  TObject* (*GetObject)(const void* storage) = nullptr;
  void (*SetObject)(void* storage, TObject* value) = nullptr;
  // Interface kind: read / write the interface held in the storage (adds a reference when reading).
  IInterface* (*GetInterface)(const void* storage) = nullptr;
  void (*SetInterface)(void* storage, IInterface* value) = nullptr;
  // Ordinal kinds (integers, enumerations, sets, characters, Int64): the value as a 64-bit number.
  int64_t (*GetOrdinal)(const void* storage) = nullptr;
  void (*SetOrdinal)(void* storage, int64_t value) = nullptr;
};

struct TTypeInfo {
  TTypeKind Kind = tkUnknown;
  std::string Name;
  TOrdType OrdType = otSLong;              // integer, enumeration, set, char kinds
  TFloatType FloatType = ftDouble;         // float kind
  const TClass* ClassType = nullptr;       // class kind
  const TEnumInfo* Enum = nullptr;         // enumeration kind; for a set, its element enumeration
  const TTypeInfo* ElementType = nullptr;  // set (element enumeration), dynamic and static arrays
  const TGUID* Guid = nullptr;             // interface kind
  const TEventInfo* Event = nullptr;       // method kind (events, vor/core/events.h)
  TValueOps Ops;
};

// An owning, type-erased value of a described type, for code that must hold a value whose type is
// known only at run time (the field walk, component streaming).
class TTypedValue {
 public:
  explicit TTypedValue(const TTypeInfo* type);
  ~TTypedValue();
  TTypedValue(const TTypedValue&) = delete;
  TTypedValue& operator=(const TTypedValue&) = delete;
  void* Data() { return data_; }
  const void* Data() const { return data_; }
  const TTypeInfo* Type() const { return type_; }

 private:
  const TTypeInfo* type_;
  void* data_;
  alignas(16) unsigned char inline_[48];
};

// A set of up to 32 values of an enumeration E.
template <class E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> values) {
    for (E v : values) bits_ |= Bit(v);
  }
  static constexpr TSet FromBits(uint32_t bits) {
    TSet s;
    s.bits_ = bits;
    return s;
  }
  constexpr uint32_t Bits() const { return bits_; }
  constexpr bool Contains(E v) const { return (bits_ & Bit(v)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr TSet& Include(E v) {
    bits_ |= Bit(v);
    return *this;
  }
  constexpr TSet& Exclude(E v) {
    bits_ &= ~Bit(v);
    return *this;
  }
  constexpr TSet operator+(TSet o) const { return FromBits(bits_ | o.bits_); }
  constexpr TSet operator-(TSet o) const { return FromBits(bits_ & ~o.bits_); }
  constexpr TSet operator*(TSet o) const { return FromBits(bits_ & o.bits_); }
  constexpr TSet& operator+=(TSet o) {
    bits_ |= o.bits_;
    return *this;
  }
  constexpr TSet& operator-=(TSet o) {
    bits_ &= ~o.bits_;
    return *this;
  }
  constexpr bool operator==(const TSet&) const = default;

 private:
  static constexpr uint32_t Bit(E v) { return uint32_t{1} << static_cast<unsigned>(v); }
  uint32_t bits_ = 0;
};

namespace detail {

template <class T>
TValueOps OpsFor() {
  TValueOps ops;
  ops.Size = sizeof(T);
  ops.Align = alignof(T);
  ops.Construct = [](void* p) { new (p) T(); };
  ops.Destroy = [](void* p) { static_cast<T*>(p)->~T(); };
  if constexpr (std::is_copy_assignable_v<T>) {
    ops.Copy = [](void* d, const void* s) { *static_cast<T*>(d) = *static_cast<const T*>(s); };
  }
  return ops;
}

template <class T>
void AddOrdinalOps(TValueOps& ops) {
  ops.GetOrdinal = [](const void* p) -> int64_t {
    if constexpr (std::is_enum_v<T>) {
      return static_cast<int64_t>(*static_cast<const T*>(p));
    } else {
      return static_cast<int64_t>(*static_cast<const T*>(p));
    }
  };
  ops.SetOrdinal = [](void* p, int64_t v) { *static_cast<T*>(p) = static_cast<T>(v); };
}

// Builds the descriptor of an enumeration from its stringified value list.
TTypeInfo* MakeEnumTypeInfo(std::string_view name, std::string_view valueList, std::size_t size, TValueOps ops);
TTypeInfo* MakeSetTypeInfo(const TTypeInfo* element, TValueOps ops);
TTypeInfo* MakeClassTypeInfo(const TClass* cls);
TTypeInfo* MakeInterfaceTypeInfo(std::string_view name, const TGUID* guid, TValueOps ops);

template <class T>
constexpr TOrdType OrdTypeForSize() {
  if constexpr (sizeof(T) == 1) {
    return std::is_signed_v<T> ? otSByte : otUByte;
  } else if constexpr (sizeof(T) == 2) {
    return std::is_signed_v<T> ? otSWord : otUWord;
  } else {
    return std::is_signed_v<T> ? otSLong : otULong;
  }
}

// Built-in descriptors (defined in typeinfo.cpp).
const TTypeInfo* BuiltinTypeInfo(int id);
// The same, looked up once per id: an inlined check rather than a call, for per-value callers.
template <int Id>
[[gnu::always_inline]] inline const TTypeInfo* Builtin() {
  static const TTypeInfo* const info = BuiltinTypeInfo(Id);
  return info;
}
enum BuiltinId : int {
  kBool,
  kInt8,
  kUInt8,
  kInt16,
  kUInt16,
  kInt32,
  kUInt32,
  kInt64,
  kUInt64,
  kChar,
  kWChar,
  kSingle,
  kDouble,
  kExtended,
  kComp,
  kCurrency,
  kDateTime,
  kAnsiString,
  kUTF8String,
  kWideString,
  kGuid,
  kVariant,
  kDecimal,
  kBuiltinCount
};

template <class T>
struct IsComPtr : std::false_type {};

// Events: std::function values, described in vor/core/events.h (kind tkMethod).
template <class T>
struct IsStdFunction : std::false_type {};
template <class S>
struct IsStdFunction<std::function<S>> : std::true_type {};
template <class E>
const TTypeInfo* EventTypeOf();

}  // namespace detail

// Customisation point: a type gets its descriptor from an ADL-visible function
// `const TTypeInfo* VorTypeInfo(T*)` (VOR_ENUM and VOR_RECORD declare one), or from the built-in
// table below.
template <class T>
const TTypeInfo* TypeInfoOf();

namespace detail {

template <class T>
concept HasVorTypeInfo = requires(T* p) {
  { VorTypeInfo(p) } -> std::convertible_to<const TTypeInfo*>;
};

template <class T>
const TTypeInfo* ClassPointerTypeInfo() {
  using C = std::remove_cv_t<T>;
  static const TTypeInfo* info = [] {
    TTypeInfo* ti = MakeClassTypeInfo(&C::StaticClass());
    ti->Ops = OpsFor<C*>();
    ti->Ops.GetObject = [](const void* p) -> TObject* { return *static_cast<C* const*>(p); };
    ti->Ops.SetObject = [](void* p, TObject* v) { *static_cast<C**>(p) = v ? static_cast<C*>(v) : nullptr; };
    return ti;
  }();
  return info;
}

template <class E>
const TTypeInfo* SetTypeInfo() {
  static const TTypeInfo* info = [] {
    TValueOps ops = OpsFor<TSet<E>>();
    ops.GetOrdinal = [](const void* p) -> int64_t { return static_cast<const TSet<E>*>(p)->Bits(); };
    ops.SetOrdinal = [](void* p, int64_t v) {
      *static_cast<TSet<E>*>(p) = TSet<E>::FromBits(static_cast<uint32_t>(v));
    };
    return MakeSetTypeInfo(TypeInfoOf<E>(), ops);
  }();
  return info;
}

template <class T>
struct IsObjectPointer : std::false_type {};
template <class C>
struct IsObjectPointer<C*> : std::bool_constant<std::is_base_of_v<TObject, std::remove_cv_t<C>>> {};

template <class T>
struct IsTSet : std::false_type {};
template <class E>
struct IsTSet<TSet<E>> : std::true_type {
  using Element = E;
};

}  // namespace detail

template <class T>
[[gnu::always_inline]] inline const TTypeInfo* TypeInfoOf() {
  using U = std::remove_cv_t<T>;
  if constexpr (detail::HasVorTypeInfo<U>) {
    return VorTypeInfo(static_cast<U*>(nullptr));
  } else if constexpr (detail::IsObjectPointer<U>::value) {
    return detail::ClassPointerTypeInfo<std::remove_pointer_t<U>>();
  } else if constexpr (detail::IsStdFunction<U>::value) {
    return detail::EventTypeOf<U>();
  } else if constexpr (detail::IsTSet<U>::value) {
    return detail::SetTypeInfo<typename detail::IsTSet<U>::Element>();
  } else if constexpr (std::is_same_v<U, bool>) {
    return detail::Builtin<detail::kBool>();
  } else if constexpr (std::is_same_v<U, int8_t>) {
    return detail::Builtin<detail::kInt8>();
  } else if constexpr (std::is_same_v<U, uint8_t>) {
    return detail::Builtin<detail::kUInt8>();
  } else if constexpr (std::is_same_v<U, int16_t>) {
    return detail::Builtin<detail::kInt16>();
  } else if constexpr (std::is_same_v<U, uint16_t>) {
    return detail::Builtin<detail::kUInt16>();
  } else if constexpr (std::is_same_v<U, int32_t>) {
    return detail::Builtin<detail::kInt32>();
  } else if constexpr (std::is_same_v<U, uint32_t>) {
    return detail::Builtin<detail::kUInt32>();
  } else if constexpr (std::is_same_v<U, int64_t>) {
    return detail::Builtin<detail::kInt64>();
  } else if constexpr (std::is_same_v<U, uint64_t>) {
    return detail::Builtin<detail::kUInt64>();
  } else if constexpr (std::is_same_v<U, char>) {
    return detail::Builtin<detail::kChar>();
  } else if constexpr (std::is_same_v<U, char16_t>) {
    return detail::Builtin<detail::kWChar>();
  } else if constexpr (std::is_same_v<U, float>) {
    return detail::Builtin<detail::kSingle>();
  } else if constexpr (std::is_same_v<U, double>) {
    return detail::Builtin<detail::kDouble>();
  } else if constexpr (std::is_same_v<U, Extended>) {
    return detail::Builtin<detail::kExtended>();
  } else if constexpr (std::is_same_v<U, Comp>) {
    return detail::Builtin<detail::kComp>();
  } else if constexpr (std::is_same_v<U, Currency>) {
    return detail::Builtin<detail::kCurrency>();
  } else if constexpr (std::is_same_v<U, TDateTime>) {
    return detail::Builtin<detail::kDateTime>();
  } else if constexpr (std::is_same_v<U, std::string>) {
    return detail::Builtin<detail::kAnsiString>();
  } else if constexpr (std::is_same_v<U, UTF8String>) {
    return detail::Builtin<detail::kUTF8String>();
  } else if constexpr (std::is_same_v<U, WideString>) {
    return detail::Builtin<detail::kWideString>();
  } else if constexpr (std::is_same_v<U, Guid>) {
    return detail::Builtin<detail::kGuid>();
  } else if constexpr (std::is_same_v<U, Decimal>) {
    return detail::Builtin<detail::kDecimal>();
  } else if constexpr (std::is_same_v<U, Variant>) {
    return detail::Builtin<detail::kVariant>();
  } else {
    static_assert(sizeof(U) == 0,
                  "no type descriptor for this type: declare it with VOR_ENUM or VOR_RECORD, "
                  "or include the header that describes it");
    return nullptr;
  }
}

}  // namespace vor

// Declares an enumeration E with underlying type U whose values count from 0 in the order given,
// and its descriptor (kind tkEnumeration, the value names). Use it at namespace scope.
#define VOR_ENUM(E, U, ...)                                                     \
  enum E : U { __VA_ARGS__ };                                                   \
  inline const ::vor::TTypeInfo* VorTypeInfo(E*) {                              \
    static const ::vor::TTypeInfo* info = [] {                                  \
      ::vor::TValueOps ops = ::vor::detail::OpsFor<E>();                        \
      ::vor::detail::AddOrdinalOps<E>(ops);                                     \
      return ::vor::detail::MakeEnumTypeInfo(#E, #__VA_ARGS__, sizeof(E), ops); \
    }();                                                                        \
    return info;                                                                \
  }

// Gives a plain C++ type a descriptor of kind K (for example tkRecord, tkArray, tkDynArray) named
// N. Such types are refused by the serializer; they exist so the refusal can name the kind.
#define VOR_DESCRIBE_AS(T, K, N)                   \
  inline const ::vor::TTypeInfo* VorTypeInfo(T*) { \
    static const ::vor::TTypeInfo info = [] {      \
      ::vor::TTypeInfo ti;                         \
      ti.Kind = K;                                 \
      ti.Name = N;                                 \
      ti.Ops = ::vor::detail::OpsFor<T>();         \
      return ti;                                   \
    }();                                           \
    return &info;                                  \
  }
#define VOR_RECORD(T) VOR_DESCRIBE_AS(T, ::vor::tkRecord, #T)
