/*
 * Converts TRODynamicValue trees to and from JSON under the guidance of a type info. Reading goes
 * from ParseJson into FromJson, which dispatches on DynamicKindOf. Its scalar helpers accept
 * lenient forms such as numbers given as text, and every rejection goes through Misfit as an
 * ERODynamicValueError that names a path like "input.items[2]". Writing through ToJson mirrors
 * this: Int64 becomes text, non-finite doubles become "NaN" or "Infinity", binary becomes Base64,
 * and variants become objects with "type", "value" and optional "low". Structures and arrays
 * recurse with a depth limited to kMaxDepth, and the exported functions map whole call parameter
 * lists by name.
 */
#include "vor/remoting/dynamic_json.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "vor/core/base64.h"
#include "vor/core/datetime.h"
#include "vor/core/exceptions.h"
#include "vor/core/guid.h"
#include "vor/core/properties.h"
#include "vor/core/strings.h"
#include "vor/remoting/complex_types.h"
#include "vor/remoting/serializer.h"

namespace vor {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kMaxDepth = TROSerializer::kMaxNestingDepth;

// ---- small codecs ----

// A number's text without an exponent ("1.5e-07" -> "0.00000015").
std::string PlainDecimal(const std::string& text) {
  const std::size_t e = text.find_first_of("eE");
  if (e == std::string::npos) return text;
  const int exponent = std::atoi(text.c_str() + e + 1);
  std::string mantissa = text.substr(0, e);
  std::string sign;
  if (!mantissa.empty() && (mantissa[0] == '-' || mantissa[0] == '+')) {
    if (mantissa[0] == '-') sign = "-";
    mantissa.erase(0, 1);
  }
  std::size_t point = mantissa.find('.');
  if (point == std::string::npos) point = mantissa.size();
  std::string digits = mantissa;
  if (point < digits.size()) digits.erase(point, 1);
  // at is where the decimal point lands. For "1.5e-07", digits is "15" and at is 1 - 7 = -6,
  // giving "0." followed by six zeros and "15". For "12.5e3", at is 5, which pads "125" to
  // "12500". For "1.25e1", at is 2, giving "12.5".
  const long at = static_cast<long>(point) + exponent;
  if (at <= 0) return sign + "0." + std::string(static_cast<std::size_t>(-at), '0') + digits;
  if (static_cast<std::size_t>(at) >= digits.size())
    return sign + digits + std::string(static_cast<std::size_t>(at) - digits.size(), '0');
  return sign + digits.substr(0, static_cast<std::size_t>(at)) + "." + digits.substr(static_cast<std::size_t>(at));
}

std::string CurrencyText(Currency c) {
  return Variant(c).ToString();
}

// ---- errors ----

std::string Describe(const Json& j) {
  // Builds the value's text for error messages, cutting strings after 60 characters and marking
  // the cut with "...".
  switch (j.type()) {
    case Json::value_t::string: {
      const auto& s = j.get_ref<const std::string&>();
      constexpr std::size_t kShown = 60;
      return "\"" + s.substr(0, kShown) + (s.size() > kShown ? "...\"" : "\"");
    }
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "a list";
    case Json::value_t::null:
      return "null";
    default:
      return j.dump();
  }
}

// Always throws, with the message formed as "path (type): detail".
[[noreturn]] void Misfit(std::string_view path, std::string_view typeName, std::string_view detail) {
  throw ERODynamicValueError::CreateFmt("%s (%s): %s", path, typeName, detail);
}

Json ParseJson(std::string_view text, std::string_view path) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    // Parse errors are reported with the caller's path prefixed.
    throw ERODynamicValueError::CreateFmt("%s: malformed JSON: %s", path, e.what());
  }
}

// ---- scalars ----

