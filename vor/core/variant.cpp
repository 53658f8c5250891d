/*
 * Implements Variant, a tagged value whose code vt_ decides what value_ holds: every integer-like
 * code (Boolean and Error included) as int64_t, Single, Double and Date as double, Currency as its
 * scaled int64_t, text as std::string or WideString, and arrays as a shared ArrayData. Conversions
 * go through a few readers (AsInt64, AsDouble, ToString, ToWideString). ConvertedTo builds a
 * Variant of a requested code from those readers, and AsType wraps it so that failures name the
 * requested type. Copies of an array Variant share one ArrayData until MutableArray clones it on
 * the first write. The Decimal helpers at the end convert text to and from a 16-byte form: three
 * little-endian 32-bit magnitude words, low word first, then a flags word holding the scale in
 * bits 16-23 and the sign in bit 31.
 */
#include "vor/core/variant.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "vor/core/byte_order.h"
#include "vor/core/datetime.h"
#include "vor/core/exceptions.h"
#include "vor/core/strings.h"

namespace vor {
namespace {

// Codes whose value is held as int64_t. Boolean (0 or 1) and Error (the scode) count here, so
// AsInt64, AsDouble and Equals read them as plain numbers.
bool IsIntegerCode(TVarType vt) {
  switch (vt) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varBoolean:
    case varError:
      return true;
    default:
      return false;
  }
}

bool IsFloatCode(TVarType vt) {
  return vt == varSingle || vt == varDouble || vt == varDate;
}
bool IsStringCode(TVarType vt) {
  return vt == varString || vt == varOleStr || vt == varUString;
}
bool IsNumberCode(TVarType vt) {
  return IsIntegerCode(vt) || IsFloatCode(vt) || vt == varCurrency;
}

// The zero / empty value of an element code.
Variant DefaultOf(TVarType vt) {
  // Used to fill new arrays. Codes with no case here, such as varVariant, give an Empty element.
  switch (vt) {
    case varSmallint:
      return Variant(int16_t{0});
    case varInteger:
      return Variant(int32_t{0});
    case varSingle:
      return Variant(0.0f);
    case varDouble:
      return Variant(0.0);
    case varCurrency:
      return Variant(Currency{});
    case varDate:
      return Variant(TDateTime{});
    case varOleStr:
      return Variant(WideString());
    case varUString:
      return Variant::UString(WideString());
    case varError:
      return Variant::Error(0);
    case varBoolean:
      return Variant(false);
    case varShortInt:
      return Variant(int8_t{0});
    case varByte:
      return Variant(uint8_t{0});
    case varWord:
      return Variant(uint16_t{0});
    case varLongWord:
      return Variant(uint32_t{0});
    case varInt64:
      return Variant(int64_t{0});
    case varString:
      return Variant(std::string());
    default:
      return Variant();
  }
}

}  // namespace

// Every integer constructor widens into the int64_t alternative, so only vt_ remembers the width.
// Float likewise widens into the double alternative.
Variant::Variant(int16_t v) : vt_(varSmallint), value_(int64_t{v}) {}
Variant::Variant(int32_t v) : vt_(varInteger), value_(int64_t{v}) {}
Variant::Variant(int64_t v) : vt_(varInt64), value_(v) {}
Variant::Variant(int8_t v) : vt_(varShortInt), value_(int64_t{v}) {}
Variant::Variant(uint8_t v) : vt_(varByte), value_(int64_t{v}) {}
Variant::Variant(uint16_t v) : vt_(varWord), value_(int64_t{v}) {}
Variant::Variant(uint32_t v) : vt_(varLongWord), value_(int64_t{v}) {}
Variant::Variant(float v) : vt_(varSingle), value_(static_cast<double>(v)) {}
Variant::Variant(double v) : vt_(varDouble), value_(v) {}
Variant::Variant(bool v) : vt_(varBoolean), value_(int64_t{v ? 1 : 0}) {}
Variant::Variant(Currency v) : vt_(varCurrency), value_(v.Scaled) {}
Variant::Variant(TDateTime v) : vt_(varDate), value_(v.Value) {}
// A null pointer becomes an empty string, not a Null variant.
Variant::Variant(const char* v) : vt_(varString), value_(std::string(v ? v : "")) {}
Variant::Variant(std::string v) : vt_(varString), value_(std::move(v)) {}
Variant::Variant(std::string_view v) : vt_(varString), value_(std::string(v)) {}
Variant::Variant(WideString v) : vt_(varOleStr), value_(std::move(v)) {}
Variant::Variant(const char16_t* v) : vt_(varOleStr), value_(WideString(v ? v : u"")) {}

