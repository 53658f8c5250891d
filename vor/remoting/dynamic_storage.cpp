// Values and typed storage: the value kind and description's name of a descriptor, and the
// conversions between TRODynamicValue and the storage of a type.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vor/core/guid.h"
#include "vor/core/properties.h"
#include "vor/core/strings.h"
#include "vor/platform/xml.h"
#include "vor/remoting/binary_stream.h"
#include "vor/remoting/complex_types.h"
#include "vor/remoting/dynamic_types.h"
#include "vor/remoting/dynamic_types_internal.h"
#include "vor/remoting/serializer.h"
#include "vor/remoting/xml_node.h"

namespace vor {

using namespace dynamic_detail;

// The builtin table is checked first. An enumeration counts only when it has a description. A
// class is tried as Binary, then array, then structure. Anything else throws, so callers never get
// a kind for an unsupported type.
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

// Builds the type name that appears in parentheses in error texts. The binary stream class is
// always shown as "Binary", whatever its class name.
std::string DynamicTypeName(const TTypeInfo* aType) {
  if (const TBuiltin* b = BuiltinOf(aType)) return std::string(b->Name);
  if (aType->Kind == tkClass && IsBinaryClass(aType->ClassType)) return "Binary";
  if (aType->Kind == tkClass) return std::string(aType->ClassType->ClassName());
  return aType->Name;
}

// Returns the ordinal for a value name, or -1 when anEnum is null, has no description, or nothing
// matches. An exact match wins over a prefix match, and among prefix matches the lowest ordinal
// wins.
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

// FromData and ToData stop at the serializer's own nesting limit, so both directions share one
// bound.
constexpr int kMaxDepth = TROSerializer::kMaxNestingDepth;

// Produces the "path (type): detail" form the tests check, e.g. "B.Zip (Integer): ...".
[[noreturn]] void Misfit(std::string_view aPath, const TTypeInfo* aType, std::string_view aDetail) {
  throw ERODynamicValueError::CreateFmt("%s (%s): %s", aPath, DynamicTypeName(aType), aDetail);
}

// Used when the value's kind cannot be taken at all; the detail names the kind that was given.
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
      // The test is written negated so that NaN, for which every comparison is false, is refused.
      // The upper bound is exclusive because 2^63 does not fit int64 while -2^63 does. trunc
      // refuses fractions such as 1.5.
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::trunc(d) != d) return false;
      out = static_cast<int64_t>(d);
      return true;
    }
    case dkCurrency: {
      // Currency is held scaled by 10000. For 3, the scaled value 30000 is divisible, giving 3.
      // For 12.5, 125000 leaves a remainder, so it is refused.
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

// Each of these three helpers returns text of its own encoding unchanged and converts the other
// two string kinds.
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
  // Shows at most 60 bytes and marks a cut with "..." inside the quotes, so a long input cannot
  // flood the error text.
  return "\"" + std::string(text.substr(0, kShown)) + (text.size() > kShown ? "...\"" : "\"");
}

// Declared ahead because FromData and FromObject call each other for nested values.
TRODynamicValue FromObject(const TTypeInfo* aType, TObject* anObject, const TEnumAliases* aliases, int depth);

}  // namespace

namespace dynamic_detail {

// d must point to storage laid out as t's type. depth grows by one per structure field or array
// item, and past kMaxDepth the read stops with an error rather than recursing further.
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
      // A missing node becomes a typed null, which the JSON side writes as null.
      return node ? TRODynamicValue::FromXml(Utf16ToUtf8(node->GetXML())) : TRODynamicValue::Null(dkXml, "Xml");
    }
    case dkDecimal: {
      const Variant& v = *static_cast<const Decimal*>(d);
      // A Decimal held as a one-dimensional array of 16 bytes is in the wire form and is decoded
      // to its digits. Any other variant is taken by its string form, and null or empty reads as
      // "0".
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
      // With aliases, the name comes from the mapped enumeration instead of t's own, while the
      // ordinal stays t's.
      if (aliases) {
        auto it = aliases->find(t);
        if (it != aliases->end()) named = it->second;
      }
      return TRODynamicValue::FromEnum(named->Name, std::string(named->Enum->NameOf(ordinal)), ordinal);
    }
    case dkBinary:
    case dkStruct:
    case dkArray:
      // The depth is passed unchanged: FromObject adds one only for the items and fields it
      // descends into.
      return FromObject(t, t->Ops.GetObject(d), aliases, depth);
    case dkEmpty:
      break;
  }
  throw ERODynamicValueError::CreateFmt("Type \"%s\" has no dynamic value form", t->Name);
}

}  // namespace dynamic_detail

