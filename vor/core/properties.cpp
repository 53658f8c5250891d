/*
 * Reads and writes an object's published properties through their TPropInfo entries. Each accessor
 * checks the property's kind and its getter or setter, then moves the value through a TTypedValue
 * temporary of the property's type: Get fills it and the result is converted out of it, or the
 * input is stored in it and Set copies it into the object. Failures raise EPropertyError.
 */
#include "vor/core/properties.h"

#include "vor/core/exceptions.h"
#include "vor/core/variant.h"

namespace vor {
namespace {

// The kinds whose values go through Ops.GetOrdinal and Ops.SetOrdinal; floats, strings, classes
// and variants are not among them.
bool IsOrdinalKind(TTypeKind k) {
  return k == tkInteger || k == tkEnumeration || k == tkSet || k == tkChar || k == tkWChar || k == tkInt64;
}

// Never returns, so a guard can call it as its whole body.
[[noreturn]] void KindMismatch(const TPropInfo& prop) {
  throw EPropertyError::CreateFmt("Invalid property type: %s", prop.Name);
}

}  // namespace

int64_t GetOrdProp(const TObject* obj, const TPropInfo& prop) {
  // A property with no getter is reported as a kind mismatch as well.
  if (!IsOrdinalKind(prop.PropType->Kind) || !prop.Get) KindMismatch(prop);
  TTypedValue v(prop.PropType);
  prop.Get(obj, v.Data(), prop);
  return prop.PropType->Ops.GetOrdinal(v.Data());
}

void SetOrdProp(TObject* obj, const TPropInfo& prop, int64_t value) {
  // The kind is checked before the setter, so a property of the wrong kind is reported as a type
  // error even when it is also read-only.
  if (!IsOrdinalKind(prop.PropType->Kind)) KindMismatch(prop);
  if (!prop.Set) throw EPropertyError::CreateFmt("Property %s is read-only", prop.Name);
  TTypedValue v(prop.PropType);
  prop.PropType->Ops.SetOrdinal(v.Data(), value);
  prop.Set(obj, v.Data(), prop);
}

TObject* GetObjectProp(const TObject* obj, const TPropInfo& prop) {
  if (prop.PropType->Kind != tkClass || !prop.Get) KindMismatch(prop);
  TTypedValue v(prop.PropType);
  prop.Get(obj, v.Data(), prop);
  return prop.PropType->Ops.GetObject(v.Data());
}

void SetObjectProp(TObject* obj, const TPropInfo& prop, TObject* value) {
  if (prop.PropType->Kind != tkClass) KindMismatch(prop);
  if (!prop.Set) throw EPropertyError::CreateFmt("Property %s is read-only", prop.Name);
  TTypedValue v(prop.PropType);
  // For a field published from a std::unique_ptr, the Set made by detail::Field takes the object
  // over and frees the previous one, unless the pointer is the same.
  prop.PropType->Ops.SetObject(v.Data(), value);
  prop.Set(obj, v.Data(), prop);
}

Variant GetPropValue(const TObject* obj, const TPropInfo& prop) {
  const TTypeInfo* t = prop.PropType;
  // Only the getter is checked here; a kind with no variant form is read first and then raises at
  // the end.
  if (!prop.Get) throw EPropertyError::CreateFmt("Property %s cannot be read", prop.Name);
  TTypedValue v(t);
  prop.Get(obj, v.Data(), prop);
  const void* p = v.Data();
  switch (t->Kind) {
    case tkInteger:
      // Integers are widened by their stored width and signedness, so an otUByte holding 200 gives
      // 200, not -56.
      switch (t->OrdType) {
        case otSByte:
          return Variant(*static_cast<const int8_t*>(p));
        case otUByte:
          return Variant(*static_cast<const uint8_t*>(p));
        case otSWord:
          return Variant(*static_cast<const int16_t*>(p));
        case otUWord:
          return Variant(*static_cast<const uint16_t*>(p));
        case otSLong:
          return Variant(*static_cast<const int32_t*>(p));
        case otULong:
          return Variant(*static_cast<const uint32_t*>(p));
      }
      break;
    case tkEnumeration:
      // A Boolean is an enumeration with its own descriptor, told apart by identity and returned
      // as a Boolean; other enumerations give their ordinal.
      if (t == TypeInfoOf<bool>()) return Variant(*static_cast<const bool*>(p));
      return Variant(static_cast<int32_t>(t->Ops.GetOrdinal(p)));
    case tkSet:
    case tkChar:
    case tkWChar:
      return Variant(static_cast<int32_t>(t->Ops.GetOrdinal(p)));
    case tkInt64:
      return Variant(t->Ops.GetOrdinal(p));
    case tkFloat:
      // TDateTime is a float kind as well; checking its descriptor first keeps it a date-time
      // rather than a plain double.
      if (t == TypeInfoOf<TDateTime>()) return Variant(*static_cast<const TDateTime*>(p));
      switch (t->FloatType) {
        case ftSingle:
          return Variant(*static_cast<const float*>(p));
        case ftDouble:
          return Variant(*static_cast<const double*>(p));
        case ftExtended:
          return Variant(static_cast<const Extended*>(p)->ToDouble());
        case ftComp:
          return Variant(static_cast<const Comp*>(p)->Value);
        case ftCurr:
          return Variant(*static_cast<const Currency*>(p));
      }
      break;
    case tkLString:
    case tkString:
      return Variant(*static_cast<const std::string*>(p));
    case tkWString:
      return Variant(*static_cast<const WideString*>(p));
    case tkVariant:
      return *static_cast<const Variant*>(p);
    default:
      break;
  }
  // Reached for class, interface and other kinds, and for an integer or float sub-type the
  // switches above do not list.
  throw EPropertyError::CreateFmt("Property %s has no variant form", prop.Name);
}

void SetPropValue(TObject* obj, const TPropInfo& prop, const Variant& value) {
  const TTypeInfo* t = prop.PropType;
  if (!prop.Set) throw EPropertyError::CreateFmt("Property %s is read-only", prop.Name);
  TTypedValue v(t);
  void* p = v.Data();
  switch (t->Kind) {
    case tkInteger:
    case tkEnumeration:
    case tkSet:
    case tkChar:
    case tkWChar:
    case tkInt64:
      // Every ordinal kind goes through the type's SetOrdinal; a Boolean property takes
      // value.AsBoolean() as 1 or 0, the others value.AsInt64().
      t->Ops.SetOrdinal(p, t == TypeInfoOf<bool>() ? (value.AsBoolean() ? 1 : 0) : value.AsInt64());
      break;
    case tkFloat:
      switch (t->FloatType) {
        case ftSingle:
          *static_cast<float*>(p) = static_cast<float>(value.AsDouble());
          break;
        case ftDouble:
          *static_cast<double*>(p) = value.AsDouble();
          break;
        case ftExtended:
          *static_cast<Extended*>(p) = Extended::FromDouble(value.AsDouble());
          break;
        case ftComp:
          *static_cast<Comp*>(p) = Comp(value.AsInt64());
          break;
        case ftCurr:
          *static_cast<Currency*>(p) = value.AsCurrency();
          break;
      }
      break;
    case tkLString:
    case tkString:
      *static_cast<std::string*>(p) = value.ToString();
      break;
    case tkWString:
      *static_cast<WideString*>(p) = value.ToWideString();
      break;
    case tkVariant:
      *static_cast<Variant*>(p) = value;
      break;
    default:
      // Thrown before Set, so the object keeps its value.
      throw EPropertyError::CreateFmt("Property %s has no variant form", prop.Name);
  }
  prop.Set(obj, p, prop);
}

const TPropInfo& GetPropInfo(const TObject* obj, std::string_view name) {
  const TPropInfo* p = obj->ClassType()->FindProperty(name);
  if (!p) throw EPropertyError::CreateFmt("Property %s does not exist", name);
  return *p;
}

std::string_view GetEnumName(const TTypeInfo* type, int64_t ordinal) {
  // A null type or one without an enumeration table gives an empty name rather than an exception.
  if (!type || !type->Enum) return {};
  return type->Enum->NameOf(ordinal);
}

int GetEnumValue(const TTypeInfo* type, std::string_view name) {
  if (!type || !type->Enum) return -1;
  return type->Enum->IndexOf(name);
}

}  // namespace vor