Variant Variant::Null() {
  Variant v;
  v.vt_ = varNull;
  return v;
}

Variant Variant::Error(int32_t scode) {
  Variant v;
  v.vt_ = varError;
  v.value_ = int64_t{scode};
  return v;
}

// Built as an OleStr and then retagged, so the value is stored exactly as for varOleStr and only
// the code differs.
Variant Variant::UString(WideString s) {
  Variant v(std::move(s));
  v.vt_ = varUString;
  return v;
}

Variant Variant::CreateArray(int32_t low, int32_t high, TVarType elementType) {
  return CreateArray({TVarArrayBound{low, high}}, elementType);
}

Variant Variant::CreateArray(std::vector<TVarArrayBound> bounds, TVarType elementType) {
  // With no dimensions, element count and index mapping would be meaningless.
  if (bounds.empty()) throw EVariantError("Variant array needs at least one dimension");
  int64_t total = 1;
  for (const auto& b : bounds) {
    // A dimension whose HighBound is exactly one below LowBound passes this check. Anything lower
    // throws.
    if (b.HighBound < b.LowBound - 1) throw EVariantError("Invalid variant array bounds");
    total *= b.Count();
    // The cap is tested after every multiplication, so the running product is bounded before the
    // next dimension multiplies it.
    if (total > (int64_t{1} << 28)) throw EVariantError("Variant array too large");
  }
  auto data = std::make_shared<ArrayData>();
  // Masking strips flag bits such as varArray from the element code, so vt_ can be rebuilt below
  // as varArray | element.
  data->ElementType = elementType & varTypeMask;
  data->Bounds = std::move(bounds);
  data->Items.assign(static_cast<std::size_t>(total), DefaultOf(data->ElementType));
  Variant v;
  v.vt_ = static_cast<TVarType>(varArray | data->ElementType);
  v.value_ = std::move(data);
  return v;
}

Variant Variant::CreateArray(std::vector<TVarArrayBound> bounds, TVarType elementType, std::vector<Variant> items) {
  Variant v = CreateArray(std::move(bounds), elementType);
  ArrayData& a = v.MutableArray();
  // The item count must match the product of the bounds exactly. Neither padding nor truncation
  // happens.
  if (items.size() != a.Items.size()) {
    throw EVariantError::CreateFmt("Variant array of %d elements given %d", static_cast<int64_t>(a.Items.size()),
                                   static_cast<int64_t>(items.size()));
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Items are converted with AsType unless the array holds Variants or the item already has the
    // element code. A failed conversion throws out of the loop, and the half-filled array is
    // discarded.
    a.Items[i] = a.ElementType == varVariant || items[i].VarType() == a.ElementType ? std::move(items[i])
                                                                                    : items[i].AsType(a.ElementType);
  }
  return v;
}

Variant Variant::FromBytes(const void* data, std::size_t size) {
  auto arr = std::make_shared<ArrayData>();
  arr->ElementType = varByte;
  // A 0-based Byte array. With size 0 the bounds are {0, -1}, the shape CreateArray also accepts.
  arr->Bounds = {TVarArrayBound{0, static_cast<int32_t>(size) - 1}};
  arr->Items.reserve(size);
  const auto* p = static_cast<const uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) arr->Items.emplace_back(p[i]);
  Variant v;
  v.vt_ = varArray | varByte;
  v.value_ = std::move(arr);
  return v;
}

const Variant::ArrayData& Variant::Array() const {
  if (!IsArray()) throw EVariantError("Variant is not an array");
  return *std::get<std::shared_ptr<ArrayData>>(value_);
}

