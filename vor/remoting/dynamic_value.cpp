/*
 * Implements a tagged value: each factory sets a kind and a type name, then fills the storage that
 * kind uses (an enumeration fills both text_ and int_). Structures keep field names and values in
 * the parallel vectors names_ and items_, while arrays use items_ alone. Every reader calls Expect
 * or ExpectOneOf first, so a kind mismatch throws ERODynamicValueError and nothing is converted.
 * Only Xml, Binary, Struct and Array may be null, and any mutating access to a structure or array
 * clears the null flag.
 */
#include "vor/remoting/dynamic_value.h"

#include "vor/core/strings.h"

namespace vor {

std::string_view DynamicKindName(TRODynamicKind aKind) {
  switch (aKind) {
    case dkEmpty:
      return "Empty";
    case dkInteger:
      return "Integer";
    case dkInt64:
      return "Int64";
    case dkDouble:
      return "Double";
    case dkCurrency:
      return "Currency";
    case dkDateTime:
      return "DateTime";
    case dkAnsiString:
      return "AnsiString";
    case dkUtf8String:
      return "Utf8String";
    case dkWideString:
      return "WideString";
    case dkBoolean:
      return "Boolean";
    case dkVariant:
      return "Variant";
    case dkXml:
      return "Xml";
    case dkGuid:
      return "Guid";
    case dkDecimal:
      return "Decimal";
    case dkBinary:
      return "Binary";
    case dkEnum:
      return "Enum";
    case dkStruct:
      return "Struct";
    case dkArray:
      return "Array";
  }
  // Reached only for a byte outside the enumerators, since the switch returns for every declared
  // kind.
  return "Empty";
}

// The int32 is widened into the shared 64-bit int_. AsInteger narrows it back without loss,
// because only this factory produces dkInteger.
TRODynamicValue TRODynamicValue::FromInteger(int32_t aValue) {
  TRODynamicValue v(dkInteger, "Integer");
  v.int_ = aValue;
  return v;
}

TRODynamicValue TRODynamicValue::FromInt64(int64_t aValue) {
  TRODynamicValue v(dkInt64, "Int64");
  v.int_ = aValue;
  return v;
}

TRODynamicValue TRODynamicValue::FromDouble(double aValue) {
  TRODynamicValue v(dkDouble, "Double");
  v.double_ = aValue;
  return v;
}

// Currency is kept as its scaled integer, so == compares it exactly and AsCurrency rebuilds it
// with Currency::FromScaled.
TRODynamicValue TRODynamicValue::FromCurrency(Currency aValue) {
  TRODynamicValue v(dkCurrency, "Currency");
  v.int_ = aValue.Scaled;
  return v;
}

TRODynamicValue TRODynamicValue::FromDateTime(TDateTime aValue) {
  TRODynamicValue v(dkDateTime, "DateTime");
  v.double_ = aValue.Value;
  return v;
}

TRODynamicValue TRODynamicValue::FromAnsiString(std::string aValue) {
  TRODynamicValue v(dkAnsiString, "AnsiString");
  v.text_ = std::move(aValue);
  return v;
}

TRODynamicValue TRODynamicValue::FromUtf8String(std::string aValue) {
  TRODynamicValue v(dkUtf8String, "Utf8String");
  v.text_ = std::move(aValue);
  return v;
}

TRODynamicValue TRODynamicValue::FromWideString(WideString aValue) {
  TRODynamicValue v(dkWideString, "WideString");
  v.wide_ = std::move(aValue);
  return v;
}

TRODynamicValue TRODynamicValue::FromBoolean(bool aValue) {
  TRODynamicValue v(dkBoolean, "Boolean");
  // Stored as 0 or 1 so that == can compare int_. AsBoolean treats any nonzero value as true.
  v.int_ = aValue ? 1 : 0;
  return v;
}

TRODynamicValue TRODynamicValue::FromVariant(Variant aValue) {
  TRODynamicValue v(dkVariant, "Variant");
  v.variant_ = std::move(aValue);
  return v;
}

TRODynamicValue TRODynamicValue::FromXml(std::string anXmlText) {
  TRODynamicValue v(dkXml, "Xml");
  v.text_ = std::move(anXmlText);
  return v;
}

TRODynamicValue TRODynamicValue::FromGuid(std::string aText) {
  TRODynamicValue v(dkGuid, "Guid");
  v.text_ = std::move(aText);
  return v;
}

TRODynamicValue TRODynamicValue::FromDecimal(std::string aText) {
  TRODynamicValue v(dkDecimal, "Decimal");
  v.text_ = std::move(aText);
  return v;
}

TRODynamicValue TRODynamicValue::FromBinary(std::string aBytes) {
  TRODynamicValue v(dkBinary, "Binary");
  v.text_ = std::move(aBytes);
  return v;
}

// The enumeration's name becomes the type name. Both the value name and the ordinal are kept, but
// == compares only the ordinal.
TRODynamicValue TRODynamicValue::FromEnum(std::string anEnumName, std::string aValueName, int64_t anOrdinal) {
  TRODynamicValue v(dkEnum, std::move(anEnumName));
  v.text_ = std::move(aValueName);
  v.int_ = anOrdinal;
  return v;
}

// The result is not null because null_ defaults to false; Null(dkStruct, name) gives the null
// form.
TRODynamicValue TRODynamicValue::NewStruct(std::string aClassName) {
  return TRODynamicValue(dkStruct, std::move(aClassName));
}

TRODynamicValue TRODynamicValue::NewArray(std::string anArrayName) {
  return TRODynamicValue(dkArray, std::move(anArrayName));
}

TRODynamicValue TRODynamicValue::Null(TRODynamicKind aKind, std::string aTypeName) {
  // Any other kind throws, for example Null(dkInteger, "Integer") raises "A Integer value cannot
  // be null".
  if (aKind != dkXml && aKind != dkBinary && aKind != dkStruct && aKind != dkArray) {
    throw ERODynamicValueError::CreateFmt("A %s value cannot be null", DynamicKindName(aKind));
  }
  TRODynamicValue v(aKind, std::move(aTypeName));
  v.null_ = true;
  return v;
}

void TRODynamicValue::Expect(TRODynamicKind aKind) const {
  if (kind_ != aKind) {
    throw ERODynamicValueError::CreateFmt("A %s value is not a %s value", DynamicKindName(kind_),
                                          DynamicKindName(aKind));
  }
}

// wanted is used only in the message text, for example Text() on an Integer raises "A Integer
// value is not a text".
void TRODynamicValue::ExpectOneOf(std::initializer_list<TRODynamicKind> kinds, std::string_view wanted) const {
  for (TRODynamicKind k : kinds) {
    if (k == kind_) return;
  }
  throw ERODynamicValueError::CreateFmt("A %s value is not %s", DynamicKindName(kind_), wanted);
}

int32_t TRODynamicValue::AsInteger() const {
  Expect(dkInteger);
  return static_cast<int32_t>(int_);
}

int64_t TRODynamicValue::AsInt64() const {
  // Widening to int64 is exact for all three kinds, because Integer holds an int32 and the other
  // two hold int64.
  ExpectOneOf({dkInteger, dkInt64, dkEnum}, "an integer");
  return int_;
}

double TRODynamicValue::AsDouble() const {
  Expect(dkDouble);
  return double_;
}

Currency TRODynamicValue::AsCurrency() const {
  Expect(dkCurrency);
  return Currency::FromScaled(int_);
}

TDateTime TRODynamicValue::AsDateTime() const {
  Expect(dkDateTime);
  return TDateTime(double_);
}

bool TRODynamicValue::AsBoolean() const {
  Expect(dkBoolean);
  return int_ != 0;
}

const std::string& TRODynamicValue::Text() const {
  ExpectOneOf({dkAnsiString, dkUtf8String, dkXml, dkGuid, dkDecimal, dkBinary, dkEnum}, "a text");
  return text_;
}

const WideString& TRODynamicValue::AsWideString() const {
  Expect(dkWideString);
  return wide_;
}

const Variant& TRODynamicValue::AsVariant() const {
  Expect(dkVariant);
  return variant_;
}

std::size_t TRODynamicValue::FieldCount() const {
  Expect(dkStruct);
  return names_.size();
}

const std::string& TRODynamicValue::FieldName(std::size_t anIndex) const {
  Expect(dkStruct);
  // at() throws std::out_of_range for an index at or past FieldCount(), not ERODynamicValueError.
  return names_.at(anIndex);
}

const TRODynamicValue& TRODynamicValue::FieldValue(std::size_t anIndex) const {
  Expect(dkStruct);
  return items_.at(anIndex);
}

TRODynamicValue& TRODynamicValue::FieldValue(std::size_t anIndex) {
  Expect(dkStruct);
  return items_.at(anIndex);
}

// Returns the first case-insensitive match, or nullptr. A later SetField that appends may
// reallocate items_ and invalidate the returned pointer.
const TRODynamicValue* TRODynamicValue::Field(std::string_view aName) const {
  Expect(dkStruct);
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (SameText(names_[i], aName)) return &items_[i];
  }
  return nullptr;
}