bool JsonInteger(const Json& j, int64_t& out) {
  // Accepts signed integers, unsigned ones up to INT64_MAX, whole floats, and integer text.
  switch (j.type()) {
    case Json::value_t::number_integer:
      out = j.get<int64_t>();
      return true;
    case Json::value_t::number_unsigned: {
      const auto u = j.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
      out = static_cast<int64_t>(u);
      return true;
    }
    case Json::value_t::number_float: {
      const double d = j.get<double>();
      // The range is -2^63 inclusive to 2^63 exclusive. The negated comparison also rejects NaN,
      // and the trunc test rejects fractions such as 2.5.
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::trunc(d) != d) return false;
      out = static_cast<int64_t>(d);
      return true;
    }
    case Json::value_t::string:
      return TryStrToInt64(j.get_ref<const std::string&>(), out);
    default:
      return false;
  }
}

int64_t IntegerFrom(const Json& j, int64_t low, int64_t high, std::string_view path, std::string_view typeName) {
  int64_t v = 0;
  if (!JsonInteger(j, v))
    Misfit(path, typeName, Describe(j) + (j.is_number_unsigned() ? " is out of range" : " is not an integer"));
  // For Byte, with bounds 0 to 255, an input of 300 fails here as out of range.
  if (v < low || v > high) Misfit(path, typeName, Describe(j) + " is out of range");
  return v;
}

double DoubleFrom(const Json& j, std::string_view path, std::string_view typeName) {
  // Besides numbers, this accepts "NaN", "Infinity" and "-Infinity" in any letter case, and any
  // text TryStrToFloat reads.
  if (j.is_number()) return j.get<double>();
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (SameText(s, "NaN")) return std::numeric_limits<double>::quiet_NaN();
    if (SameText(s, "Infinity")) return std::numeric_limits<double>::infinity();
    if (SameText(s, "-Infinity")) return -std::numeric_limits<double>::infinity();
    double d = 0;
    if (TryStrToFloat(s, d)) return d;
  }
  Misfit(path, typeName, Describe(j) + " is not a number");
}

Json DoubleTo(double d) {
  // JSON numbers cannot carry NaN or infinities, so these travel as the texts DoubleFrom reads
  // back.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  return d;
}

// The decimal text a JSON number or string stands for.
bool DecimalTextOf(const Json& j, std::string& out) {
  if (j.is_number_integer()) {
    out = j.dump();
  } else if (j.is_number_float()) {
    if (!std::isfinite(j.get<double>())) return false;
    // Float dumps may use an exponent, which the currency and decimal parsers are given without.
    // Non-finite floats are refused.
    out = PlainDecimal(j.dump());
  } else if (j.is_string()) {
    out = j.get<std::string>();
  } else {
    return false;
  }
  return true;
}

Currency CurrencyFrom(const Json& j, std::string_view path, std::string_view typeName) {
  std::string text;
  Currency c;
  if (!DecimalTextOf(j, text) || !Currency::TryParse(text, c)) {
    Misfit(path, typeName, Describe(j) + " is not an amount with at most 4 decimals within the range of Currency");
  }
  return c;
}

TDateTime DateTimeFrom(const Json& j, std::string_view path, std::string_view typeName) {
  // A number is taken as a day count.
  if (j.is_number()) return TDateTime(j.get<double>());  // a day count
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    TDateTime t;
    if (TryIso8601ToDateTime(s, t)) return t;
    // The day counts that have no ISO form come back as their Double texts.
    if (SameText(s, "NaN") || SameText(s, "Infinity") || SameText(s, "-Infinity")) {
      return TDateTime(DoubleFrom(j, path, typeName));
    }
  }
  Misfit(path, typeName, Describe(j) + " is not an ISO 8601 date-time (yyyy-mm-ddThh:nn:ss[.zzz]) or a day count");
}

Json DateTimeTo(TDateTime t) {
  // Only finite day counts within 3,000,000 days are tried as ISO text. The text is kept only if
  // it parses back, and otherwise the day count is written as a Double.
  if (std::isfinite(t.Value) && std::fabs(t.Value) < 3000000) {
    const std::string iso = DateTimeToIso8601(t);
    TDateTime back;
    if (TryIso8601ToDateTime(iso, back)) return iso;
  }
  return DoubleTo(t.Value);  // outside the years an ISO text can carry
}