// Every write to array contents must come through here. A shared buffer is cloned first, so other
// Variants holding the same ArrayData keep their old items.
Variant::ArrayData& Variant::MutableArray() {
  if (!IsArray()) throw EVariantError("Variant is not an array");
  auto& p = std::get<std::shared_ptr<ArrayData>>(value_);
  if (p.use_count() > 1) p = std::make_shared<ArrayData>(*p);  // copies stay independent
  return *p;
}

int Variant::ArrayDimCount() const {
  return static_cast<int>(Array().Bounds.size());
}

// Dimensions are numbered from 1, so dim 0 throws.
int32_t Variant::ArrayLowBound(int dim) const {
  const auto& a = Array();
  if (dim < 1 || dim > static_cast<int>(a.Bounds.size())) throw EVariantError("Variant array dimension out of range");
  return a.Bounds[static_cast<std::size_t>(dim - 1)].LowBound;
}

int32_t Variant::ArrayHighBound(int dim) const {
  const auto& a = Array();
  if (dim < 1 || dim > static_cast<int>(a.Bounds.size())) throw EVariantError("Variant array dimension out of range");
  return a.Bounds[static_cast<std::size_t>(dim - 1)].HighBound;
}

// Only one-dimensional arrays can be indexed. The index is in the array's own bounds: with bounds
// {5, 9}, index 7 reads Items[2].
const Variant& Variant::GetElement(int32_t index) const {
  const auto& a = Array();
  if (a.Bounds.size() != 1 || index < a.Bounds[0].LowBound || index > a.Bounds[0].HighBound) {
    throw EVariantError("Variant array index out of bounds");
  }
  return a.Items[static_cast<std::size_t>(index - a.Bounds[0].LowBound)];
}

void Variant::PutElement(int32_t index, Variant value) {
  auto& a = MutableArray();
  if (a.Bounds.size() != 1 || index < a.Bounds[0].LowBound || index > a.Bounds[0].HighBound) {
    throw EVariantError("Variant array index out of bounds");
  }
  // A stored value is converted to the element code first, so an Integer array never holds, for
  // example, a string. A failed conversion throws before the slot changes.
  if (a.ElementType != varVariant && value.VarType() != a.ElementType) value = value.AsType(a.ElementType);
  a.Items[static_cast<std::size_t>(index - a.Bounds[0].LowBound)] = std::move(value);
}

Variant Variant::AsType(TVarType vt) const {
  // varVariant as a target means any type is acceptable, so the value is returned as it is.
  if (vt == vt_ || vt == varVariant) return *this;
  // Arrays, targets carrying flag bits, and Null converted to anything but Null are refused at
  // once. Empty passes, because the readers turn it into zero or empty text.
  if (IsArray() || (vt & ~varTypeMask) != 0 || (vt_ == varNull && vt != varNull)) CastError(vt);
  try {
    return ConvertedTo(vt);
  } catch (const EVariantError& e) {
    // The conversions below name the type they went through; the caller asked for `vt`.
    if (e.Message().rfind("Arithmetic overflow", 0) == 0) throw;
    CastError(vt);
  }
}