TRODynamicValue& TRODynamicValue::SetField(std::string_view aName, TRODynamicValue aValue) {
  Expect(dkStruct);
  // Setting any field turns a null structure into a non-null one.
  null_ = false;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    // A matching name keeps its stored spelling: SetField("ZIP", v) on an existing "Zip" replaces
    // the value, and the name stays "Zip".
    if (SameText(names_[i], aName)) return items_[i] = std::move(aValue);
  }
  names_.emplace_back(aName);
  items_.push_back(std::move(aValue));
  return items_.back();
}

const std::vector<TRODynamicValue>& TRODynamicValue::Items() const {
  Expect(dkArray);
  return items_;
}

// Taking the mutable vector clears null even if nothing is added, so a null array becomes an empty
// non-null one.
std::vector<TRODynamicValue>& TRODynamicValue::Items() {
  Expect(dkArray);
  null_ = false;
  return items_;
}

TRODynamicValue& TRODynamicValue::Add(TRODynamicValue aValue) {
  Expect(dkArray);
  null_ = false;
  items_.push_back(std::move(aValue));
  return items_.back();
}

bool TRODynamicValue::operator==(const TRODynamicValue& o) const {
  // Kind, null flag and case-insensitive type name are checked first, so two nulls of the same
  // kind and name are equal whatever else they hold.
  if (kind_ != o.kind_ || null_ != o.null_ || !SameText(typeName_, o.typeName_)) return false;
  if (null_) return true;
  switch (kind_) {
    case dkEmpty:
      return true;
    case dkInteger:
    case dkInt64:
    case dkBoolean:
    case dkCurrency:
      return int_ == o.int_;
    case dkDouble:
    case dkDateTime:
      // A NaN read back equals the NaN that was sent.
      return double_ == o.double_ || (double_ != double_ && o.double_ != o.double_);
    case dkAnsiString:
    case dkUtf8String:
    case dkXml:
    case dkGuid:
    case dkDecimal:
    case dkBinary:
      return text_ == o.text_;
    case dkWideString:
      return wide_ == o.wide_;
    case dkVariant:
      // The matching VarType is required on top of ==, so values of different variant types never
      // count as equal here.
      return variant_.VarType() == o.variant_.VarType() && variant_ == o.variant_;
    case dkEnum:
      // The value name is ignored, so an unnamed ordinal equals a named one with the same number.
      return int_ == o.int_;
    case dkStruct:
      // Fields are compared by position, so the same fields set in a different order make the
      // structures unequal.
      if (names_.size() != o.names_.size()) return false;
      for (std::size_t i = 0; i < names_.size(); ++i) {
        if (!SameText(names_[i], o.names_[i]) || !(items_[i] == o.items_[i])) return false;
      }
      return true;
    case dkArray:
      // Vector equality checks the sizes, then compares each item with this operator recursively.
      return items_ == o.items_;
  }
  return false;
}

// Returns the first parameter whose name matches, so a duplicated name always resolves to its
// earliest entry.
const TRODynamicValue* FindDynamicParam(const TRODynamicParams& aParams, std::string_view aName) {
  for (const auto& [name, value] : aParams) {
    if (SameText(name, aName)) return &value;
  }
  return nullptr;
}

}  // namespace vor