namespace {

// A null object becomes a typed null. A structure is named by the object's own class, not by t.
// That keeps a descendant's name, from which "@class" is later shown.
TRODynamicValue FromObject(const TTypeInfo* t, TObject* obj, const TEnumAliases* aliases, int depth) {
  const TRODynamicKind kind = DynamicKindOf(t);
  if (!obj) return TRODynamicValue::Null(kind, DynamicTypeName(t));
  if (kind == dkBinary) return TRODynamicValue::FromBinary(static_cast<TROBinaryMemoryStream*>(obj)->ToString());
  if (kind == dkArray) {
    auto* array = static_cast<TROArray*>(obj);
    TRODynamicValue out = TRODynamicValue::NewArray(std::string(obj->ClassName()));
    const TTypeInfo* element = array->ElementType();
    // Items of a class element type are objects reached through ElementRef; others are plain
    // storage read by FromData.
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
    // Method properties and properties without a getter are not fields and are left out.
    if (p->PropType->Kind == tkMethod || !p->Get) continue;
    TTypedValue value(p->PropType);
    // Each field is read into temporary storage of its type and then converted like any other
    // value.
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
  // An empty type name, or one equal to the declared class name regardless of case, uses the
  // declared class.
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
    // The array's count is int32, so a longer list is refused before SetElementCount.
    if (items.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) Misfit(path, t, "too many items");
    // The count is set first, so every ElementRef and StoreElement below has a slot to use.
    array->SetElementCount(static_cast<int32_t>(items.size()));
    const TTypeInfo* element = array->ElementType();
    const bool objects = array->ElementClass() != nullptr;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string itemPath = path + "[" + std::to_string(i) + "]";
      const auto index = static_cast<int32_t>(i);
      if (objects) {
        // release hands the pointer to StoreElement, so the local unique_ptr no longer deletes it.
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
    // Fields are matched by the class's properties in the value's order. A method property is
    // reported as no field, just like an unknown name.
    if (!p || p->PropType->Kind == tkMethod) {
      throw ERODynamicValueError::CreateFmt("%s.%s: structure %s has no field %s", path, name, cls->ClassName(), name);
    }
    // A property without a setter cannot take a value, so it is refused rather than skipped.
    if (!p->Set) throw ERODynamicValueError::CreateFmt("%s.%s: the field cannot be written", path, name);
    TTypedValue value(p->PropType);
    // Nested paths use the property's declared spelling, e.g. "B.Home.Zip".
    ToData(v.FieldValue(i), p->PropType, value.Data(), path + "." + std::string(p->Name), depth + 1);
    p->Set(obj.get(), value.Data(), *p);
  }
  return obj;
}

void ToData(const TRODynamicValue& v, const TTypeInfo* t, void* d, const std::string& path, int depth) {
  if (depth > kMaxDepth)
    throw ERODynamicValueError::CreateFmt("%s: values are nested deeper than %d levels", path, kMaxDepth);
  // An empty value is refused before any kind is chosen, so no type takes "nothing" as its zero.
  if (v.IsEmpty()) Misfit(path, t, "no value");
  const TRODynamicKind kind = DynamicKindOf(t);
  int64_t whole = 0;
  switch (kind) {
    case dkInteger:
      // Whole numbers of any numeric kind are taken, e.g. 1000.0 or Currency 5.0000. The range
      // check follows, so 2147483648 gets "out of range" rather than "got a ... value".
      if (!ExactInteger(v, whole)) WrongKind(path, t, v);
      if (whole < std::numeric_limits<int32_t>::min() || whole > std::numeric_limits<int32_t>::max()) {
        Misfit(path, t, Format("%d is out of range", whole));
      }
      *static_cast<int32_t*>(d) = static_cast<int32_t>(whole);
      return;
    case dkInt64:
      // Any exact whole number fits. Doubles from 2^63 upward already fail in ExactInteger.
      if (!ExactInteger(v, whole)) WrongKind(path, t, v);
      *static_cast<int64_t*>(d) = whole;
      return;
    case dkDouble:
      // A Currency becomes the nearest double. A fractional double from another kind would never
      // reach here, since ExactInteger refuses it.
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
        // The negated test also refuses NaN and infinities. 922337203685477 is the largest whole
        // amount whose value times 10000 stays within int64.
        if (!(std::fabs(x) < 922337203685477.0)) Misfit(path, t, "out of range");
        *static_cast<Currency*>(d) = Currency::FromDouble(x);
      } else if (ExactInteger(v, whole)) {
        // The same bound keeps whole * 10000 below from overflowing.
        if (whole > 922337203685477 || whole < -922337203685477) Misfit(path, t, Format("%d is out of range", whole));
        *static_cast<Currency*>(d) = Currency::FromScaled(whole * 10000);
      } else {
        WrongKind(path, t, v);
      }
      return;
    case dkDateTime:
      // Only a DateTime or a day count as a double is taken; integer kinds go to WrongKind.
      if (v.Kind() == dkDateTime) {
        *static_cast<TDateTime*>(d) = v.AsDateTime();
      } else if (v.Kind() == dkDouble) {
        *static_cast<TDateTime*>(d) = TDateTime(v.AsDouble());
      } else {
        WrongKind(path, t, v);
      }
      return;
    case dkAnsiString:
      // Any of the three string kinds is converted to the storage's encoding.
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
      // Only a Boolean is taken here. Forms such as "true" or 0 are turned into Booleans before
      // this point.
      if (v.Kind() != dkBoolean) WrongKind(path, t, v);
      *static_cast<bool*>(d) = v.AsBoolean();
      return;
    case dkVariant: {
      Variant& out = *static_cast<Variant*>(d);
      // Each dynamic kind maps to the Variant of the matching type. Utf8 and wide strings both
      // become wide strings, while an Ansi string stays narrow.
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
      // A null value and an empty text both store no node, which FromData reads back as null.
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
      // 36 characters is the 8-4-4-4-12 form without braces, so braces are added before parsing.
      // The stored text is TGUID's own form, which the tests show as upper case with braces.
      const std::string braced = text.size() == 36 ? "{" + text + "}" : text;
      TGUID g;
      if (!TGUID::TryParse(braced, g)) Misfit(path, t, Format("%s is not a GUID", Quoted(text)));
      *static_cast<Guid*>(d) = g.ToString();
      return;
    }
    case dkDecimal: {
      std::string text;
      std::string normalized;
      // Integer kinds go as their decimal digits. Doubles are left out of this branch, and
      // Currency takes the next one, which keeps its fractional digits.
      if (ExactInteger(v, whole) && v.Kind() != dkDouble && v.Kind() != dkCurrency) {
        text = std::to_string(whole);
      } else if (v.Kind() == dkCurrency) {
        text = Variant(v.AsCurrency()).ToString();
      } else if (!TextFor(v, dkDecimal, text)) {
        WrongKind(path, t, v);
      }
      // NormalizeText both checks the text and gives the form TextToBytes expects, e.g. "+5.10"
      // becomes "5.10".
      if (!Decimal::NormalizeText(text, normalized))
        Misfit(path, t, Format("%s is not a decimal number", Quoted(text)));
      // Stored in its wire form: a text would be read with the user's decimal separator.
      uint8_t bytes[16];
      Decimal::TextToBytes(normalized, bytes);
      *static_cast<Decimal*>(d) = Decimal(Variant::FromBytes(bytes, sizeof bytes));
      return;
    }
    case dkEnum: {
      const TEnumInfo& names = *t->Enum;
      int64_t ordinal = -1;
      std::string name;
      // An enum value with a name is looked up by name. One without a name, or an Integer or
      // Int64, gives the ordinal directly, and a string is taken as a name.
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
      // The new object is released into the storage through SetObject, which holds it from here
      // on.
      t->Ops.SetObject(d, NewObject(v, t, path, depth).release());
      return;
    case dkEmpty:
      break;
  }
  // Reached for dkEmpty and for the break after the Variant switch.
  Misfit(path, t, "no dynamic value form");
}

}  // namespace

// Public entry points start at depth 0 with no aliases, so enumerations are named by their own
// type.
TRODynamicValue DynamicValueFromData(const TTypeInfo* aType, const void* aData) {
  return FromData(aType, aData, nullptr, 0);
}

void DynamicValueToData(const TRODynamicValue& aValue, const TTypeInfo* aType, void* aData, std::string_view aPath) {
  // The path is copied into a std::string because nested paths are built by appending to it.
  ToData(aValue, aType, aData, std::string(aPath), 0);
}

}  // namespace vor