// Example: AsType(varByte) on an Integer holding 300 gets 300 from AsInt64. That is above
// UINT8_MAX, so the overflow message is thrown, and AsType rethrows it unchanged.
Variant Variant::ConvertedTo(TVarType vt) const {
  const auto integer = [&](int64_t lo, int64_t hi) {
    const int64_t v = AsInt64();
    if (v < lo || v > hi) {
      throw EVariantError::CreateFmt("Arithmetic overflow converting variant of type (%s) into type (%s)",
                                     TypeName(vt_), TypeName(vt));
    }
    return v;
  };
  switch (vt) {
    case varEmpty:
      return Variant();
    case varNull:
      return Null();
    case varSmallint:
      return Variant(static_cast<int16_t>(integer(INT16_MIN, INT16_MAX)));
    case varInteger:
      return Variant(static_cast<int32_t>(integer(INT32_MIN, INT32_MAX)));
    case varShortInt:
      return Variant(static_cast<int8_t>(integer(INT8_MIN, INT8_MAX)));
    case varByte:
      return Variant(static_cast<uint8_t>(integer(0, UINT8_MAX)));
    case varWord:
      return Variant(static_cast<uint16_t>(integer(0, UINT16_MAX)));
    case varLongWord:
      return Variant(static_cast<uint32_t>(integer(0, UINT32_MAX)));
    // AsInt64 already yields the full 64-bit range, so this case has no range check.
    case varInt64:
      return Variant(AsInt64());
    case varSingle:
      return Variant(static_cast<float>(AsDouble()));
    case varDouble:
      return Variant(AsDouble());
    case varCurrency:
      return Variant(AsCurrency());
    case varDate:
      return Variant(AsDateTime());
    case varBoolean:
      return Variant(AsBoolean());
    case varError:
      return Error(AsError());
    case varString:
      return Variant(ToString());
    case varOleStr:
      return Variant(ToWideString());
    case varUString:
      return UString(ToWideString());
    default:
      // CastError always throws, so no value is returned on this path.
      CastError(vt);
  }
}

const std::vector<Variant>& Variant::Elements() const {
  return Array().Items;
}

std::vector<uint8_t> Variant::ToBytes() const {
  const auto& a = Array();
  std::vector<uint8_t> out;
  out.reserve(a.Items.size());
  // Each element goes through AsInt64 and keeps only its low 8 bits, so an element of 300 becomes
  // 44.
  for (const Variant& e : a.Items) out.push_back(static_cast<uint8_t>(e.AsInt64()));
  return out;
}

// Always throws. Several readers end with a call to it in place of a return statement.
void Variant::CastError(TVarType target) const {
  throw EVariantError::CreateFmt("Could not convert variant of type (%s) into type (%s)", TypeName(vt_),
                                 TypeName(target));
}

// Floats round to the nearest integer, Currency rounds halves away from zero, and text is parsed.
// Empty gives 0, and every other code throws.
int64_t Variant::AsInt64() const {
  if (IsIntegerCode(vt_)) return std::get<int64_t>(value_);
  if (IsFloatCode(vt_)) {
    const double d = std::get<double>(value_);
    // Written as a negated range test so that a NaN also fails the test and throws.
    if (!(d > -9.3e18 && d < 9.3e18)) CastError(varInt64);
    return static_cast<int64_t>(std::llround(d));
  }
  if (vt_ == varCurrency) {
    const int64_t s = std::get<int64_t>(value_);
    // Adding or subtracting half a unit before the truncating division rounds halves away from
    // zero: 25000 (2.5) gives 3, -25000 gives -3, and 14999 gives 1.
    return (s >= 0 ? s + 5000 : s - 5000) / 10000;
  }
  if (IsStringCode(vt_)) {
    int64_t v;
    // Integer text is tried first so that large integers keep every digit. Float text is tried
    // after that and rounded.
    if (TryStrToInt64(ToString(), v)) return v;
    double d;
    if (TryStrToFloat(ToString(), d) && d > -9.3e18 && d < 9.3e18) return static_cast<int64_t>(std::llround(d));
  }
  if (vt_ == varEmpty) return 0;
  CastError(varInt64);
}

int32_t Variant::AsInteger() const {
  const int64_t v = AsInt64();
  // The value is checked against the 32-bit range. Out-of-range values throw a cast error, not an
  // overflow error.
  if (v < INT32_MIN || v > INT32_MAX) CastError(varInteger);
  return static_cast<int32_t>(v);
}

double Variant::AsDouble() const {
  // Currency is divided back to units. Integer codes, Boolean and Error included, convert their
  // int64_t.
  if (IsFloatCode(vt_)) return std::get<double>(value_);
  if (vt_ == varCurrency) return static_cast<double>(std::get<int64_t>(value_)) / 10000.0;
  if (vt_ == varLongWord || vt_ == varByte || vt_ == varWord) return static_cast<double>(std::get<int64_t>(value_));
  if (IsIntegerCode(vt_)) return static_cast<double>(std::get<int64_t>(value_));
  if (IsStringCode(vt_)) {
    double d;
    if (TryStrToFloat(ToString(), d)) return d;
  }
  if (vt_ == varEmpty) return 0.0;
  CastError(varDouble);
}

