// Variant: a value that carries its own type code, as the binary value encoding transports it.
//
// Type codes are those of the OLE VARIANT (varEmpty 0 ... varInt64 20), plus the 8-bit string
// (varString 0x100), the second string code (varUString 0x102) and arrays (varArray | element
// code). Arrays have one or more dimensions, each with its own bounds; elements are Variants of
// the element code (a varVariant array holds Variants of any code).
//
// Contract:
// - Variant is a regular value type: copies are deep (arrays included), equality follows
//   Equals() below, and no operation throws except the conversions and array accessors, which
//   raise EVariantError (with a text naming the type codes) when a value cannot be converted.
// - Integers, floats, currency, dates and Booleans keep their code; As*/ToString convert on demand.
// - ToString is the text form: empty and null give "", numbers their decimal text (floats with up
//   to 15 significant digits and '.' as separator), Booleans "True"/"False", dates
//   "yyyy-mm-dd hh:nn:ss" (time left out at midnight), strings themselves.
// - Decimal is a Variant of its own C++ type so that the serializer can tell it apart.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vor/core/types.h"

namespace vor {

using TVarType = uint16_t;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varDispatch = 0x0009;
inline constexpr TVarType varError = 0x000A;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varUnknown = 0x000D;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varString = 0x0100;
inline constexpr TVarType varUString = 0x0102;
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;

// The error value that stands for an omitted parameter.
inline constexpr int32_t DISP_E_PARAMNOTFOUND_CODE = static_cast<int32_t>(0x80020004u);

struct TVarArrayBound {
  int32_t LowBound = 0;
  int32_t HighBound = -1;
  int32_t Count() const { return HighBound - LowBound + 1; }
};

class Variant {
 public:
  Variant() = default;  // varEmpty
  Variant(int16_t v);
  Variant(int32_t v);
  Variant(int64_t v);
  Variant(int8_t v);
  Variant(uint8_t v);
  Variant(uint16_t v);
  Variant(uint32_t v);
  Variant(float v);
  Variant(double v);
  Variant(bool v);
  Variant(Currency v);
  Variant(TDateTime v);
  Variant(const char* v);       // varString
  Variant(std::string v);       // varString
  Variant(std::string_view v);  // varString
  Variant(WideString v);        // varOleStr
  Variant(const char16_t* v);   // varOleStr

  static Variant Null();
  static Variant Error(int32_t scode);
  // A varUString value: the text is UTF-16 like varOleStr, only the code differs.
  static Variant UString(WideString v);
  // A one-dimensional array with bounds [low, high] of `elementType` elements, each initialised
  // to the empty value of that code (0, "" or empty).
  static Variant CreateArray(int32_t low, int32_t high, TVarType elementType);
  static Variant CreateArray(std::vector<TVarArrayBound> bounds, TVarType elementType);
  // An array with `bounds` holding `items` in storage order (first dimension fastest), each
  // converted to `elementType` as PutElement does; EVariantError when the count does not match.
  static Variant CreateArray(std::vector<TVarArrayBound> bounds, TVarType elementType, std::vector<Variant> items);
  // A byte array (varArray | varByte) with bounds 0 to size - 1.
  static Variant FromBytes(const void* data, std::size_t size);

  TVarType VarType() const { return vt_; }
  bool IsEmpty() const { return vt_ == varEmpty; }
  bool IsNull() const { return vt_ == varNull; }
  bool IsArray() const { return (vt_ & varArray) != 0; }

  // Array shape; all raise EVariantError "Variant is not an array" for a non-array.
  int ArrayDimCount() const;
  int32_t ArrayLowBound(int dim = 1) const;
  int32_t ArrayHighBound(int dim = 1) const;
  // Element by index within the bounds of a one-dimensional array (EVariantError outside them).
  const Variant& GetElement(int32_t index) const;
  // Stores a value converted to the array's element type (AsType), so a typed array only ever
  // holds elements of its type; an array of varVariant keeps each value as it is.
  void PutElement(int32_t index, Variant value);
  // All elements in storage order (first dimension fastest), for multi-dimensional arrays too.
  const std::vector<Variant>& Elements() const;
  // The bytes of a byte array (varArray | varByte).
  std::vector<uint8_t> ToBytes() const;

  // The value converted to type code `vt` (not an array code): numbers by value, strings through
  // their numeric or Boolean text, anything to the string codes by its text form. Raises
  // EVariantError "Could not convert variant of type (%s) into type (%s)" when the value has no
  // such form, and "Arithmetic overflow converting variant of type (%s) into type (%s)" when a
  // number does not fit the integer code.
  Variant AsType(TVarType vt) const;

  // Conversions; EVariantError when the value has no such form.
  int64_t AsInt64() const;
  int32_t AsInteger() const;
  double AsDouble() const;
  bool AsBoolean() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  int32_t AsError() const;       // the scode of a varError
  std::string ToString() const;  // system code page
  WideString ToWideString() const;

  // Value equality with the usual conversions: numbers compare by value across codes (1 equals
  // 1.0), strings compare exactly (8-bit and wide strings through UTF-16), a string and a number
  // compare by the string's numeric value when it has one; empty equals empty and null equals
  // null; arrays compare shape and elements. Values that cannot be compared are unequal.
  bool Equals(const Variant& other) const;
  bool operator==(const Variant& other) const { return Equals(other); }

  // Name of a type code for messages, e.g. "Integer", "Array Byte".
  static std::string TypeName(TVarType vt);

 private:
  struct ArrayData {
    TVarType ElementType = varVariant;
    std::vector<TVarArrayBound> Bounds;
    std::vector<Variant> Items;
  };
  using Storage = std::variant<std::monostate, int64_t, double, std::string, WideString, std::shared_ptr<ArrayData>>;
  const ArrayData& Array() const;
  ArrayData& MutableArray();
  [[noreturn]] void CastError(TVarType target) const;
  Variant ConvertedTo(TVarType vt) const;  // AsType's conversions

  TVarType vt_ = varEmpty;
  Storage value_;
};

// A decimal carried as a Variant: usually a 16-byte array, a null, or a value whose text form is
// the decimal number.
class Decimal : public Variant {
 public:
  using Variant::Variant;
  Decimal() = default;
  Decimal(const Variant& v) : Variant(v) {}        // NOLINT: a decimal is a variant
  Decimal(Variant&& v) : Variant(std::move(v)) {}  // NOLINT

  // The 16-byte wire form: a 96-bit magnitude in three little-endian 32-bit words, least
  // significant first, then flags (the scale, 0..28, in bits 16-23; the sign in bit 31).
  static constexpr int kMaxScale = 28;
  // The decimal text of the wire form ("-12.50": the scale's digits are kept).
  static std::string BytesToText(const uint8_t (&aBytes)[16]);
  // Checks a decimal text ([+|-]digits[.digits], at most 28 decimals, within 96 bits) and answers
  // it without a leading '+'; false when it is not one.
  static bool NormalizeText(std::string_view aText, std::string& aNormalized);
  // The wire form of a decimal text read leniently, as the binary serializer always has: a '-'
  // anywhere makes it negative, the first `aSeparator` separates the decimals, other characters
  // are skipped. Raises EConvertError when the text is empty, the magnitude needs more than 96 bits
  // or the scale exceeds 28.
  static void TextToBytes(std::string_view aText, uint8_t (&aBytes)[16], char aSeparator = '.');
};

}  // namespace vor
