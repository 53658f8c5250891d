// JSON forms of dynamic values: the other accepted form of each type, the texts of values that do
// not fit, and values a server may send that JSON cannot carry as they are.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "vor/core/typeinfo.h"
#include "vor/remoting/dynamic_call.h"
#include "vor/remoting/dynamic_json.h"
#include "vor/remoting/remoting_test_util.h"

namespace vor {
namespace {

using vortest::ExpectRaise;

// Describes the library every test uses. Operation Op has one parameter of each flag: In, InOut,
// Out and Result. Person nests a JAddress in Home, and Employee derives from Person, adding a
// Currency field. JNode refers to itself for the nesting test. Ints is an Integer array, and
// Color's values Red, Green and Blue have the ordinals 0, 1 and 2.
const char* kXml =
    R"(<Library Name="JsonLib"><Services><Service Name="S"><Interfaces><Interface Name="Default"><Operations>
  <Operation Name="Op"><Parameters>
    <Parameter Name="A" DataType="Integer" Flag="In"/><Parameter Name="P" DataType="Person" Flag="InOut"/>
    <Parameter Name="Back" DataType="Utf8String" Flag="Out"/><Parameter Name="Result" DataType="Person" Flag="Result"/>
  </Parameters></Operation>
</Operations></Interface></Interfaces></Service></Services>
<Structs>
  <Struct Name="JAddress"><Elements><Element Name="Street" DataType="Utf8String"/><Element Name="Zip" DataType="Integer"/></Elements></Struct>
  <Struct Name="Person"><Elements><Element Name="Name" DataType="Utf8String"/><Element Name="Home" DataType="JAddress"/></Elements></Struct>
  <Struct Name="Employee" Ancestor="Person"><Elements><Element Name="Salary" DataType="Currency"/></Elements></Struct>
  <Struct Name="JNode"><Elements><Element Name="Value" DataType="Integer"/><Element Name="Next" DataType="JNode"/></Elements></Struct>
</Structs>
<Arrays><Array Name="Ints"><ElementType DataType="Integer"/></Array></Arrays>
<Enums><Enum Name="Color"><EnumValues><EnumValue Name="Red"/><EnumValue Name="Green"/><EnumValue Name="Blue"/></EnumValues></Enum></Enums>
</Library>)";

class DynamicJsonTest : public ::testing::Test {
 protected:
  // Each test builds its own types from kXml, so no test sees another's registrations.
  void SetUp() override { types = TRODynamicTypes::Create(*ReadRODLLibrary(kXml)); }

  // JSON in, through typed storage, JSON out.
  std::string RoundTrip(const char* dataType, const std::string& json) {
    const TTypeInfo* t = types->TypeOf(dataType);
    TTypedValue data(t);
    // The value goes through the same storage conversion a call uses, with the path "B". Its
    // errors therefore start with "B" just like those of the JSON reader.
    DynamicValueToData(DynamicValueFromJson(t, json, "B"), t, data.Data(), "B");
    // For a class type (structure, array, Binary) the storage holds an object. owned deletes it
    // when RoundTrip returns, after the line below has turned it back into JSON.
    std::unique_ptr<TObject> owned(t->Kind == tkClass ? t->Ops.GetObject(data.Data()) : nullptr);
    // t is passed as the declared type, so "@class" appears only when the stored object is a
    // descendant. An example is Employee given for Person.
    return DynamicValueToJson(DynamicValueFromData(t, data.Data()), t);
  }