bool BooleanFrom(const Json& j, bool& out) {
  if (j.is_boolean()) {
    out = j.get<bool>();
    return true;
  }
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    // The texts "true" and "false" match in any letter case.
    if (SameText(s, "true")) return out = true, true;
    if (SameText(s, "false")) return out = false, true;
  }
  int64_t v = 0;
  // Only the numbers 0 and 1 are accepted, including 1.0. Text such as "1" is refused because the
  // value must be a JSON number.
  if (j.is_number() && JsonInteger(j, v) && (v == 0 || v == 1)) {
    out = v == 1;
    return true;
  }
  return false;
}

const std::string& StringFrom(const Json& j, std::string_view path, std::string_view typeName) {
  // The returned reference points into j, so it lives only as long as j does.
  if (!j.is_string()) Misfit(path, typeName, Describe(j) + " is not a string");
  return j.get_ref<const std::string&>();
}

// ---- variants ----

struct TVarName {
  std::string_view Name;
  TVarType Code;
};

// Names are matched case-insensitively by VarCodeOf. Variant is accepted only as the element type
// of an array.
constexpr TVarName kVarNames[] = {
    {"Empty", varEmpty},       {"Null", varNull},       {"Smallint", varSmallint},
    {"Integer", varInteger},   {"Single", varSingle},   {"Double", varDouble},
    {"Currency", varCurrency}, {"Date", varDate},       {"OleStr", varOleStr},
    {"Error", varError},       {"Boolean", varBoolean}, {"ShortInt", varShortInt},
    {"Byte", varByte},         {"Word", varWord},       {"LongWord", varLongWord},
    {"Int64", varInt64},       {"String", varString},   {"UnicodeString", varUString},
    {"Variant", varVariant},
};

bool VarCodeOf(std::string_view name, TVarType& code) {
  for (const TVarName& n : kVarNames) {
    if (SameText(n.Name, name)) {
      code = n.Code;
      return true;
    }
  }
  return false;
}

std::string VarTypeList() {
  std::string list;
  for (const TVarName& n : kVarNames) {
    // Variant is left out of the list because it cannot stand alone.
    if (n.Code == varVariant) continue;
    list += (list.empty() ? "" : ", ") + std::string(n.Name);
  }
  return list + ", or \"Array \" and one of them";
}

Json VariantTo(const Variant& v);

Json VariantScalarTo(const Variant& v) {
  switch (v.VarType()) {
    case varEmpty:
    case varNull:
      return nullptr;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
      return v.AsInt64();
    case varInt64:
      // Int64 is written as text, as ToJson does for dkInt64 values.
      return std::to_string(v.AsInt64());
    case varSingle:
    case varDouble:
      return DoubleTo(v.AsDouble());
    case varCurrency:
      return CurrencyText(v.AsCurrency());
    case varDate:
      return DateTimeTo(v.AsDateTime());
    case varOleStr:
    case varUString:
      return Utf16ToUtf8(v.ToWideString());
    case varString:
      return AnsiToUtf8(v.ToString());
    case varError:
      return v.AsError();
    case varBoolean:
      return v.AsBoolean();
    // Any other variant type is written as null.
    default:
      return nullptr;
  }
}

Json VariantTo(const Variant& v) {
  Json out = Json::object();
  out["type"] = Variant::TypeName(v.VarType());
  if (!v.IsArray()) {
    out["value"] = VariantScalarTo(v);
    return out;
  }
  // For arrays the element type is the variant type with the array flag masked off.
  const TVarType element = v.VarType() & varTypeMask;
  if (element == varByte) {
    const std::vector<uint8_t> bytes = v.ToBytes();
    // Byte arrays travel as a single Base64 string instead of a list of numbers.
    out["value"] = Base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } else {
    Json items = Json::array();
    // Elements of a Variant array carry their own type objects, while typed arrays list bare
    // scalars.
    for (const Variant& e : v.Elements()) items.push_back(element == varVariant ? VariantTo(e) : VariantScalarTo(e));
    out["value"] = std::move(items);
  }
  // "low" appears only for bounds that do not start at 0.
  if (v.ArrayLowBound() != 0) out["low"] = v.ArrayLowBound();
  return out;
}

Variant VariantFrom(const Json& j, const std::string& path, int depth);

