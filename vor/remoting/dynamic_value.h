// TRODynamicValue: a value of any data type of a service description, for callers that learn the
// types at run time (dynamic calls, the command-line caller, scripts).
//
// A value knows its kind (one per data type of a description: the fourteen built-in types, an
// enumeration, a structure, an array) and the description's name of its type. Each kind keeps its
// data the way a compiled proxy holds it, so nothing is converted on the way to the wire:
//   Integer int32, Int64 int64, Double double, Currency Currency, DateTime TDateTime,
//   AnsiString bytes in the system code page, Utf8String UTF-8 bytes, WideString UTF-16,
//   Boolean bool, Variant Variant, Xml the node's XML text (UTF-8), Guid its "{...}" text,
//   Decimal its decimal text ("-12.50"), Binary the bytes, an enumeration its value name and
//   ordinal, a structure its class name and named fields, an array its items.
// Xml, Binary, structures and arrays may be null (no node, no stream, no object).
//
// Contract:
// - Values are regular: copies are deep, == compares kind, type name and content.
// - Reading a value as another kind (AsInteger of a string, Fields of an array) raises
//   ERODynamicValueError naming both kinds; nothing converts implicitly here. The conversions to
//   and from typed storage (dynamic_types.h) and JSON (dynamic_json.h) check and convert.
// - Structure field names are matched without regard to ASCII case; fields keep the order in
//   which they were set (values read from a message: the structure's declaration order,
//   ancestors first).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vor/core/types.h"
#include "vor/core/variant.h"
#include "vor/remoting/ro_exceptions.h"

namespace vor {

// A value that does not fit its declared type, or is read as a kind it does not have. The text
// starts with the path of the value ("Person.Address.Zip", "Items[2]").
VOR_DECLARE_EXCEPTION(ERODynamicValueError, EROException);

enum TRODynamicKind : uint8_t {
  dkEmpty,  // no value at all (a default-constructed TRODynamicValue)
  dkInteger,
  dkInt64,
  dkDouble,
  dkCurrency,
  dkDateTime,
  dkAnsiString,
  dkUtf8String,
  dkWideString,
  dkBoolean,
  dkVariant,
  dkXml,
  dkGuid,
  dkDecimal,
  dkBinary,
  dkEnum,
  dkStruct,
  dkArray,
};

// The description's name of a built-in kind ("Integer", "DateTime", "Binary"); "Enum", "Struct",
// "Array" and "Empty" for the others.
std::string_view DynamicKindName(TRODynamicKind aKind);

class TRODynamicValue {
 public:
  TRODynamicValue() = default;

  static TRODynamicValue FromInteger(int32_t aValue);
  static TRODynamicValue FromInt64(int64_t aValue);
  static TRODynamicValue FromDouble(double aValue);
  static TRODynamicValue FromCurrency(Currency aValue);
  static TRODynamicValue FromDateTime(TDateTime aValue);
  static TRODynamicValue FromAnsiString(std::string aValue);
  static TRODynamicValue FromUtf8String(std::string aValue);
  static TRODynamicValue FromWideString(WideString aValue);
  static TRODynamicValue FromBoolean(bool aValue);
  static TRODynamicValue FromVariant(Variant aValue);
  static TRODynamicValue FromXml(std::string anXmlText);
  static TRODynamicValue FromGuid(std::string aText);
  static TRODynamicValue FromDecimal(std::string aText);
  static TRODynamicValue FromBinary(std::string aBytes);
  // aValueName may be empty for an ordinal the enumeration does not name.
  static TRODynamicValue FromEnum(std::string anEnumName, std::string aValueName, int64_t anOrdinal);
  // An empty (not null) structure of class aClassName, and an empty array of type anArrayName.
  static TRODynamicValue NewStruct(std::string aClassName);
  static TRODynamicValue NewArray(std::string anArrayName);
  // The null of a nullable kind (dkXml, dkBinary, dkStruct, dkArray).
  static TRODynamicValue Null(TRODynamicKind aKind, std::string aTypeName);

  TRODynamicKind Kind() const { return kind_; }
  // The data type's name: the built-in type's name, or the enumeration's, structure's or array's.
  const std::string& TypeName() const { return typeName_; }
  bool IsEmpty() const { return kind_ == dkEmpty; }
  bool IsNull() const { return null_; }

  int32_t AsInteger() const;
  // Integer, Int64 and the ordinal of an enumeration.
  int64_t AsInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  bool AsBoolean() const;
  // AnsiString, Utf8String, Xml, Guid, Decimal, Binary (the bytes) and the value name of an
  // enumeration.
  const std::string& Text() const;
  const WideString& AsWideString() const;
  const Variant& AsVariant() const;

  // Structures.
  std::size_t FieldCount() const;
  const std::string& FieldName(std::size_t anIndex) const;
  const TRODynamicValue& FieldValue(std::size_t anIndex) const;
  TRODynamicValue& FieldValue(std::size_t anIndex);
  const TRODynamicValue* Field(std::string_view aName) const;
  // Replaces the field of that name, or appends it.
  TRODynamicValue& SetField(std::string_view aName, TRODynamicValue aValue);

  // Arrays.
  const std::vector<TRODynamicValue>& Items() const;
  std::vector<TRODynamicValue>& Items();
  TRODynamicValue& Add(TRODynamicValue aValue);

  bool operator==(const TRODynamicValue& other) const;

 private:
  TRODynamicValue(TRODynamicKind aKind, std::string aTypeName) : kind_(aKind), typeName_(std::move(aTypeName)) {}
  void Expect(TRODynamicKind aKind) const;
  void ExpectOneOf(std::initializer_list<TRODynamicKind> kinds, std::string_view wanted) const;

  TRODynamicKind kind_ = dkEmpty;
  bool null_ = false;
  std::string typeName_;
  int64_t int_ = 0;    // Integer, Int64, Boolean, Currency (scaled), enumeration ordinal
  double double_ = 0;  // Double, DateTime
  std::string text_;   // see Text()
  WideString wide_;
  Variant variant_;
  std::vector<std::string> names_;      // structure field names
  std::vector<TRODynamicValue> items_;  // structure field values, array items
};

// Named values in order: the inputs of a call, or its outputs ("Result" first).
using TRODynamicParams = std::vector<std::pair<std::string, TRODynamicValue>>;
// The value named aName (ASCII case-insensitive), or nullptr.
const TRODynamicValue* FindDynamicParam(const TRODynamicParams& aParams, std::string_view aName);

}  // namespace vor