bool Variant::AsBoolean() const {
  if (vt_ == varEmpty) return false;
  if (IsIntegerCode(vt_) || vt_ == varCurrency) return std::get<int64_t>(value_) != 0;
  if (IsFloatCode(vt_)) return std::get<double>(value_) != 0.0;
  // Text first matches the words True and False through SameText, then numeric text, which counts
  // as true when nonzero. Other text falls through to the cast error.
  if (IsStringCode(vt_)) {
    const std::string s = ToString();
    if (SameText(s, "True")) return true;
    if (SameText(s, "False")) return false;
    double d;
    if (TryStrToFloat(s, d)) return d != 0.0;
  }
  CastError(varBoolean);
}

Currency Variant::AsCurrency() const {
  if (vt_ == varCurrency) return Currency::FromScaled(std::get<int64_t>(value_));
  // Non-Currency values pass through AsDouble and are rounded to the nearest 1/10000 by
  // Currency::FromDouble.
  return Currency::FromDouble(AsDouble());
}

TDateTime Variant::AsDateTime() const {
  // The date is the plain double day count from AsDouble, so any number or numeric text becomes a
  // date.
  return TDateTime(AsDouble());
}

int32_t Variant::AsError() const {
  // Only an Error variant yields a code. Even Empty throws here.
  if (vt_ != varError) CastError(varError);
  return static_cast<int32_t>(std::get<int64_t>(value_));
}

// Empty and Null both give empty text.
std::string Variant::ToString() const {
  switch (vt_) {
    case varEmpty:
    case varNull:
      return {};
    case varBoolean:
      return std::get<int64_t>(value_) ? "True" : "False";
    case varSingle:
    case varDouble:
      return FloatToText(std::get<double>(value_));
    case varDate:
      return DateTimeToText(TDateTime(std::get<double>(value_)));
    case varCurrency: {
      // Formats the scaled integer exactly, without going through double. Scaled 100 gives frac
      // "100", padded to "0100" and trimmed to "01", so the text is "0.01". -12345 gives
      // "-1.2345".
      const int64_t s = std::get<int64_t>(value_);
      // Negating in unsigned arithmetic keeps the most negative int64 value from overflowing.
      const uint64_t mag = s < 0 ? 0 - static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
      std::string r = std::to_string(mag / 10000);
      uint64_t frac = mag % 10000;
      if (frac != 0) {
        std::string f = std::to_string(frac);
        f.insert(0, 4 - f.size(), '0');
        while (f.back() == '0') f.pop_back();
        r += "." + f;
      }
      return s < 0 ? "-" + r : r;
    }
    case varString:
      return std::get<std::string>(value_);
    case varOleStr:
    case varUString:
      return WideToAnsi(std::get<WideString>(value_));
    default:
      // Error codes print as their decimal scode. Arrays and unhandled codes throw.
      if (IsIntegerCode(vt_)) return std::to_string(std::get<int64_t>(value_));
      CastError(varString);
  }
}

WideString Variant::ToWideString() const {
  if (vt_ == varOleStr || vt_ == varUString) return std::get<WideString>(value_);
  // Non-wide values are converted through their 8-bit text.
  return AnsiToWide(ToString());
}