Variant VariantScalarFrom(const Json& j, TVarType code, std::string_view path) {
  const std::string name = Variant::TypeName(code);
  switch (code) {
    case varEmpty:
      return Variant();
    case varNull:
      return Variant::Null();
    case varSmallint:
      return Variant(static_cast<int16_t>(IntegerFrom(j, INT16_MIN, INT16_MAX, path, name)));
    case varInteger:
      return Variant(static_cast<int32_t>(IntegerFrom(j, INT32_MIN, INT32_MAX, path, name)));
    case varShortInt:
      return Variant(static_cast<int8_t>(IntegerFrom(j, INT8_MIN, INT8_MAX, path, name)));
    case varByte:
      return Variant(static_cast<uint8_t>(IntegerFrom(j, 0, UINT8_MAX, path, name)));
    case varWord:
      return Variant(static_cast<uint16_t>(IntegerFrom(j, 0, UINT16_MAX, path, name)));
    case varLongWord:
      return Variant(static_cast<uint32_t>(IntegerFrom(j, 0, UINT32_MAX, path, name)));
    case varInt64:
      return Variant(IntegerFrom(j, INT64_MIN, INT64_MAX, path, name));
    case varSingle:
      return Variant(static_cast<float>(DoubleFrom(j, path, name)));
    case varDouble:
      return Variant(DoubleFrom(j, path, name));
    case varCurrency:
      return Variant(CurrencyFrom(j, path, name));
    case varDate:
      return Variant(DateTimeFrom(j, path, name));
    case varOleStr:
      return Variant(Utf8ToUtf16(StringFrom(j, path, name)));
    case varUString:
      return Variant::UString(Utf8ToUtf16(StringFrom(j, path, name)));
    case varString:
      return Variant(Utf8ToAnsi(StringFrom(j, path, name)));
    case varError:
      // The accepted range runs up to UINT32_MAX, so error codes written as unsigned numbers fit
      // before the cast to 32 bits.
      return Variant::Error(static_cast<int32_t>(IntegerFrom(j, INT32_MIN, UINT32_MAX, path, name)));
    case varBoolean: {
      bool b = false;
      if (!BooleanFrom(j, b)) Misfit(path, name, Describe(j) + " is not true or false");
      return Variant(b);
    }
    default:
      // Types outside the table cannot be carried in JSON.
      Misfit(path, "Variant", "a variant of type " + name + " cannot travel");
  }
}

// A plain JSON value as a variant of the type it suggests.
Variant VariantGuess(const Json& j, const std::string& path, int depth) {
  int64_t v = 0;
  switch (j.type()) {
    case Json::value_t::null:
      return Variant::Null();
    case Json::value_t::boolean:
      return Variant(j.get<bool>());
    case Json::value_t::string:
      return Variant(Utf8ToUtf16(j.get_ref<const std::string&>()));
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      // JsonInteger fails here only for unsigned numbers above INT64_MAX, which become a Double.
      if (!JsonInteger(j, v)) return Variant(j.get<double>());
      // Integers that fit in 32 bits become Integer, and larger ones become Int64.
      if (v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int32_t>(v));
      return Variant(v);
    case Json::value_t::number_float:
      return Variant(j.get<double>());
    case Json::value_t::array: {
      if (j.size() > static_cast<std::size_t>(INT32_MAX)) Misfit(path, "Variant", "too many items");
      // A bare list becomes a Variant array with bounds 0 to size - 1, and each item is read
      // through VariantFrom, so typed objects may be nested inside.
      Variant array = Variant::CreateArray(0, static_cast<int32_t>(j.size()) - 1, varVariant);
      for (std::size_t i = 0; i < j.size(); ++i) {
        array.PutElement(static_cast<int32_t>(i), VariantFrom(j[i], path + "[" + std::to_string(i) + "]", depth + 1));
      }
      return array;
    }
    default:
      Misfit(path, "Variant", "an object must name its \"type\" and \"value\"");
  }
}

