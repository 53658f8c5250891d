/*
 * Builds type descriptions for the reflection system: names of type kinds, enumeration name
 * lookup, and typed value storage. It also makes descriptors for enumerations, sets, classes and
 * interfaces, and holds one table of built-in types. Descriptors made here are allocated once and
 * never freed. TTypedValue uses a descriptor's Ops for size, alignment, construction and
 * destruction.
 */
#include "vor/core/typeinfo.h"

#include <array>
#include <mutex>

#include "vor/core/interfaces.h"
#include "vor/core/strings.h"
#include "vor/core/variant.h"

namespace vor {

std::string_view TypeKindName(TTypeKind kind) {
  static constexpr std::string_view kNames[] = {"tkUnknown",   "tkInteger", "tkChar",    "tkEnumeration", "tkFloat",
                                                "tkString",    "tkSet",     "tkClass",   "tkMethod",      "tkWChar",
                                                "tkLString",   "tkWString", "tkVariant", "tkArray",       "tkRecord",
                                                "tkInterface", "tkInt64",   "tkDynArray"};
  // The names follow the enum order from tkUnknown to tkDynArray. Any kind above tkDynArray is
  // named tkUnknown.
  return kind <= tkDynArray ? kNames[kind] : std::string_view("tkUnknown");
}

int TEnumInfo::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < Names.size(); ++i) {
    // Lookup ignores case, and the first match wins. -1 means the name was not found.
    if (SameText(Names[i], name)) return static_cast<int>(i);
  }
  return -1;
}

std::string_view TEnumInfo::NameOf(int64_t ordinal) const {
  // Ordinals outside 0..Names.size()-1 give an empty view.
  if (ordinal < 0 || ordinal >= static_cast<int64_t>(Names.size())) return {};
  return Names[static_cast<std::size_t>(ordinal)];
}

TTypedValue::TTypedValue(const TTypeInfo* type) : type_(type) {
  const TValueOps& ops = type->Ops;
  // A value fitting the inline buffer with alignment up to 16 is stored there. Otherwise it is
  // allocated with at least 16-byte alignment, and the destructor repeats that formula so the
  // delete matches the new.
  if (ops.Size <= sizeof inline_ && ops.Align <= 16) {
    data_ = inline_;
  } else {
    data_ = ::operator new(ops.Size, std::align_val_t(ops.Align < 16 ? 16 : ops.Align));
  }
  ops.Construct(data_);
}

TTypedValue::~TTypedValue() {
  const TValueOps& ops = type_->Ops;
  ops.Destroy(data_);
  if (data_ != inline_) ::operator delete(data_, std::align_val_t(ops.Align < 16 ? 16 : ops.Align));
}