  // Shared with every TRODynamicCall made from it, as in the parameter test below.
  std::shared_ptr<const TRODynamicTypes> types;
};

TEST_F(DynamicJsonTest, EachTypeAcceptsItsOtherFormAndAnswersItsOwn) {
  // In is the accepted JSON and Out is the one form written back after the value has passed
  // through typed storage.
  struct TCase {
    const char* Type;
    const char* In;
    const char* Out;
  };
  // The cases check that the input is normalized. "1e3" is a whole double, so Integer takes it as
  // 1000. Double 3 comes back as 3.0 so that it still reads as a double. 9007199254740993 lies
  // beyond 2^53 yet returns exact. Day count 45000.5 is noon on 2023-03-15, and 1e12 days has no
  // ISO year, so it stays a count. Binary drops blanks and adds padding. "zip" finds Zip
  // regardless of case. A missing field returns as its zero value, "@class" naming the declared
  // class is dropped, and 5000000000 exceeds Integer, so the Variant becomes Int64.
  const TCase cases[] = {
      {"Integer", R"("42")", "42"},
      {"Integer", "1e3", "1000"},
      {"Int64", "9007199254740993", R"("9007199254740993")"},
      {"Int64", R"("-9223372036854775808")", R"("-9223372036854775808")"},
      {"Double", R"("2.5")", "2.5"},
      {"Double", "3", "3.0"},
      {"Double", R"("nan")", R"("NaN")"},
      {"Double", R"("-Infinity")", R"("-Infinity")"},
      {"Currency", "12.5", R"("12.5")"},
      {"Currency", "0.1", R"("0.1")"},
      {"Currency", R"("-0.0001")", R"("-0.0001")"},
      {"Currency", "3", R"("3")"},
      {"Decimal", "1e-7", R"("0.0000001")"},
      {"Decimal", "1.5e20", R"("150000000000000000000")"},
      {"Decimal", R"("+5.10")", R"("5.10")"},
      {"Decimal", R"("-0.00")", R"("-0.00")"},
      {"Decimal", "12", R"("12")"},
      {"DateTime", "0", R"("1899-12-30T00:00:00")"},
      {"DateTime", "45000.5", R"("2023-03-15T12:00:00")"},
      {"DateTime", R"("2024-01-31")", R"("2024-01-31T00:00:00")"},
      {"DateTime", R"("2024-01-31T10:11:12.5Z")", R"("2024-01-31T10:11:12.500")"},
      {"DateTime", "1e12", "1000000000000.0"},  // no ISO text for it: the day count
      {"DateTime", R"("NaN")", R"("NaN")"},
      {"Boolean", R"("TRUE")", "true"},
      {"Boolean", "0", "false"},
      {"Guid", R"("0f8fad5b-d9cb-469f-a165-70867728950e")", R"("{0F8FAD5B-D9CB-469F-A165-70867728950E}")"},
      {"Binary", "\"AAEC /w==\\n\"", R"("AAEC/w==")"},
      {"Binary", R"("AAE")", R"("AAE=")"},
      {"Color", "2", R"("Blue")"},
      {"Color", R"("green")", R"("Green")"},
      {"Color", "7", "7"},  // an ordinal without a name is carried as given
      {"Xml", R"("")", "null"},
      {"Variant", "5", R"({"type":"Integer","value":5})"},
      {"Variant", "5000000000", R"({"type":"Int64","value":"5000000000"})"},
      {"Variant", "2.5", R"({"type":"Double","value":2.5})"},
      {"Variant", R"("s")", R"({"type":"OleStr","value":"s"})"},
      {"Variant", "true", R"({"type":"Boolean","value":true})"},
      {"Variant", "null", R"({"type":"Null","value":null})"},
      {"Variant", R"([1,"a"])",
       R"({"type":"Array Variant","value":[{"type":"Integer","value":1},{"type":"OleStr","value":"a"}]})"},
      {"Variant", R"({"type":"array byte","value":"AAE="})", R"({"type":"Array Byte","value":"AAE="})"},
      {"Variant", R"({"type":"Array Byte","value":[0,1],"low":2})", R"({"type":"Array Byte","value":"AAE=","low":2})"},
      {"Variant", R"({"type":"Array Smallint","value":[-1,"2"]})", R"({"type":"Array Smallint","value":[-1,2]})"},
      {"Variant", R"({"type":"Date","value":"2020-01-01"})", R"({"type":"Date","value":"2020-01-01T00:00:00"})"},
      {"Variant", R"({"type":"Currency","value":1.5})", R"({"type":"Currency","value":"1.5"})"},
      {"Variant", R"({"type":"String","value":"x"})", R"({"type":"String","value":"x"})"},
      {"Variant", R"({"type":"UnicodeString","value":"u"})", R"({"type":"UnicodeString","value":"u"})"},
      {"Variant", R"({"type":"Error","value":-2147352572})", R"({"type":"Error","value":-2147352572})"},
      {"Variant", R"({"type":"Word","value":65535})", R"({"type":"Word","value":65535})"},
      {"Variant", R"({"type":"LongWord","value":4294967295})", R"({"type":"LongWord","value":4294967295})"},
      {"Variant", R"({"type":"Empty"})", R"({"type":"Empty","value":null})"},
      {"JAddress", "{}", R"({"Street":"","Zip":0})"},
      {"JAddress", R"({"zip":"7"})", R"({"Street":"","Zip":7})"},
      {"Person", R"({"@class":"Person","Name":"n"})", R"({"Name":"n","Home":null})"},
      {"Person", R"({"@class":"employee","Salary":2})", R"({"@class":"Employee","Name":"","Home":null,"Salary":"2"})"},
      {"Ints", R"([1,"2",3.0])", "[1,2,3]"},
  };
  for (const TCase& c : cases) {
    // Names the failing case in gtest's output, since all cases share one EXPECT.
    SCOPED_TRACE(std::string(c.Type) + " " + c.In);
    EXPECT_EQ(RoundTrip(c.Type, c.In), c.Out);
  }
}

TEST_F(DynamicJsonTest, ValuesThatDoNotFitNameTheirPathAndType) {
  struct TCase {
    const char* Type;
    const char* In;
    // Text is the whole expected message: the path, the type in parentheses, then the detail.
    const char* Text;
  };
  // The limits tested are one past each bound. 2147483648 is one above the Integer maximum
  // 2147483647. 18446744073709551615 is 2^64-1, above the Int64 maximum. "1.23456" has five
  // decimals where Currency keeps four. 79228162514264337593543950336 is 2^96, one past 96 bits.
  // Errors inside a structure, list or Variant array name the inner path and inner type, as in
  // B.Home.Zip or B[1].
  const TCase cases[] = {
      {"Integer", R"("abc")", R"(B (Integer): "abc" is not an integer)"},
      {"Integer", "2147483648", "B (Integer): 2147483648 is out of range"},
      {"Integer", "1.5", "B (Integer): 1.5 is not an integer"},
      {"Integer", "[]", "B (Integer): a list is not an integer"},
      {"Int64", "18446744073709551615", "B (Int64): 18446744073709551615 is out of range"},
      {"Double", R"("x")", R"(B (Double): "x" is not a number)"},
      {"Currency", R"("1.23456")",
       R"(B (Currency): "1.23456" is not an amount with at most 4 decimals within the range of Currency)"},
      {"Currency", "1e20", "B (Currency): 1e+20 is not an amount with at most 4 decimals within the range of Currency"},
      {"DateTime", R"("2024-13-01")",
       R"(B (DateTime): "2024-13-01" is not an ISO 8601 date-time (yyyy-mm-ddThh:nn:ss[.zzz]) or a day count)"},
      {"AnsiString", "5", "B (AnsiString): 5 is not a string"},
      {"Boolean", R"("yes")", R"(B (Boolean): "yes" is not true or false)"},
      {"Guid", R"("nope")", R"(B (Guid): "nope" is not a GUID ({8-4-4-4-12} hexadecimal digits))"},
      {"Decimal", R"("1e5")", R"(B (Decimal): "1e5" is not a decimal number (at most 28 decimals, within 96 bits))"},
      {"Decimal", R"("79228162514264337593543950336")",
       R"(B (Decimal): "79228162514264337593543950336" is not a decimal number (at most 28 decimals, within 96 bits))"},
      {"Binary", R"("@@@@")", R"(B (Binary): "@@@@" is not Base64)"},
      {"Binary", R"("A")", R"(B (Binary): "A" is not Base64)"},
      {"Binary", R"("AA==AA==")", R"(B (Binary): "AA==AA==" is not Base64)"},
      {"Color", R"("Purple")", R"(B (Color): "Purple" is not one of Red, Green, Blue)"},
      {"Color", "-1", "B (Color): -1 is not one of Red, Green, Blue"},
      {"JAddress", "[1]", "B (JAddress): a list is not an object"},
      {"JAddress", R"({"Zip":"x"})", R"(B.Zip (Integer): "x" is not an integer)"},
      {"JAddress", R"({"Nope":1})", "B.Nope: structure JAddress has no field Nope"},
      {"JAddress", R"({"Zip":1,"zip":2})", "B.Zip: the field is given twice"},
      {"Person", R"({"Home":{"Zip":true}})", "B.Home.Zip (Integer): true is not an integer"},
      {"Person", R"({"@class":"JAddress"})",
       R"(B (Person): "@class": "JAddress" is not a structure derived from Person)"},
      {"Ints", "{}", "B (Ints): an object is not a list"},
      {"Ints", R"([1,"x"])", R"(B[1] (Integer): "x" is not an integer)"},
      {"Variant", R"({"type":"Blob","value":1})",
       "B (Variant): unknown variant type \"Blob\"; one of Empty, Null, Smallint, Integer, Single, Double, Currency, "
       "Date, "
       "OleStr, Error, Boolean, ShortInt, Byte, Word, LongWord, Int64, String, UnicodeString, or \"Array \" and one of "
       "them"},
      {"Variant", R"({"type":"Variant","value":1})",
       "B (Variant): unknown variant type \"Variant\"; one of Empty, Null, Smallint, Integer, Single, Double, "
       "Currency, "
       "Date, OleStr, Error, Boolean, ShortInt, Byte, Word, LongWord, Int64, String, UnicodeString, or \"Array \" and "
       "one "
       "of them"},
      {"Variant", R"({"value":1})", R"(B (Variant): an object must name its "type" and "value")"},
      {"Variant", R"({"type":"Byte","value":256})", "B (Byte): 256 is out of range"},
      {"Variant", R"({"type":"Array Integer","value":[1,"x"]})", R"(B[1] (Integer): "x" is not an integer)"},
      {"Variant", R"({"type":"Integer","value":1,"extra":2})", R"(B (Variant): unknown member "extra")"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Type) + " " + c.In);
    // ExpectRaise checks both the exception type and its text.
    ExpectRaise<ERODynamicValueError>([&] { DynamicValueFromJson(types->TypeOf(c.Type), c.In, "B"); }, c.Text);
  }
  // Only the prefix of the malformed-JSON message is checked. The text after it comes from the
  // reader and is not fixed here.
  try {
    DynamicValueFromJson(types->TypeOf("Integer"), "{", "B");
    ADD_FAILURE();
  } catch (const ERODynamicValueError& e) {
    // rfind with position 0 can match only at the start, so this is a starts-with test.
    EXPECT_EQ(e.Message().rfind("B: malformed JSON: ", 0), 0u) << e.Message();
  }
}