Variant VariantFrom(const Json& j, const std::string& path, int depth) {
  // Depth rises with each nested array, so deep lists fail here before the stack can grow further.
  if (depth > kMaxDepth) Misfit(path, "Variant", Format("nested deeper than %d levels", kMaxDepth));
  if (!j.is_object()) return VariantGuess(j, path, depth);
  // An object must name its type as a string and may hold only "type", "value" and "low". A
  // missing value is read as null.
  if (!j.contains("type") || !j["type"].is_string())
    Misfit(path, "Variant", "an object must name its \"type\" and \"value\"");
  for (const auto& [key, member] : j.items()) {
    if (key != "type" && key != "value" && key != "low") Misfit(path, "Variant", "unknown member \"" + key + "\"");
  }
  std::string typeName = j["type"].get<std::string>();
  const Json value = j.contains("value") ? j["value"] : Json();
  // A type such as "Array Integer" has its first six characters, "Array ", stripped before the
  // element name is looked up.
  const bool isArray = StartsText("Array ", typeName);
  TVarType code = varEmpty;
  if (!VarCodeOf(isArray ? std::string_view(typeName).substr(6) : std::string_view(typeName), code) ||
      (!isArray && code == varVariant)) {
    Misfit(path, "Variant", "unknown variant type \"" + typeName + "\"; one of " + VarTypeList());
  }
  if (!isArray) return VariantScalarFrom(value, code, path);
  const int64_t low = j.contains("low") ? IntegerFrom(j["low"], INT32_MIN, INT32_MAX, path + ".low", "Integer") : 0;
  // A Byte array may arrive as one Base64 string or as a list of numbers.
  if (code == varByte && value.is_string()) {
    std::string bytes;
    if (!Base64Decode(value.get_ref<const std::string&>(), &bytes))
      Misfit(path, typeName, Describe(value) + " is not Base64");
    if (low == 0) return Variant::FromBytes(bytes.data(), bytes.size());
    // The high bound is low + size - 1, which must fit in 32 bits. With low at INT32_MAX, two
    // items would overflow.
    if (static_cast<int64_t>(bytes.size()) - 1 + low > INT32_MAX) Misfit(path, typeName, "the bounds are out of range");
    Variant array = Variant::CreateArray(static_cast<int32_t>(low),
                                         static_cast<int32_t>(low + static_cast<int64_t>(bytes.size()) - 1), varByte);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      array.PutElement(static_cast<int32_t>(low + static_cast<int64_t>(i)), Variant(static_cast<uint8_t>(bytes[i])));
    }
    return array;
  }
  if (!value.is_array()) Misfit(path, typeName, Describe(value) + " is not a list");
  // An empty list with low 0 yields the bounds 0 to -1.
  if (static_cast<int64_t>(value.size()) - 1 + low > INT32_MAX) Misfit(path, typeName, "the bounds are out of range");
  Variant array = Variant::CreateArray(static_cast<int32_t>(low),
                                       static_cast<int32_t>(low + static_cast<int64_t>(value.size()) - 1), code);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::string itemPath = path + "[" + std::to_string(i) + "]";
    array.PutElement(
        static_cast<int32_t>(low + static_cast<int64_t>(i)),
        code == varVariant ? VariantFrom(value[i], itemPath, depth + 1) : VariantScalarFrom(value[i], code, itemPath));
  }
  return array;
}

// ---- typed values ----

