// JSON forms of dynamic values (dynamic_value.h), for command-line callers and scripts.
//
// Every data type has one output form; input accepts it and the other form where a type has two:
//   Integer            number                 (input also a string: "42")
//   Int64              string "-9007199254740993", so that no JSON reader rounds it
//                      (input also a number, exact)
//   Double             number; "NaN", "Infinity", "-Infinity" as strings (input also a string)
//   Currency, Decimal  string with the exact decimal digits, "12.5", "-0.0100"
//                      (input also a number; a fraction goes through its shortest double text)
//   DateTime           string, ISO 8601 "2024-02-29T13:45:00[.123]" (milliseconds: finer parts
//                      are not shown); a value outside the years 1 to 9999 as its day count
//                      (input also a number: days since 1899-12-30)
//   AnsiString, Utf8String, WideString   string (AnsiString converted from the system code page)
//   Boolean            true / false           (input also "true"/"false", 0/1)
//   Guid               string "{8-4-4-4-12}"  (input also without braces, any case)
//   Xml                string with the node's XML text; null for no node
//   Binary             string, Base64 with padding; null for no stream
//   enumeration        string, the value name (an ordinal it does not name: the number)
//                      (input also the ordinal)
//   structure          object of its fields, declaration order; "@class" names the class when it
//                      is a descendant of the declared one; null for none. Input: fields may be
//                      left out (their zero value is sent), an unknown field is an error.
//   array              list of its items; null for none
//   Variant            {"type": T, "value": V}: T is the variant type's name ("Empty", "Null",
//                      "Smallint", "Integer", "Single", "Double", "Currency", "Date", "OleStr",
//                      "Error", "Boolean", "ShortInt", "Byte", "Word", "LongWord", "Int64",
//                      "String", "UnicodeString", or "Array " and the element type), V in the
//                      form of the matching type above (Currency and Int64 as strings, Date as
//                      ISO text, Error as its code); an array's V is a list ("Array Variant":
//                      of {"type","value"} objects; "Array Byte": Base64), with "low" for a low
//                      bound other than 0. Input also takes a plain JSON value: a number (Integer,
//                      Int64 or Double by size), a string (OleStr), true/false, null, a list.
//
// Errors: malformed JSON and values that do not fit the declared type raise ERODynamicValueError
// whose text starts with the path of the value ("B", "Person.Address.Zip", "Items[3]") and names
// the expected type, e.g. "Person.Age (Integer): \"abc\" is not an integer".
// This is the library's only JSON code; its JSON reader stays out of the public headers.
#pragma once

#include <string>
#include <string_view>

#include "vor/remoting/dynamic_call.h"
#include "vor/remoting/dynamic_types.h"
#include "vor/remoting/dynamic_value.h"

namespace vor {

// JSON text of a value; anIndent < 0: on one line, otherwise pretty-printed by that many blanks.
// With aDeclaredType, a structure whose class differs from the declared one (at any depth) shows
// "@class".
std::string DynamicValueToJson(const TRODynamicValue& aValue, const TTypeInfo* aDeclaredType = nullptr,
                               int anIndent = -1);
// A value of aType from JSON text (aPath starts error texts).
TRODynamicValue DynamicValueFromJson(const TTypeInfo* aType, std::string_view aJson, std::string_view aPath);
// A value of aType from the text of a command-line argument: structures and arrays are JSON, a
// Variant is JSON when the text is JSON and an OleStr otherwise, every other type takes the text
// as its string form (so Name=hello, Count=42, Flag=true, When=2024-01-31T10:00:00).
TRODynamicValue DynamicValueFromText(const TTypeInfo* aType, std::string_view aText, std::string_view aPath);

// The inputs of a call from a JSON object keyed by parameter name.
TRODynamicParams DynamicInputsFromJson(const TRODynamicCall& aCall, std::string_view aJsonObject);
// One JSON object keyed by name, in order (the outputs of a call: "Result" first). With aCall,
// the parameters' declared types are known (see "@class" above).
std::string DynamicParamsToJson(const TRODynamicParams& aParams, const TRODynamicCall* aCall = nullptr,
                                int anIndent = -1);

}  // namespace vor