// Empty equals only Empty, and Null equals only Null. Other pairs are compared by kind, and any
// comparison that cannot be made gives false rather than throwing.
bool Variant::Equals(const Variant& o) const {
  if (vt_ == varEmpty || o.vt_ == varEmpty) return vt_ == o.vt_;
  if (vt_ == varNull || o.vt_ == varNull) return vt_ == o.vt_;
  // Two arrays are equal when their bounds match and their items are pairwise Equals. The element
  // codes themselves are not compared.
  if (IsArray() || o.IsArray()) {
    if (!IsArray() || !o.IsArray()) return false;
    const auto& a = Array();
    const auto& b = o.Array();
    if (a.Bounds.size() != b.Bounds.size()) return false;
    for (std::size_t i = 0; i < a.Bounds.size(); ++i) {
      if (a.Bounds[i].LowBound != b.Bounds[i].LowBound || a.Bounds[i].HighBound != b.Bounds[i].HighBound) return false;
    }
    for (std::size_t i = 0; i < a.Items.size(); ++i) {
      if (!a.Items[i].Equals(b.Items[i])) return false;
    }
    return true;
  }
  if (vt_ == varError || o.vt_ == varError) {
    return vt_ == o.vt_ && std::get<int64_t>(value_) == std::get<int64_t>(o.value_);
  }
  // Two 8-bit strings compare byte for byte. Any mix of string codes is compared as UTF-16.
  if (IsStringCode(vt_) && IsStringCode(o.vt_)) {
    if (vt_ == varString && o.vt_ == varString) return std::get<std::string>(value_) == std::get<std::string>(o.value_);
    return ToWideString() == o.ToWideString();
  }
  try {
    if (vt_ == varCurrency && o.vt_ == varCurrency) return std::get<int64_t>(value_) == std::get<int64_t>(o.value_);
    const bool bothIntegral = IsIntegerCode(vt_) && IsIntegerCode(o.vt_);
    // Integer codes compare their stored int64_t, so Boolean true equals an Integer 1.
    if (bothIntegral) return std::get<int64_t>(value_) == std::get<int64_t>(o.value_);
    // Other mixes of numbers and text compare as doubles, so "1.5" equals a Double 1.5. Text that
    // is not a number makes AsDouble throw, and the catch below turns that into false.
    if ((IsNumberCode(vt_) || IsStringCode(vt_)) && (IsNumberCode(o.vt_) || IsStringCode(o.vt_))) {
      return AsDouble() == o.AsDouble();
    }
  } catch (const EVariantError&) {
    return false;
  }
  return false;
}

// The name used in conversion messages. The array flag adds the prefix "Array ", and unlisted
// codes show their number, as in "Unknown(42)".
std::string Variant::TypeName(TVarType vt) {
  std::string prefix;
  if (vt & varArray) prefix = "Array ";
  switch (vt & varTypeMask) {
    case varEmpty:
      return prefix + "Empty";
    case varNull:
      return prefix + "Null";
    case varSmallint:
      return prefix + "Smallint";
    case varInteger:
      return prefix + "Integer";
    case varSingle:
      return prefix + "Single";
    case varDouble:
      return prefix + "Double";
    case varCurrency:
      return prefix + "Currency";
    case varDate:
      return prefix + "Date";
    case varOleStr:
      return prefix + "OleStr";
    case varDispatch:
      return prefix + "Dispatch";
    case varError:
      return prefix + "Error";
    case varBoolean:
      return prefix + "Boolean";
    case varVariant:
      return prefix + "Variant";
    case varUnknown:
      return prefix + "Unknown";
    case varShortInt:
      return prefix + "ShortInt";
    case varByte:
      return prefix + "Byte";
    case varWord:
      return prefix + "Word";
    case varLongWord:
      return prefix + "LongWord";
    case varInt64:
      return prefix + "Int64";
    case varString:
      return prefix + "String";
    case varUString:
      return prefix + "UnicodeString";
    default:
      return prefix + "Unknown(" + std::to_string(vt & varTypeMask) + ")";
  }
}

// ---- Decimal: the 96-bit arithmetic of the wire form ----

namespace {

// magnitude = magnitude * 10 + digit; false when the result needs more than 96 bits.
bool AppendDecimalDigit(uint32_t (&w)[3], uint32_t digit) {
  // The words are least significant first, and each step carries the high 32 bits of word * 10 +
  // carry into the next word. Any carry left after the top word means the value no longer fits in
  // 96 bits.
  uint64_t carry = digit;
  for (uint32_t& word : w) {
    const uint64_t v = uint64_t{word} * 10 + carry;
    word = static_cast<uint32_t>(v);
    carry = v >> 32;
  }
  return carry == 0;
}

}  // namespace