TRODynamicValue FromJson(const Json& j, const TTypeInfo* t, const std::string& path, int depth) {
  if (depth > kMaxDepth)
    throw ERODynamicValueError::CreateFmt("%s: values are nested deeper than %d levels", path, kMaxDepth);
  // Dispatches on the kind, and each kind accepts only the JSON forms its helper reads. The path
  // in errors grows with ".field" and "[i]" as the recursion descends.
  const TRODynamicKind kind = DynamicKindOf(t);
  const std::string typeName = DynamicTypeName(t);
  switch (kind) {
    case dkInteger:
      return TRODynamicValue::FromInteger(static_cast<int32_t>(IntegerFrom(j, INT32_MIN, INT32_MAX, path, typeName)));
    case dkInt64:
      return TRODynamicValue::FromInt64(IntegerFrom(j, INT64_MIN, INT64_MAX, path, typeName));
    case dkDouble:
      return TRODynamicValue::FromDouble(DoubleFrom(j, path, typeName));
    case dkCurrency:
      return TRODynamicValue::FromCurrency(CurrencyFrom(j, path, typeName));
    case dkDateTime:
      return TRODynamicValue::FromDateTime(DateTimeFrom(j, path, typeName));
    case dkAnsiString:
      return TRODynamicValue::FromAnsiString(Utf8ToAnsi(StringFrom(j, path, typeName)));
    case dkUtf8String:
      return TRODynamicValue::FromUtf8String(StringFrom(j, path, typeName));
    case dkWideString:
      return TRODynamicValue::FromWideString(Utf8ToUtf16(StringFrom(j, path, typeName)));
    case dkBoolean: {
      bool b = false;
      if (!BooleanFrom(j, b)) Misfit(path, typeName, Describe(j) + " is not true or false");
      return TRODynamicValue::FromBoolean(b);
    }
    case dkVariant:
      return TRODynamicValue::FromVariant(VariantFrom(j, path, depth));
    case dkXml:
      // Xml, binary, structure and array values may be null, and keep their type name.
      if (j.is_null()) return TRODynamicValue::Null(dkXml, typeName);
      return TRODynamicValue::FromXml(StringFrom(j, path, typeName));
    case dkGuid: {
      const std::string& text = StringFrom(j, path, typeName);
      TGUID g;
      // Thirty-six characters of bare GUID text gain braces before parsing, and the result is
      // stored in the form ToString gives.
      if (!TGUID::TryParse(text.size() == 36 ? "{" + text + "}" : text, g)) {
        Misfit(path, typeName, Describe(j) + " is not a GUID ({8-4-4-4-12} hexadecimal digits)");
      }
      return TRODynamicValue::FromGuid(g.ToString());
    }
    case dkDecimal: {
      std::string text;
      std::string normalized;
      if (!DecimalTextOf(j, text) || !Decimal::NormalizeText(text, normalized)) {
        Misfit(path, typeName, Describe(j) + " is not a decimal number (at most 28 decimals, within 96 bits)");
      }
      return TRODynamicValue::FromDecimal(normalized);
    }
    case dkBinary: {
      if (j.is_null()) return TRODynamicValue::Null(dkBinary, typeName);
      std::string bytes;
      if (!Base64Decode(StringFrom(j, path, typeName), &bytes)) Misfit(path, typeName, Describe(j) + " is not Base64");
      return TRODynamicValue::FromBinary(std::move(bytes));
    }
    case dkEnum: {
      const TEnumInfo& names = *t->Enum;
      if (j.is_string()) {
        // A listed name is tried first. After that, any ordinal from 0 to UINT32_MAX is accepted,
        // with its name taken from NameOf, even when it lies beyond the listed names.
        const int index = DynamicEnumIndex(t, j.get_ref<const std::string&>());
        if (index >= 0) return TRODynamicValue::FromEnum(t->Name, names.Names[static_cast<std::size_t>(index)], index);
      }
      int64_t ordinal = 0;
      if (j.is_number() && JsonInteger(j, ordinal) && ordinal >= 0 && ordinal <= UINT32_MAX) {
        return TRODynamicValue::FromEnum(t->Name, std::string(names.NameOf(ordinal)), ordinal);
      }
      std::string list;
      for (const std::string& n : names.Names) list += (list.empty() ? "" : ", ") + n;
      Misfit(path, typeName, Describe(j) + " is not one of " + list);
    }
    case dkStruct: {
      if (j.is_null()) return TRODynamicValue::Null(dkStruct, typeName);
      if (!j.is_object()) Misfit(path, typeName, Describe(j) + " is not an object");
      const TClass* cls = t->ClassType;
      // "@class" may replace the declared class with a registered class derived from it.
      if (j.contains("@class")) {
        const Json& named = j["@class"];
        const TClass* found = named.is_string() ? FindComplexTypeClass(named.get_ref<const std::string&>()) : nullptr;
        if (!found || !found->InheritsFrom(cls)) {
          Misfit(
              path, typeName,
              "\"@class\": " + Describe(named) + " is not a structure derived from " + std::string(cls->ClassName()));
        }
        cls = found;
      }
      TRODynamicValue out = TRODynamicValue::NewStruct(std::string(cls->ClassName()));
      for (const auto& [key, member] : j.items()) {
        if (key == "@class") continue;
        const TPropInfo* p = cls->FindProperty(key);
        // Each member must be a property of the chosen class other than a method. Fields absent
        // from the JSON are simply not set.
        if (!p || p->PropType->Kind == tkMethod) {
          throw ERODynamicValueError::CreateFmt("%s.%s: structure %s has no field %s", path, key, cls->ClassName(),
                                                key);
        }
        // Fields are stored under the property's own name, so two keys that reach the same
        // property are refused here.
        if (out.Field(p->Name)) throw ERODynamicValueError::CreateFmt("%s.%s: the field is given twice", path, p->Name);
        out.SetField(p->Name, FromJson(member, p->PropType, path + "." + std::string(p->Name), depth + 1));
      }
      return out;
    }
    case dkArray: {
      if (j.is_null()) return TRODynamicValue::Null(dkArray, typeName);
      if (!j.is_array()) Misfit(path, typeName, Describe(j) + " is not a list");
      const TTypeInfo* element = DynamicArrayElementType(t->ClassType);
      // Element types come from DynamicArrayElementType, which is null only for abstract compiled
      // arrays.
      if (!element) Misfit(path, typeName, "the array class is abstract");
      TRODynamicValue out = TRODynamicValue::NewArray(typeName);
      out.Items().reserve(j.size());
      for (std::size_t i = 0; i < j.size(); ++i) {
        out.Add(FromJson(j[i], element, path + "[" + std::to_string(i) + "]", depth + 1));
      }
      return out;
    }
    // The Empty kind has no JSON form and falls through to the error.
    case dkEmpty:
      break;
  }
  Misfit(path, typeName, "no JSON form");
}