TEST_F(DynamicJsonTest, NestingIsBoundedWithAClearError) {
  std::string deep;
  // Builds 400 nested JNode objects, well past the 256-level bound.
  for (int i = 0; i < 400; ++i) deep += R"({"Value":1,"Next":)";
  // The innermost Next is null and all 400 braces are closed, so the text is well-formed JSON. The
  // error must then come from the depth bound, not from the syntax.
  deep += "null" + std::string(400, '}');
  try {
    DynamicValueFromJson(types->TypeOf("JNode"), deep, "B");
    ADD_FAILURE() << "no error";
  } catch (const ERODynamicValueError& e) {
    EXPECT_NE(e.Message().find("nested deeper than 256 levels"), std::string::npos) << e.Message();
  }
  // A shallow chain of the same type still round-trips, so the bound does not refuse recursive
  // types as such.
  EXPECT_NO_THROW(RoundTrip("JNode", R"({"Value":1,"Next":{"Value":2,"Next":null}})"));
}

TEST_F(DynamicJsonTest, TextsThatJsonCannotCarryAreReplacedNotRefused) {
  // A server may send bytes that are not UTF-8 in a Utf8String: they show as U+FFFD.
  EXPECT_EQ(DynamicValueToJson(TRODynamicValue::FromUtf8String("a\xFF"
                                                               "b")),
            "\"a\xEF\xBF\xBD"
            "b\"");
  // A lone high surrogate cannot be written as UTF-8, so it becomes U+FFFD too.
  EXPECT_EQ(DynamicValueToJson(TRODynamicValue::FromWideString(u"\xD800")), "\"\xEF\xBF\xBD\"");
  // 1e308 * 10 overflows to infinity, which JSON numbers cannot hold. It is written as the string
  // form rather than refused.
  EXPECT_EQ(DynamicValueToJson(TRODynamicValue::FromDouble(1e308 * 10)), R"("Infinity")");
}