// Repeatedly divides the 96-bit magnitude by 10 from the top word down. Each remainder is the next
// digit, least significant first, so the string is reversed before the point is inserted.
std::string Decimal::BytesToText(const uint8_t (&aBytes)[16]) {
  uint32_t w[3];
  for (int i = 0; i < 3; ++i) w[i] = LoadLE32(aBytes + 4 * i);
  const uint32_t flags = LoadLE32(aBytes + 12);
  const std::size_t scale = (flags >> 16) & 0xFF;
  std::string digits;
  while (w[0] || w[1] || w[2]) {
    uint64_t rest = 0;
    for (int i = 2; i >= 0; --i) {
      const uint64_t v = (rest << 32) | w[i];
      w[i] = static_cast<uint32_t>(v / 10);
      rest = v % 10;
    }
    digits += static_cast<char>('0' + rest);
  }
  // Padding guarantees a digit before the point. Magnitude 5 with scale 3 becomes "5000" before
  // reversal, then "0005", then "0.005". A zero magnitude with scale 0 gives "0".
  if (digits.size() < scale + 1) digits.append(scale + 1 - digits.size(), '0');
  std::reverse(digits.begin(), digits.end());
  if (scale > 0) digits.insert(digits.size() - scale, 1, '.');
  return (flags & 0x80000000u) ? "-" + digits : digits;
}

// Only checks the text and rewrites it. A leading "+" is dropped, a "-" is kept, and leading zeros
// and a trailing point stay: "+007.50" becomes "007.50".
bool Decimal::NormalizeText(std::string_view aText, std::string& aNormalized) {
  std::string_view t = aText;
  std::string sign;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    if (t[0] == '-') sign = "-";
    t.remove_prefix(1);
  }
  const std::size_t point = t.find('.');
  const std::string_view whole = t.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : t.substr(point + 1);
  // Rejects "", "+" and ".". ".5" and "5." pass.
  if (whole.empty() && fraction.empty()) return false;
  if (fraction.size() > static_cast<std::size_t>(kMaxScale)) return false;
  uint32_t w[3] = {0, 0, 0};
  // Any non-digit fails the text, including a second point inside the fraction. Whole and fraction
  // digits must together fit in 96 bits.
  for (std::string_view part : {whole, fraction}) {
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      if (!AppendDecimalDigit(w, static_cast<uint32_t>(c - '0'))) return false;
    }
  }
  aNormalized = sign + std::string(t);
  return true;
}

// Lenient reader: a '-' anywhere makes the value negative, only the first separator counts, and
// every other character is skipped. Only the digit overflow and scale checks can fail.
void Decimal::TextToBytes(std::string_view aText, uint8_t (&aBytes)[16], char aSeparator) {
  if (aText.empty()) throw EConvertError("Cannot convert empty string to decimal value");
  uint32_t w[3] = {0, 0, 0};
  bool negative = false;
  int digits = 0;
  int separatorAt = -1;
  for (char c : aText) {
    if (c == '-') {
      negative = true;
    } else if (c >= '0' && c <= '9') {
      if (!AppendDecimalDigit(w, static_cast<uint32_t>(c - '0'))) {
        throw EConvertError::CreateFmt("Decimal value %s is out of range", aText);
      }
      ++digits;
    } else if (c == aSeparator && separatorAt < 0) {
      separatorAt = digits;
    }
  }
  // Scale is the number of digits after the first separator. "12,345" with ',' gives magnitude
  // 12345 and scale 3.
  const int scale = separatorAt >= 0 ? digits - separatorAt : 0;
  // Checked only after all digits are read, so a too-long fraction fails even when the magnitude
  // fits.
  if (scale > kMaxScale) throw EConvertError::CreateFmt("Decimal value %s is out of range", aText);
  for (int i = 0; i < 3; ++i) StoreLE32(aBytes + 4 * i, w[i]);
  uint32_t flags = static_cast<uint32_t>(scale) << 16;
  if (negative) flags |= 0x80000000u;
  StoreLE32(aBytes + 12, flags);
}

}  // namespace vor