// The declared type of a structure's field, from the value's own class when it is registered.
const TTypeInfo* DeclaredFieldType(const TRODynamicValue& v, std::string_view field) {
  const TClass* cls = FindComplexTypeClass(v.TypeName());
  const TPropInfo* p = cls ? cls->FindProperty(field) : nullptr;
  return p ? p->PropType : nullptr;
}

// When declared is null, no "@class" is written and no field or element types are looked up
// further down.
Json ToJson(const TRODynamicValue& v, const TTypeInfo* declared, int depth) {
  if (depth > kMaxDepth) throw ERODynamicValueError::CreateFmt("Values are nested deeper than %d levels", kMaxDepth);
  if (v.IsNull()) return nullptr;
  switch (v.Kind()) {
    case dkEmpty:
      return nullptr;
    case dkInteger:
      return v.AsInteger();
    case dkInt64:
      return std::to_string(v.AsInt64());
    case dkDouble:
      return DoubleTo(v.AsDouble());
    case dkCurrency:
      return CurrencyText(v.AsCurrency());
    case dkDateTime:
      return DateTimeTo(v.AsDateTime());
    case dkAnsiString:
      return AnsiToUtf8(v.Text());
    case dkUtf8String:
    case dkXml:
    case dkGuid:
    case dkDecimal:
      return v.Text();
    case dkWideString:
      return Utf16ToUtf8(v.AsWideString());
    case dkBoolean:
      return v.AsBoolean();
    case dkVariant:
      return VariantTo(v.AsVariant());
    case dkBinary:
      return Base64Encode(v.Text());
    case dkEnum:
      // An enumeration value without a name is written as its ordinal, which FromJson accepts
      // back.
      if (v.Text().empty()) return v.AsInt64();
      return v.Text();
    case dkStruct: {
      Json out = Json::object();
      // "@class" is written only when the value's class differs from the declared one, which is
      // exactly the case FromJson needs it for.
      if (declared && declared->Kind == tkClass && !SameText(declared->ClassType->ClassName(), v.TypeName())) {
        out["@class"] = v.TypeName();
      }
      for (std::size_t i = 0; i < v.FieldCount(); ++i) {
        const TTypeInfo* fieldType = declared ? DeclaredFieldType(v, v.FieldName(i)) : nullptr;
        out[v.FieldName(i)] = ToJson(v.FieldValue(i), fieldType, depth + 1);
      }
      return out;
    }
    case dkArray: {
      const TTypeInfo* element =
          declared && declared->Kind == tkClass ? DynamicArrayElementType(declared->ClassType) : nullptr;
      Json out = Json::array();
      for (const TRODynamicValue& item : v.Items()) out.push_back(ToJson(item, element, depth + 1));
      return out;
    }
  }
  return nullptr;
}