namespace detail {

TTypeInfo* MakeEnumTypeInfo(std::string_view name, std::string_view valueList, std::size_t size, TValueOps ops) {
  auto* info = new TTypeInfo;  // lives for the process, like the type
  auto* e = new TEnumInfo;
  std::size_t start = 0;
  // Using <= lets the last item, which has no comma after it, be read. Items are trimmed and empty
  // ones skipped, so "a, ,b" gives the names a and b.
  while (start <= valueList.size()) {
    std::size_t comma = valueList.find(',', start);
    if (comma == std::string_view::npos) comma = valueList.size();
    std::string item = Trim(valueList.substr(start, comma - start));
    if (!item.empty()) e->Names.push_back(std::move(item));
    start = comma + 1;
  }
  info->Kind = tkEnumeration;
  info->Name = std::string(name);
  // A storage size of 1 maps to otUByte, 2 to otUWord, and anything else to otULong.
  info->OrdType = size == 1 ? otUByte : size == 2 ? otUWord : otULong;
  info->Enum = e;
  info->Ops = ops;
  return info;
}

TTypeInfo* MakeSetTypeInfo(const TTypeInfo* element, TValueOps ops) {
  auto* info = new TTypeInfo;
  info->Kind = tkSet;
  info->Name = "set of " + element->Name;
  // An element type without names is treated as 32 members. For example, 10 names need up to 16
  // bits, so the set is stored as otUWord.
  const std::size_t n = element->Enum ? element->Enum->Names.size() : 32;
  info->OrdType = n <= 8 ? otUByte : n <= 16 ? otUWord : otULong;
  info->Enum = element->Enum;
  info->ElementType = element;
  info->Ops = ops;
  return info;
}

TTypeInfo* MakeClassTypeInfo(const TClass* cls) {
  auto* info = new TTypeInfo;
  info->Kind = tkClass;
  info->Name = std::string(cls->ClassName());
  info->ClassType = cls;
  return info;
}

TTypeInfo* MakeInterfaceTypeInfo(std::string_view name, const TGUID* guid, TValueOps ops) {
  auto* info = new TTypeInfo;
  info->Kind = tkInterface;
  info->Name = std::string(name);
  info->Guid = guid;
  info->Ops = ops;
  return info;
}

namespace {

template <class T>
TTypeInfo Ordinal(TTypeKind kind, std::string_view name) {
  TTypeInfo ti;
  ti.Kind = kind;
  ti.Name = std::string(name);
  ti.OrdType = OrdTypeForSize<T>();
  ti.Ops = OpsFor<T>();
  AddOrdinalOps<T>(ti.Ops);
  return ti;
}

template <class T>
TTypeInfo Float(std::string_view name, TFloatType ft) {
  TTypeInfo ti;
  ti.Kind = tkFloat;
  ti.Name = std::string(name);
  ti.FloatType = ft;
  ti.Ops = OpsFor<T>();
  return ti;
}

template <class T>
TTypeInfo Plain(TTypeKind kind, std::string_view name) {
  TTypeInfo ti;
  ti.Kind = kind;
  ti.Name = std::string(name);
  ti.Ops = OpsFor<T>();
  return ti;
}

const std::array<TTypeInfo, kBuiltinCount>& Builtins() {
  // The table is built once, on first use, by a function-local static initializer.
  static const std::array<TTypeInfo, kBuiltinCount> table = [] {
    std::array<TTypeInfo, kBuiltinCount> t;
    t[kBool] = Ordinal<bool>(tkEnumeration, "Boolean");
    // False is at index 0 and True at index 1, so NameOf(0) gives "False".
    static const TEnumInfo boolNames{{"False", "True"}};
    t[kBool].Enum = &boolNames;
    t[kBool].OrdType = otUByte;
    t[kInt8] = Ordinal<int8_t>(tkInteger, "ShortInt");
    t[kUInt8] = Ordinal<uint8_t>(tkInteger, "Byte");
    t[kInt16] = Ordinal<int16_t>(tkInteger, "SmallInt");
    t[kUInt16] = Ordinal<uint16_t>(tkInteger, "Word");
    t[kInt32] = Ordinal<int32_t>(tkInteger, "Integer");
    t[kUInt32] = Ordinal<uint32_t>(tkInteger, "Cardinal");
    t[kInt64] = Ordinal<int64_t>(tkInt64, "Int64");
    t[kUInt64] = Ordinal<uint64_t>(tkInt64, "UInt64");
    t[kChar] = Ordinal<char>(tkChar, "Char");
    // Char is forced to otUByte whatever OrdTypeForSize<char> chooses.
    t[kChar].OrdType = otUByte;
    t[kWChar] = Ordinal<char16_t>(tkWChar, "WideChar");
    t[kSingle] = Float<float>("Single", ftSingle);
    t[kDouble] = Float<double>("Double", ftDouble);
    t[kExtended] = Float<Extended>("Extended", ftExtended);
    t[kComp] = Float<Comp>("Comp", ftComp);
    t[kCurrency] = Float<Currency>("Currency", ftCurr);
    // TDateTime is described as a double-precision float.
    t[kDateTime] = Float<TDateTime>("TDateTime", ftDouble);
    t[kAnsiString] = Plain<std::string>(tkLString, "AnsiString");
    t[kUTF8String] = Plain<UTF8String>(tkLString, "UTF8String");
    t[kWideString] = Plain<WideString>(tkWString, "WideString");
    t[kGuid] = Plain<Guid>(tkLString, "Guid");
    t[kVariant] = Plain<Variant>(tkVariant, "Variant");
    t[kDecimal] = Plain<Decimal>(tkVariant, "Decimal");
    return t;
  }();
  return table;
}

}  // namespace

const TTypeInfo* BuiltinTypeInfo(int id) {
  // id is expected to be one of the k* indices of the table.
  return &Builtins()[static_cast<std::size_t>(id)];
}

}  // namespace detail
}  // namespace vor