TEST_F(DynamicJsonTest, CommandLineTextsAndParameterObjects) {
  EXPECT_EQ(DynamicValueToJson(DynamicValueFromText(types->TypeOf("Integer"), "42", "A")), "42");
  // Types other than structures, arrays and Variant take the text as it stands, even when it looks
  // like JSON.
  EXPECT_EQ(DynamicValueToJson(DynamicValueFromText(types->TypeOf("AnsiString"), "{not json}", "A")),
            R"("{not json}")");
  // "hello" is not JSON, so the Variant holds it as an OleStr. "7" below is JSON, so it becomes an
  // Integer.
  EXPECT_EQ(DynamicValueToJson(DynamicValueFromText(types->TypeOf("Variant"), "hello", "A")),
            R"({"type":"OleStr","value":"hello"})");
  EXPECT_EQ(DynamicValueToJson(DynamicValueFromText(types->TypeOf("Variant"), "7", "A")),
            R"({"type":"Integer","value":7})");
  // Without a pass through storage only the given field appears. The zero-filled Street seen in
  // RoundTrip comes from the storage step.
  EXPECT_EQ(DynamicValueToJson(DynamicValueFromText(types->TypeOf("JAddress"), R"({"Zip":1})", "A")), R"({"Zip":1})");
  // A structure needs JSON; the key=value text is refused.
  EXPECT_THROW(DynamicValueFromText(types->TypeOf("JAddress"), "Zip=1", "A"), ERODynamicValueError);

  TRODynamicCall call(types, "S", "Op");
  // The lower-case key "a" still finds parameter A. The InOut parameter P counts as an input and
  // is given a descendant class.
  const TRODynamicParams in = DynamicInputsFromJson(call, R"({"a":1,"P":{"@class":"Employee","Salary":"5"}})");
  ASSERT_EQ(in.size(), 2u);
  // Names are stored in the operation's spelling, not the caller's.
  EXPECT_EQ(in[0].first, "A");  // the declared spelling
  // With the call, P's declared type Person is known, so "@class" shows Employee. Name and Home
  // are absent because they were never given.
  EXPECT_EQ(DynamicParamsToJson(in, &call), R"({"A":1,"P":{"@class":"Employee","Salary":"5"}})");
  // Without a call there is no declared type, so "@class" is left out. Indent 1 puts one blank per
  // level and ": " after each key.
  EXPECT_EQ(DynamicParamsToJson(in, nullptr, 1), "{\n \"A\": 1,\n \"P\": {\n  \"Salary\": \"5\"\n }\n}");
  ExpectRaise<ERODynamicValueError>([&] { DynamicInputsFromJson(call, "[1]"); },
                                    "input: a list is not an object keyed by parameter name");
  // Out and Result parameters are outputs only, so a value for either is an error naming the
  // operation.
  ExpectRaise<ERODynamicValueError>([&] { DynamicInputsFromJson(call, R"({"Back":"x"})"); },
                                    "Back: an out parameter of Op takes no value");
  ExpectRaise<ERODynamicValueError>([&] { DynamicInputsFromJson(call, R"({"Result":{}})"); },
                                    "Result: an out parameter of Op takes no value");
  ExpectRaise<ERODynamicValueError>([&] { DynamicInputsFromJson(call, R"({"Z":1})"); },
                                    "Z: operation Op has no such parameter");
  // A parameter's type error uses the parameter name as its path.
  ExpectRaise<ERODynamicValueError>([&] { DynamicInputsFromJson(call, R"({"A":"one"})"); },
                                    R"(A (Integer): "one" is not an integer)");
}

}  // namespace
}  // namespace vor