std::string Dump(const Json& j, int indent) {
  // Invalid UTF-8 in strings is replaced instead of making dump throw.
  return j.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string DynamicValueToJson(const TRODynamicValue& aValue, const TTypeInfo* aDeclaredType, int anIndent) {
  return Dump(ToJson(aValue, aDeclaredType, 0), anIndent);
}

TRODynamicValue DynamicValueFromJson(const TTypeInfo* aType, std::string_view aJson, std::string_view aPath) {
  const std::string path(aPath);
  return FromJson(ParseJson(aJson, path), aType, path, 0);
}

TRODynamicValue DynamicValueFromText(const TTypeInfo* aType, std::string_view aText, std::string_view aPath) {
  const std::string path(aPath);
  switch (DynamicKindOf(aType)) {
    case dkStruct:
    case dkArray:
      // Structures and arrays must be given as JSON text.
      return FromJson(ParseJson(aText, path), aType, path, 0);
    case dkVariant: {
      Json j = Json::parse(aText.begin(), aText.end(), nullptr, false);
      // Variant text that is not JSON is taken as a plain string.
      if (j.is_discarded()) j = std::string(aText);
      return FromJson(j, aType, path, 0);
    }
    default:
      // Scalar text is wrapped as a JSON string, so "42" reaches an Integer through the
      // integer-text path of JsonInteger.
      return FromJson(Json(std::string(aText)), aType, path, 0);
  }
}

TRODynamicParams DynamicInputsFromJson(const TRODynamicCall& aCall, std::string_view aJsonObject) {
  const Json j = ParseJson(aJsonObject, "input");
  if (!j.is_object())
    throw ERODynamicValueError::CreateFmt("input: %s is not an object keyed by parameter name", Describe(j));
  TRODynamicParams out;
  for (const auto& item : j.items()) {
    const std::string& key = item.key();
    const Json& member = item.value();
    const TRODynamicCall::TParameter* param = nullptr;
    // Keys match input names case-insensitively, and the last matching input wins.
    for (const auto& p : aCall.Inputs()) {
      if (SameText(p.Declared->Name, key)) param = &p;
    }
    if (!param) {
      // Naming an out parameter gets its own error message, distinct from naming an unknown
      // parameter.
      const bool isOut =
          std::any_of(aCall.Outputs().begin(), aCall.Outputs().end(),
                      [&](const TRODynamicCall::TParameter& p) { return SameText(p.Declared->Name, key); });
      throw ERODynamicValueError::CreateFmt(
          isOut ? "%s: an out parameter of %s takes no value" : "%s: operation %s has no such parameter", key,
          aCall.Operation().Name);
    }
    // Values are stored under the declared name, in the JSON's order. Inputs left out of the JSON
    // are not added.
    out.emplace_back(param->Declared->Name, FromJson(member, param->Type, param->Declared->Name, 0));
  }
  return out;
}

std::string DynamicParamsToJson(const TRODynamicParams& aParams, const TRODynamicCall* aCall, int anIndent) {
  Json out = Json::object();
  for (const auto& [name, value] : aParams) {
    const TTypeInfo* declared = nullptr;
    if (aCall) {
      // Outputs are searched before inputs, and the first name that matches supplies the declared
      // type. A parameter flagged as the result matches the key "Result".
      for (const auto* list : {&aCall->Outputs(), &aCall->Inputs()}) {
        for (const auto& p : *list) {
          const std::string key = p.Declared->Flag == TRODLParamFlag::Result ? "Result" : p.Declared->Name;
          if (!declared && SameText(key, name)) declared = p.Type;
        }
      }
    }
    // A parameter with no declared type is written without "@class" hints.
    out[name] = ToJson(value, declared, 0);
  }
  return Dump(out, anIndent);
}

}  // namespace vor
