// Dynamic calls: every data type through an in-process channel, answered by a server that reads
// and writes through the same run-time types; the request bytes against a compiled proxy's; the
// complex-type registry while run-time types live; a structure the server does not know; inputs
// that do not fit.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vor/core/datetime.h"
#include "vor/core/guid.h"
#include "vor/core/properties.h"
#include "vor/remoting/bin_message.h"
#include "vor/remoting/binary_stream.h"
#include "vor/remoting/complex_types.h"
#include "vor/remoting/dynamic_call.h"
#include "vor/remoting/dynamic_json.h"
#include "vor/remoting/inprocess_channel.h"
#include "vor/remoting/proxy.h"
#include "vor/remoting/remoting_test_util.h"
#include "vor/remoting/stream_serializer.h"
#include "vor/remoting/xml_node.h"

namespace vor {
namespace {

using vortest::ExpectRaise;

// ---- the description ----

// Every data type a description may use, with two values in their JSON output form: Echo_<type>
// takes them as Value (in) and Twin (in-out) and answers Result = Copy (out) = Value, Twin as is.
struct TTypeCase {
  // DataType names the description's type; Value and Twin are JSON in exactly the form
  // DynamicValueToJson produces, since the round trip compares the texts.
  const char* DataType;
  const char* Value;
  const char* Twin;
};

// Scalars, strings, a variant array, XML, a GUID, an enum, structures with nested, inherited
// ("@class" Employee) and self-referring (Node) fields, and arrays of scalars, structures, arrays
// and enums; a "null" text sends no value where the type allows it.
const TTypeCase kTypeCases[] = {
    {"Integer", "-7", "2147483647"},
    {"Int64", "\"-9007199254740993\"", "\"9223372036854775807\""},
    {"Double", "-0.5", "1e+300"},
    {"Currency", "\"-922337203685477.5808\"", "\"12.5\""},
    {"DateTime", "\"2024-02-29T13:45:10.250\"", "\"1899-12-30T00:00:00\""},
    {"AnsiString", "\"plain\"", "\"\""},
    {"Utf8String",
     "\"Gr\xC3\xBC\xC3\x9F"
     "e \xE2\x9C\x93\"",
     "\"\""},
    {"WideString", "\"\xF0\x9D\x84\x9E clef\"", "\"x\""},
    {"Boolean", "true", "false"},
    {"Variant",
     R"({"type":"Array Variant","value":[{"type":"Integer","value":1},{"type":"OleStr","value":"two"},{"type":"Boolean","value":true},{"type":"Int64","value":"-5"}]})",
     R"({"type":"Null","value":null})"},
    {"Xml", R"("<a x=\"1\"><b>t</b></a>")", "null"},
    {"Guid", "\"{0F8FAD5B-D9CB-469F-A165-70867728950E}\"", "\"{00000000-0000-0000-0000-000000000000}\""},
    {"Decimal", "\"-12.50\"", "\"79228162514264337593543950335\""},
    {"Binary", "\"AAEC/w==\"", "\"\""},
    {"Color", "\"Blue\"", "\"Red\""},
    {"Address", R"({"Street":"Main","Zip":12345})", "null"},
    {"Person",
     R"({"Name":"Ann","Age":41,"Home":{"Street":"Elm","Zip":1},"Tags":["a",""],"Favorite":"Green","Photo":null})",
     R"({"@class":"Employee","Name":"Bo","Age":0,"Home":null,"Tags":null,"Favorite":"Red","Photo":"Zm9v","Salary":"1000.25"})"},
    {"Everything",
     R"({"I":1,"L":"2","D":0.25,"C":"-3.5","T":"2001-02-03T04:05:06","A":"ansi","U":"utf","W":"wide","B":true,"V":{"type":"Currency","value":"7.0001"},"X":"<r/>","G":"{11111111-2222-3333-4444-555555555555}","M":"0.001","Y":"AQ==","E":"Blue"})",
     R"({"I":0,"L":"0","D":0.0,"C":"0","T":"1899-12-30T00:00:00","A":"","U":"","W":"","B":false,"V":{"type":"Empty","value":null},"X":null,"G":"{00000000-0000-0000-0000-000000000000}","M":"0","Y":null,"E":"Red"})"},
    {"Node", R"({"Value":1,"Next":{"Value":2,"Next":{"Value":3,"Next":null}}})", "null"},
    {"IntegerArray", "[1,-2,3]", "[]"},
    {"PersonArray", R"([{"Name":"C","Age":3,"Home":null,"Tags":[],"Favorite":"Blue","Photo":""},null])", "null"},
    {"Grid", "[[1,2],[],null]", "[]"},
    {"ColorArray", R"(["Green","Red"])", "[]"},
    {"BinaryArray", R"(["","AA==",null])", "null"},
};

// One Echo_<type> operation per case, each with Value (in), Twin (in-out), Copy (out) and Result
// of that type, all in AllTypes, which derives from BaseService and so also offers Ping.
std::string DescriptionXml() {
  std::string ops;
  for (const TTypeCase& c : kTypeCases) {
    const std::string t = c.DataType;
    ops += "<Operation Name=\"Echo_" + t +
           "\"><Parameters>"
           "<Parameter Name=\"Value\" DataType=\"" +
           t +
           "\" Flag=\"In\"/>"
           "<Parameter Name=\"Twin\" DataType=\"" +
           t +
           "\" Flag=\"InOut\"/>"
           "<Parameter Name=\"Copy\" DataType=\"" +
           t +
           "\" Flag=\"Out\"/>"
           "<Parameter Name=\"Result\" DataType=\"" +
           t +
           "\" Flag=\"Result\"/>"
           "</Parameters></Operation>";
  }
  // Ghost serves the registry tests; Broken names a type the description never declares, so only
  // UseBroken becomes unusable.
  return R"(<Library Name="DynLib" UID="{6A1D3C55-8E0B-4B47-9A35-0C4B2F8E1D10}"><Services>
  <Service Name="BaseService"><Interfaces><Interface Name="Default"><Operations>
    <Operation Name="Ping"><Parameters><Parameter Name="Result" DataType="Utf8String" Flag="Result"/></Parameters></Operation>
  </Operations></Interface></Interfaces></Service>
  <Service Name="AllTypes" Ancestor="BaseService"><Interfaces><Interface Name="Default"><Operations>)" +
         ops + R"(
    <Operation Name="Fail"><Parameters><Parameter Name="ClassName" DataType="Utf8String" Flag="In"/></Parameters></Operation>
    <Operation Name="TakeGhost"><Parameters><Parameter Name="P" DataType="Ghost" Flag="In"/></Parameters></Operation>
    <Operation Name="UseBroken"><Parameters><Parameter Name="P" DataType="Broken" Flag="In"/></Parameters></Operation>
  </Operations></Interface></Interfaces></Service>
</Services>
<Structs>
  <Struct Name="Address"><Elements><Element Name="Street" DataType="Utf8String"/><Element Name="Zip" DataType="Integer"/></Elements></Struct>
  <Struct Name="Person"><Elements>
    <Element Name="Name" DataType="Utf8String"/><Element Name="Age" DataType="Integer"/><Element Name="Home" DataType="Address"/>
    <Element Name="Tags" DataType="StringArray"/><Element Name="Favorite" DataType="Color"/><Element Name="Photo" DataType="Binary"/>
  </Elements></Struct>
  <Struct Name="Employee" Ancestor="Person"><Elements><Element Name="Salary" DataType="Currency"/></Elements></Struct>
  <Struct Name="Everything"><Elements>
    <Element Name="I" DataType="Integer"/><Element Name="L" DataType="Int64"/><Element Name="D" DataType="Double"/>
    <Element Name="C" DataType="Currency"/><Element Name="T" DataType="DateTime"/><Element Name="A" DataType="AnsiString"/>
    <Element Name="U" DataType="Utf8String"/><Element Name="W" DataType="WideString"/><Element Name="B" DataType="Boolean"/>
    <Element Name="V" DataType="Variant"/><Element Name="X" DataType="Xml"/><Element Name="G" DataType="Guid"/>
    <Element Name="M" DataType="Decimal"/><Element Name="Y" DataType="Binary"/><Element Name="E" DataType="Color"/>
  </Elements></Struct>
  <Struct Name="Node"><Elements><Element Name="Value" DataType="Integer"/><Element Name="Next" DataType="Node"/></Elements></Struct>
  <Struct Name="Ghost"><Elements><Element Name="Boo" DataType="Integer"/></Elements></Struct>
  <Struct Name="Broken"><Elements><Element Name="What" DataType="NoSuchType"/></Elements></Struct>
</Structs>
<Arrays>
  <Array Name="IntegerArray"><ElementType DataType="Integer"/></Array>
  <Array Name="StringArray"><ElementType DataType="Utf8String"/></Array>
  <Array Name="PersonArray"><ElementType DataType="Person"/></Array>
  <Array Name="Grid"><ElementType DataType="IntegerArray"/></Array>
  <Array Name="ColorArray"><ElementType DataType="Color"/></Array>
  <Array Name="BinaryArray"><ElementType DataType="Binary"/></Array>
</Arrays>
<Enums><Enum Name="Color"><EnumValues><EnumValue Name="Red"/><EnumValue Name="Green"/><EnumValue Name="Blue"/></EnumValues></Enum></Enums>
</Library>)";
}

// Each call builds a separate TRODynamicTypes from the parsed description.
std::shared_ptr<const TRODynamicTypes> LoadTypes(const std::string& xml) {
  return TRODynamicTypes::Create(*ReadRODLLibrary(xml));
}

// ---- the server ----

using THandler = std::function<TRODynamicParams(const std::string& anOperation, const TRODynamicParams& anInputs)>;

// Answers requests the way a server of the description does: the request is parsed by one binary
// message and read through the run-time types, the answer written by a second message, and a
// failure goes back as an exception reply.
void Serve(const std::shared_ptr<const TRODynamicTypes>& types, const THandler& handler, TStream& request,
           TStream& reply) {
  // in parses the request and out builds the answer, so a failure while answering is written by
  // out.
  TROBinMessage in;
  TROBinMessage out;
  try {
    in.ReadFromStream(request);
    // The operation is resolved from the request's own names, through the same ancestor walk the
    // client uses.
    TRODynamicCall call(types, in.GetInterfaceName(), in.GetMessageName());
    const TRODynamicParams outputs = handler(in.GetMessageName(), call.ReadRequest(in));
    // The response carries the operation's name with "Response" appended, under the library's
    // name.
    out.InitializeResponse(nullptr, types->Library().Name, in.GetInterfaceName(), in.GetMessageName() + "Response");
    call.WriteResponse(out, outputs);
    out.WriteToStream(reply);
  } catch (const Exception& e) {
    // Empties the reply first, so bytes of a response written before the failure do not precede
    // the exception.
    reply.SetSize(0);
    out.WriteException(reply, e);
  }
}

// Ping answers "pong"; Fail raises EROSessionExpired, which the client has registered, or
// EROChannelBusy, which it has not; each Echo_ operation answers Result and Copy with Value and
// hands Twin back.
TRODynamicParams Echo(const std::string& op, const TRODynamicParams& in) {
  if (op == "Ping") return {{"Result", TRODynamicValue::FromUtf8String("pong")}};
  if (op == "Fail") {
    // ClassName is Fail's only input, so it is in[0].
    if (in[0].second.Text() == "EROSessionExpired") throw EROSessionExpired("late");
    throw EROChannelBusy("busy");
  }
  const TRODynamicValue& value = *FindDynamicParam(in, "Value");
  // Order does not matter here: WriteResponse looks each output up by name and writes in the
  // operation's order.
  return {{"Result", value}, {"Copy", value}, {"Twin", *FindDynamicParam(in, "Twin")}};
}

class DynamicCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    types = LoadTypes(DescriptionXml());
    // Records each request's bytes and answers with serverTypes when a test has set them, else
    // with the client's types.
    channel.OnRequest = [this](TStream& request, TStream& reply) {
      lastRequest = std::string(static_cast<TMemoryStream&>(request).View());
      Serve(serverTypes ? serverTypes : types, handler, request, reply);
    };
  }

  TRODynamicParams Call(const std::string& operation, const TRODynamicParams& inputs) {
    // A new TRODynamicCall per call, always on AllTypes, so inherited operations are reached
    // through its ancestor.
    return TRODynamicCall(types, "AllTypes", operation).Invoke(message, channel, inputs);
  }

  std::shared_ptr<const TRODynamicTypes> types;
  std::shared_ptr<const TRODynamicTypes> serverTypes;  // when the server's description differs
  THandler handler = &Echo;
  TROBinMessage message;
  TROInProcessChannel channel;
  std::string lastRequest;
};

TEST_F(DynamicCallTest, EveryDataTypeTravelsThroughInOutInOutAndResult) {
  // One Invoke per case, so the final dispatch count equals the number of cases.
  for (const TTypeCase& c : kTypeCases) {
    SCOPED_TRACE(c.DataType);
    TRODynamicCall call(types, "AllTypes", std::string("Echo_") + c.DataType);
    const TTypeInfo* type = types->TypeOf(c.DataType);
    TRODynamicParams inputs = {{"Value", DynamicValueFromJson(type, c.Value, "Value")},
                               {"Twin", DynamicValueFromJson(type, c.Twin, "Twin")}};
    // Twin must come back as sent and both Result and Copy as Value, each compared as JSON text.
    const TRODynamicParams out = call.Invoke(message, channel, inputs);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].first, "Result");
    EXPECT_EQ(out[1].first, "Twin");  // declaration order after the result
    EXPECT_EQ(out[2].first, "Copy");
    EXPECT_EQ(DynamicValueToJson(out[0].second, type), c.Value);
    EXPECT_EQ(DynamicValueToJson(out[2].second, type), c.Value);
    EXPECT_EQ(DynamicValueToJson(out[1].second, type), c.Twin);
    EXPECT_EQ(message.Body(), nullptr);  // released after the call
  }
  EXPECT_EQ(channel.DispatchCount(), static_cast<int>(std::size(kTypeCases)));
}

TEST_F(DynamicCallTest, AnInheritedOperationIsCalledUnderTheServiceAskedFor) {
  // The lowercase name finds Ping, declared in BaseService, through AllTypes.
  const TRODynamicParams out = Call("ping", {});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].second.Text(), "pong");
  // Header, then the interface name and the operation name as the request's body starts.
  EXPECT_EQ(lastRequest.substr(28, 4 + 8 + 4 + 4), vortest::Str("AllTypes") + vortest::Str("Ping"));
  EXPECT_EQ(DynamicParamsToJson(out), R"({"Result":"pong"})");
}

TEST_F(DynamicCallTest, ServerExceptionsReachTheCallerAsFromAProxy) {
  // EROSessionExpired is registered, so the client raises that class with the server's message
  // behind the fixed prefix.
  ExpectRaise<EROSessionExpired>(
      [&] {
        Call("Fail", {{"ClassName", TRODynamicValue::FromUtf8String("EROSessionExpired")}});
      },
      "An exception was raised on the server: late");
  // EROChannelBusy is not registered, so the client raises EROUnregisteredServerException naming
  // the server's class.
  ExpectRaise<EROUnregisteredServerException>(
      [&] {
        Call("Fail", {{"ClassName", TRODynamicValue::FromUtf8String("other")}});
      },
      "An exception of type EROChannelBusy was raised on the server: busy");
  // The body is released after failures too.
  EXPECT_EQ(message.Body(), nullptr);
}

TEST_F(DynamicCallTest, AStructureTheServerDoesNotKnowComesBackAsItsException) {
  const TClass* ghost = FindComplexTypeClass("Ghost");
  ASSERT_NE(ghost, nullptr);
  // The server is another program: there, no class answers to the name "Ghost".
  channel.OnRequest = [&](TStream& request, TStream& reply) {
    // Removed only around Serve, so the client still writes Ghost and later tests find the class
    // again; the server fails on the unknown name and sends the failure back.
    RemoveComplexTypeClass(ghost);
    Serve(types, handler, request, reply);
    AddComplexTypeClass(ghost);
  };
  ExpectRaise<EROUnregisteredServerException>(
      [&] {
        Call("TakeGhost", {{"P", DynamicValueFromJson(types->TypeOf("Ghost"), R"({"Boo":1})", "P")}});
      },
      "An exception of type EROException was raised on the server: Unknown class \"Ghost\" found in stream.");
}

TEST_F(DynamicCallTest, ADifferentStructureOnTheServerIsRefusedThere) {
  // The server's description calls the parameter's structure Known; the client sends a Ghost.
  std::string serverXml = DescriptionXml();
  // Only the first occurrence of each text is replaced: the TakeGhost parameter's type and the
  // Ghost declaration both become Known.
  for (const std::string from : {"DataType=\"Ghost\"", "<Struct Name=\"Ghost\">"}) {
    std::string to = from;
    to.replace(to.find("Ghost"), 5, "Known");
    serverXml.replace(serverXml.find(from), from.size(), to);
  }
  // The server now expects a Known in P, and the Ghost it reads is refused there.
  serverTypes = LoadTypes(serverXml);
  ExpectRaise<EROUnregisteredServerException>(
      [&] {
        Call("TakeGhost", {{"P", DynamicValueFromJson(types->TypeOf("Ghost"), R"({"Boo":1})", "P")}});
      },
      "An exception of type EROException was raised on the server: Unexpected class found in stream; class "
      "\"Ghost\" does not descend from \"Known\".");
}

TEST_F(DynamicCallTest, InputsAreCheckedBeforeAnythingIsSent) {
  struct TCase {
    const char* Label;
    TRODynamicParams Inputs;
    const char* Text;
  };
  const TRODynamicValue one = TRODynamicValue::FromInteger(1);
  // Twin absent; Third undeclared; Copy is an out parameter; "value" repeats "Value" when case is
  // ignored; a string for an Integer; 1 << 40 is 1099511627776, above the largest 32-bit integer;
  // a value with no content.
  const TCase cases[] = {
      {"missing", {{"Value", one}}, "Twin: the parameter is missing"},
      {"unknown",
       {{"Value", one}, {"Twin", one}, {"Third", one}},
       "Third: operation Echo_Integer has no such parameter"},
      {"out", {{"Value", one}, {"Twin", one}, {"Copy", one}}, "Copy: an out parameter of Echo_Integer takes no value"},
      {"twice", {{"Value", one}, {"value", one}, {"Twin", one}}, "Value: the parameter is given twice"},
      {"kind",
       {{"Value", TRODynamicValue::FromUtf8String("1")}, {"Twin", one}},
       "Value (Integer): got a Utf8String value"},
      {"range",
       {{"Value", TRODynamicValue::FromInt64(1ll << 40)}, {"Twin", one}},
       "Value (Integer): 1099511627776 is out of range"},
      {"empty", {{"Value", TRODynamicValue()}, {"Twin", one}}, "Value (Integer): no value"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    ExpectRaise<ERODynamicValueError>([&] { Call("Echo_Integer", c.Inputs); }, c.Text);
  }
  // None of the cases reached the channel.
  EXPECT_EQ(channel.DispatchCount(), 0);
}

TEST_F(DynamicCallTest, ValuesThatDoNotFitADeclaredTypeNameTheirPath) {
  // Missing fields are allowed in the JSON; the value is broken on purpose in the next line.
  auto person = DynamicValueFromJson(types->TypeOf("Person"), R"({"Name":"A","Home":{"Street":"S"}})", "Value");
  // Home becomes a new Address whose Zip holds a string, so the error's path runs from the
  // parameter through Home to Zip.
  person.SetField("Home", TRODynamicValue::NewStruct("Address")).SetField("Zip", TRODynamicValue::FromUtf8String("x"));
  ExpectRaise<ERODynamicValueError>(
      [&] {
        Call("Echo_Person", {{"Value", person}, {"Twin", TRODynamicValue::Null(dkStruct, "Person")}});
      },
      "Value.Home.Zip (Integer): got a Utf8String value");
  auto xml = TRODynamicValue::FromXml("<open>");
  try {
    Call("Echo_Xml", {{"Value", xml}, {"Twin", xml}});
    ADD_FAILURE() << "malformed XML accepted";
  } catch (const ERODynamicValueError& e) {
    // Only the prefix is compared, since the parser's own text follows it.
    EXPECT_EQ(e.Message().rfind("Value (Xml): not well-formed XML: ", 0), 0u) << e.Message();
  }
  // An Address where a Person is declared: a structure value must be the declared one or derived
  // from it.
  auto stranger = TRODynamicValue::NewStruct("Address");
  ExpectRaise<ERODynamicValueError>(
      [&] {
        Call("Echo_Person", {{"Value", stranger}, {"Twin", stranger}});
      },
      "Value (Person): \"Address\" is not a structure derived from Person");
  EXPECT_EQ(channel.DispatchCount(), 0);
}

TEST_F(DynamicCallTest, UnusableTypesFailTheirOperationsOnly) {
  // The Broken structure's error reaches the caller with service, operation and parameter in
  // front.
  ExpectRaise<EROException>([&] { (void)TRODynamicCall(types, "AllTypes", "UseBroken"); },
                            "AllTypes.UseBroken, parameter P: Structure \"Broken\", field What: unknown data type "
                            "\"NoSuchType\"");
  ExpectRaise<ERODLError>([&] { (void)TRODynamicCall(types, "AllTypes", "Nope"); },
                          "Service \"AllTypes\" has no operation \"Nope\"");
  ExpectRaise<ERODLError>([&] { (void)TRODynamicCall(types, "Nobody", "Ping"); }, "Unknown service \"Nobody\"");
  ExpectRaise<ERODLError>([&] { types->TypeOf("Whatever"); }, "Unknown data type \"Whatever\"");
  // The failed build leaves no class registered under Broken.
  EXPECT_EQ(FindComplexTypeClass("Broken"), nullptr);  // never registered
  // Other operations still work after these failures.
  EXPECT_NO_THROW(Call("Ping", {}));
}

// ---- the bytes of a compiled proxy ----

// Compiled value names carry a prefix the description's do not.
VOR_ENUM(Shade, uint8_t, shDark, shLight, shBright)

class Inner : public TROComplexType {
  VOR_CLASS(Inner, TROComplexType)
  using TROComplexType::TROComplexType;
  UTF8String Street;
  int32_t Zip = 0;
  VOR_PUBLISHED(VOR_FIELD(Street), VOR_FIELD(Zip))
};

class Numbers : public TROArrayOf<int32_t> {
  VOR_CLASS(Numbers, TROArrayOf<int32_t>)
  using TROArrayOf<int32_t>::TROArrayOf;
};

class Inners : public TROObjectArrayOf<Inner> {
  VOR_CLASS(Inners, TROObjectArrayOf<Inner>)
  using TROObjectArrayOf<Inner>::TROObjectArrayOf;
};

// Fields declared in another order than the description's: both travel in name order.
class Sample : public TROComplexType {
  VOR_CLASS(Sample, TROComplexType)
  using TROComplexType::TROComplexType;
  std::unique_ptr<Numbers> List;
  std::unique_ptr<Inners> Others;
  std::unique_ptr<Inner> Home;
  Shade Tone = shDark;
  std::unique_ptr<TROBinaryMemoryStream> Blob;
  Decimal Exact;
  Guid Id;
  ComPtr<IXMLNode> Doc;
  Variant Any;
  bool Active = false;
  WideString Wide;
  UTF8String Name;
  AnsiString Legacy;
  TDateTime When;
  Currency Price;
  double Ratio = 0;
  int64_t Big = 0;
  int32_t Count = 0;
  VOR_PUBLISHED(VOR_FIELD(List), VOR_FIELD(Others), VOR_FIELD(Home), VOR_FIELD(Tone), VOR_FIELD(Blob), VOR_FIELD(Exact),
                VOR_FIELD(Id), VOR_FIELD(Doc), VOR_FIELD(Any), VOR_FIELD(Active), VOR_FIELD(Wide), VOR_FIELD(Name),
                VOR_FIELD(Legacy), VOR_FIELD(When), VOR_FIELD(Price), VOR_FIELD(Ratio), VOR_FIELD(Big),
                VOR_FIELD(Count))
};

// Send's parameters come in an order unlike the structure's; List is in-out and comes back, and
// Nothing is a Sample sent as no object.
const char* kSampleXml =
    R"(<Library Name="ByteLib"><Services><Service Name="ByteService"><Interfaces><Interface Name="Default"><Operations>
  <Operation Name="Send"><Parameters>
    <Parameter Name="S" DataType="Sample" Flag="In"/><Parameter Name="Count" DataType="Integer" Flag="In"/>
    <Parameter Name="Legacy" DataType="AnsiString" Flag="In"/><Parameter Name="When" DataType="DateTime" Flag="In"/>
    <Parameter Name="Tone" DataType="Shade" Flag="In"/><Parameter Name="List" DataType="Numbers" Flag="InOut"/>
    <Parameter Name="Blob" DataType="Binary" Flag="In"/><Parameter Name="Exact" DataType="Decimal" Flag="In"/>
    <Parameter Name="Any" DataType="Variant" Flag="In"/><Parameter Name="Doc" DataType="Xml" Flag="In"/>
    <Parameter Name="Id" DataType="Guid" Flag="In"/><Parameter Name="Price" DataType="Currency" Flag="In"/>
    <Parameter Name="Wide" DataType="WideString" Flag="In"/><Parameter Name="Active" DataType="Boolean" Flag="In"/>
    <Parameter Name="Nothing" DataType="Sample" Flag="In"/>
  </Parameters></Operation>
</Operations></Interface></Interfaces></Service></Services>
<Structs>
  <Struct Name="Inner"><Elements><Element Name="Zip" DataType="Integer"/><Element Name="Street" DataType="Utf8String"/></Elements></Struct>
  <Struct Name="Sample"><Elements>
    <Element Name="Count" DataType="Integer"/><Element Name="Big" DataType="Int64"/><Element Name="Ratio" DataType="Double"/>
    <Element Name="Price" DataType="Currency"/><Element Name="When" DataType="DateTime"/><Element Name="Legacy" DataType="AnsiString"/>
    <Element Name="Name" DataType="Utf8String"/><Element Name="Wide" DataType="WideString"/><Element Name="Active" DataType="Boolean"/>
    <Element Name="Any" DataType="Variant"/><Element Name="Doc" DataType="Xml"/><Element Name="Id" DataType="Guid"/>
    <Element Name="Exact" DataType="Decimal"/><Element Name="Blob" DataType="Binary"/><Element Name="Tone" DataType="Shade"/>
    <Element Name="Home" DataType="Inner"/><Element Name="Others" DataType="Inners"/><Element Name="List" DataType="Numbers"/>
  </Elements></Struct>
</Structs>
<Arrays><Array Name="Numbers"><ElementType DataType="Integer"/></Array><Array Name="Inners"><ElementType DataType="Inner"/></Array></Arrays>
<Enums><Enum Name="Shade"><EnumValues><EnumValue Name="Dark"/><EnumValue Name="Light"/><EnumValue Name="Bright"/></EnumValues></Enum></Enums>
</Library>)";

// The values CompiledSample builds: "19.99" matches Currency::FromScaled(199900), Any's low bound
// 1 matches CreateArray(1, 2, ...), and the second Others element is null.
const char* kSampleJson = R"({"Count":-3,"Big":"-9000000000","Ratio":2.5,"Price":"19.99","When":"2023-10-01T08:30:00",
  "Legacy":"old","Name":"n\u00e4me","Wide":"w\u00efde","Active":true,"Any":{"type":"Array Integer","value":[4,5],"low":1},
  "Doc":"<doc a=\"1\"/>","Id":"{0F8FAD5B-D9CB-469F-A165-70867728950E}","Exact":"-12.50","Blob":"AQID","Tone":"Bright",
  "Home":{"Zip":7,"Street":"Rue"},"Others":[{"Zip":1,"Street":""},null],"List":[9,8]})";

// Built like a generated proxy: the first callback writes the in parameters in declaration order,
// the second reads List back.
struct TSampleProxy : public TROProxy {
  VOR_CLASS(TSampleProxy, TROProxy)
  using TROProxy::TROProxy;
  std::string GetInterfaceName() const override { return "ByteService"; }
  void Send(Sample* S, int32_t Count, const AnsiString& Legacy, TDateTime When, Shade Tone, Numbers*& List,
            TROBinaryMemoryStream* Blob, const Decimal& Exact, const Variant& Any, const ComPtr<IXMLNode>& Doc,
            const Guid& Id, Currency Price, const WideString& Wide, bool Active, Sample* Nothing) {
    RemoteCall(
        "ByteLib", "Send",
        [&](IROMessage& m) {
          WriteParam(m, "S", S);
          WriteParam(m, "Count", Count);
          WriteParam(m, "Legacy", Legacy);
          WriteParam(m, "When", When);
          WriteParam(m, "Tone", Tone);
          WriteParam(m, "List", List);
          WriteParam(m, "Blob", Blob);
          WriteParam(m, "Exact", Exact);
          WriteParam(m, "Any", Any);
          WriteParam(m, "Doc", Doc);
          WriteParam(m, "Id", Id);
          WriteParam(m, "Price", Price);
          WriteParam(m, "Wide", Wide);
          WriteParam(m, "Active", Active);
          WriteParam(m, "Nothing", Nothing);
        },
        [&](IROMessage& m) { ReadParam(m, "List", List); });
  }
};

// The compiled counterpart of kSampleJson, field for field.
std::unique_ptr<Sample> CompiledSample() {
  auto s = std::make_unique<Sample>();
  s->Count = -3;
  s->Big = -9000000000;
  s->Ratio = 2.5;
  s->Price = Currency::FromScaled(199900);
  s->When = EncodeDateTime({2023, 10, 1, 8, 30, 0, 0});
  s->Legacy = "old";
  s->Name = "n\xC3\xA4me";
  s->Wide = u"w\u00efde";
  s->Active = true;
  s->Any = Variant::CreateArray(1, 2, varInteger);
  s->Any.PutElement(1, Variant(int32_t{4}));
  s->Any.PutElement(2, Variant(int32_t{5}));
  s->Doc = LoadXMLNode("<doc a=\"1\"/>");
  s->Id = "{0F8FAD5B-D9CB-469F-A165-70867728950E}";
  s->Exact = Decimal(Variant("-12.50"));
  s->Blob = std::make_unique<TROBinaryMemoryStream>(std::string_view("\x01\x02\x03", 3));
  s->Tone = shBright;
  s->Home = std::make_unique<Inner>();
  s->Home->Zip = 7;
  s->Home->Street = "Rue";
  s->Others = std::make_unique<Inners>();
  // This Inner keeps its default empty Street, matching {"Zip":1,"Street":""}.
  s->Others->Add(std::make_unique<Inner>())->Zip = 1;
  s->Others->Add(nullptr);
  s->List = std::make_unique<Numbers>();
  s->List->Add(9);
  s->List->Add(8);
  return s;
}

class ByteIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    channel.OnRequest = [this](TStream& request, TStream& reply) {
      requests.emplace_back(static_cast<TMemoryStream&>(request).View());
      TROBinMessage in;
      in.ReadFromStream(request);
      TROBinMessage out;
      // A fixed ClientID keeps the response the same for both kinds of client.
      out.ClientID = fixedId;
      out.InitializeResponse(nullptr, "ByteLib", "ByteService", "SendResponse");
      Numbers* list = nullptr;
      WriteParam(out, "List", list);  // the in-out array comes back as none
      out.WriteToStream(reply);
    };
  }

  // The request a compiled proxy sends for the sample's values, and a dynamic call's.
  std::string CompiledRequest() {
    // Both kinds of request carry this ClientID, so their bytes can match.
    message.ClientID = fixedId;
    auto proxy = new TSampleProxy(ComPtr<IROMessage>(&message), ComPtr<IROChannel>(&channel));
    // Holds an interface reference to the proxy for the helper's duration.
    ComPtr<IInterface> hold(static_cast<IInterface*>(proxy));
    std::unique_ptr<Sample> s = CompiledSample();
    // Passed by reference as in-out; the read sets this local pointer to null while s->List still
    // owns the array.
    Numbers* list = s->List.get();
    proxy->Send(s.get(), s->Count, s->Legacy, s->When, s->Tone, list, s->Blob.get(), s->Exact, s->Any, s->Doc, s->Id,
                s->Price, s->Wide, s->Active, nullptr);
    EXPECT_EQ(list, nullptr);
    return requests.back();
  }

  std::string DynamicRequest(const std::shared_ptr<const TRODynamicTypes>& types) {
    message.ClientID = fixedId;
    TRODynamicCall call(types, "ByteService", "Send");
    // The whole structure goes as S and each other input takes its same-named field, so both
    // requests carry the same values; list order is free since Invoke writes in declaration order.
    const TRODynamicValue s = DynamicValueFromJson(types->TypeOf("Sample"), kSampleJson, "S");
    TRODynamicParams inputs = {{"S", s}, {"Nothing", TRODynamicValue::Null(dkStruct, "Sample")}};
    for (const char* field :
         {"Count", "Legacy", "When", "Tone", "List", "Blob", "Exact", "Any", "Doc", "Id", "Price", "Wide", "Active"}) {
      inputs.emplace_back(field, *s.Field(field));
    }
    const TRODynamicParams out = call.Invoke(message, channel, inputs);
    // The in-out List is the only output and comes back as none.
    EXPECT_EQ(DynamicParamsToJson(out), R"({"List":null})");
    return requests.back();
  }

  TGUID fixedId = TGUID::Parse("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  TROBinMessage message;
  TROInProcessChannel channel;
  std::vector<std::string> requests;
};

TEST_F(ByteIdentityTest, ADynamicCallWritesTheBytesOfACompiledProxy) {
  const std::string compiled = CompiledRequest();
  const std::string dynamic = DynamicRequest(LoadTypes(kSampleXml));
  EXPECT_EQ(vortest::Hex(dynamic), vortest::Hex(compiled));
  EXPECT_NE(compiled.find("\x06\0\0\0Sample", 0, 10), std::string::npos);  // the class name on the wire
  // And once more above the compression threshold: the same deflated bytes.
  message.MinSizeForCompression = 64;
  // Dynamic first, compiled second, so requests.back() below is the compiled request.
  EXPECT_EQ(vortest::Hex(DynamicRequest(LoadTypes(kSampleXml))), vortest::Hex(CompiledRequest()));
  EXPECT_EQ(requests.back()[5], 1);  // compressed
}

TEST_F(ByteIdentityTest, ARegisteredCompatibleClassServesTheStructure) {
  // Registered before the types are built, so the structures Sample and Inner resolve to these
  // compiled classes.
  AddComplexTypeClass(&Sample::StaticClass());
  AddComplexTypeClass(&Inner::StaticClass());
  {
    auto types = LoadTypes(kSampleXml);
    EXPECT_EQ(types->TypeOf("Sample")->ClassType, &Sample::StaticClass());
    EXPECT_EQ(types->TypeOf("Inner")->ClassType, &Inner::StaticClass());
    EXPECT_TRUE(IsDynamicClass(types->TypeOf("Numbers")->ClassType));  // arrays are never looked up by name
    // The request bytes stay the same with compiled classes serving the structures.
    EXPECT_EQ(vortest::Hex(DynamicRequest(types)), vortest::Hex(CompiledRequest()));
    // Values read into the compiled class come back as the description describes them.
    TROBinaryMemoryStream wire;
    std::unique_ptr<Sample> s = CompiledSample();
    Sample* raw = s.get();
    // Written with the compiled type info and read back with the description's, which creates a
    // compiled Sample.
    TROStreamSerializer(&wire).Write("S", TypeInfoOf<Sample*>(), &raw);
    wire.SetPosition(0);
    TObject* read = nullptr;
    TROStreamSerializer(&wire).Read("S", types->TypeOf("Sample"), &read);
    std::unique_ptr<TObject> owned(read);
    ASSERT_EQ(read->ClassType(), &Sample::StaticClass());
    const TRODynamicValue value = types->ValueFromData(types->TypeOf("Sample"), &read);
    EXPECT_EQ(value.Field("Tone")->Text(), "Bright");  // the description's name
    EXPECT_EQ(value.Field("Tone")->TypeName(), "Shade");
    // Without the description, the compiled enumeration's own name comes out.
    EXPECT_EQ(DynamicValueFromData(types->TypeOf("Sample"), &read).Field("Tone")->Text(), "shBright");
    EXPECT_EQ(value.Field("Exact")->Text(), "-12.50");
    EXPECT_EQ(DynamicValueToJson(*value.Field("Home")), R"({"Street":"Rue","Zip":7})");  // compiled declaration order
    EXPECT_EQ(DynamicValueToJson(*value.Field("Others")), R"([{"Street":"","Zip":1},null])");
    EXPECT_EQ(DynamicValueToJson(*value.Field("Any")), R"({"type":"Array Integer","value":[4,5],"low":1})");
  }
  // Removed so later tests get run-time classes for these names.
  RemoveComplexTypeClass(&Sample::StaticClass());
  RemoveComplexTypeClass(&Inner::StaticClass());
}

// B is a double, while the description below declares it Utf8String.
class Clash : public TROComplexType {
  VOR_CLASS(Clash, TROComplexType)
  using TROComplexType::TROComplexType;
  int32_t A = 0;
  double B = 0;
  VOR_PUBLISHED(VOR_FIELD(A), VOR_FIELD(B))
};

TEST(DynamicTypes, AnIncompatibleRegisteredClassMakesItsStructureUnusable) {
  AddComplexTypeClass(&Clash::StaticClass());
  {
    auto types = LoadTypes(R"(<Library Name="L"><Services/><Structs>
      <Struct Name="Clash"><Elements><Element Name="A" DataType="Integer"/><Element Name="B" DataType="Utf8String"/></Elements></Struct>
      <Struct Name="Holder"><Elements><Element Name="C" DataType="Clash"/></Elements></Struct>
      <Struct Name="Fine"><Elements><Element Name="F" DataType="Integer"/></Elements></Struct>
      <Struct Name="TComponent"><Elements><Element Name="F" DataType="Integer"/></Elements></Struct>
    </Structs><Arrays><Array Name="Clashes"><ElementType DataType="Clash"/></Array></Arrays></Library>)");
    const std::string why =
        "Structure \"Clash\" of the service description does not match the registered class Clash: "
        "field B: Double where the description has Utf8String";
    // The lowercase name still finds Clash; the error names the field and both types.
    ExpectRaise<EROException>([&] { types->TypeOf("clash"); }, why);
    // Structures and arrays using Clash fail with the same text behind their own prefix.
    ExpectRaise<EROException>([&] { types->TypeOf("Holder"); }, "Structure \"Holder\", field C: " + why);
    ExpectRaise<EROException>([&] { types->TypeOf("Clashes"); }, "Array \"Clashes\": " + why);
    // A name component streaming gives to a class cannot be a structure's.
    ExpectRaise<EROException>([&] { types->TypeOf("TComponent"); }, "Class \"TComponent\" is already registered");
    EXPECT_NE(types->TypeOf("Fine"), nullptr);
    EXPECT_EQ(FindComplexTypeClass("Clash"), &Clash::StaticClass());
    // Holder's build failed, so no class was registered for it.
    EXPECT_EQ(FindComplexTypeClass("Holder"), nullptr);
  }
  RemoveComplexTypeClass(&Clash::StaticClass());
}

TEST(DynamicTypes, RunTimeClassesAreRegisteredWhileTheirTypesLive) {
  const std::string xml = R"(<Library Name="L"><Services/><Structs>
      <Struct Name="Shared"><Elements><Element Name="N" DataType="Integer"/><Element Name="Kids" DataType="SharedList"/></Elements></Struct>
      <Struct Name="SharedChild" Ancestor="Shared"><Elements><Element Name="M" DataType="Utf8String"/></Elements></Struct>
    </Structs><Arrays><Array Name="SharedList"><ElementType DataType="Shared"/></Array></Arrays></Library>)";
  // Building the types registers run-time classes, and SharedChild's derives from Shared's.
  auto first = LoadTypes(xml);
  const TClass* shared = FindComplexTypeClass("shared");
  ASSERT_NE(shared, nullptr);
  EXPECT_TRUE(IsDynamicClass(shared));
  EXPECT_TRUE(FindComplexTypeClass("SharedChild")->InheritsFrom(shared));
  // A second description with the same structures uses the live classes and keeps them alive.
  auto second = LoadTypes(xml);
  EXPECT_EQ(second->TypeOf("Shared")->ClassType, shared);
  // The second owner keeps the classes registered after the first is dropped.
  first.reset();
  EXPECT_EQ(FindComplexTypeClass("Shared"), shared);
  {
    const TTypeInfo* t = second->TypeOf("Shared");
    // Kids holds a SharedChild by "@class", so the conversion must find the derived class.
    const char* json = R"({"N":1,"Kids":[{"@class":"SharedChild","N":2,"Kids":null,"M":"m"}]})";
    TTypedValue data(t);
    DynamicValueToData(DynamicValueFromJson(t, json, "v"), t, data.Data(), "v");
    // Takes over the object the conversion stored in data.
    std::unique_ptr<TObject> owned(t->Ops.GetObject(data.Data()));
    EXPECT_EQ(DynamicValueToJson(DynamicValueFromData(t, data.Data()), t), json);
  }
  second.reset();
  // With the last owner gone, neither class is found.
  EXPECT_EQ(FindComplexTypeClass("Shared"), nullptr);
  EXPECT_EQ(FindComplexTypeClass("SharedChild"), nullptr);
  // Built again, the structures are registered again (and walked in their own order).
  auto third = LoadTypes(xml);
  EXPECT_NE(FindComplexTypeClass("Shared"), nullptr);
}

TEST(DynamicTypes, TypesMayBeBuiltAndDroppedFromSeveralThreads) {
  const std::string xml = R"(<Library Name="L"><Services/><Structs>
      <Struct Name="Racer"><Elements><Element Name="N" DataType="Integer"/><Element Name="Kids" DataType="Racers"/></Elements></Struct>
    </Structs><Arrays><Array Name="Racers"><ElementType DataType="Racer"/></Array></Arrays></Library>)";
  const char* json = R"({"N":1,"Kids":[{"N":2,"Kids":null}]})";
  std::atomic<int> failures{0};
  // Each pass builds its own types, round-trips a value through a stream and drops them, while the
  // other thread does the same under the same names.
  auto work = [&] {
    for (int i = 0; i < 100; ++i) {
      auto types = LoadTypes(xml);
      const TTypeInfo* t = types->TypeOf("Racer");
      TTypedValue data(t);
      DynamicValueToData(DynamicValueFromJson(t, json, "v"), t, data.Data(), "v");
      std::unique_ptr<TObject> owned(t->Ops.GetObject(data.Data()));
      TROBinaryMemoryStream wire;
      TROStreamSerializer(&wire).Write("v", t, data.Data());
      wire.SetPosition(0);
      TObject* read = nullptr;
      TROStreamSerializer(&wire).Read("v", t, &read);  // the class name read must find a live class
      std::unique_ptr<TObject> back(read);
      if (DynamicValueToJson(types->ValueFromData(t, &read)) != json) ++failures;
    }
  };
  std::thread other(work);
  work();
  other.join();
  EXPECT_EQ(failures, 0);
  // After both threads finish, no class remains under Racer.
  EXPECT_EQ(FindComplexTypeClass("Racer"), nullptr);
}

TEST(DynamicTypes, AMismatchingDescriptionMayBeBuiltWhileTheRegisteredTypesAreDropped) {
  // The build that looks at another description's classes may end up holding their last
  // reference when the other owner lets go meanwhile; dropping it must not wait on the build.
  std::string mine = R"(<Library Name="L"><Services/><Structs>)";
  std::string theirs = mine;
  for (int i = 0; i < 200; ++i) {
    // Same names in both, but N is an Integer in mine and a Utf8String in theirs, so mine cannot
    // use their classes.
    mine += Format(R"(<Struct Name="Drop%d"><Elements><Element Name="N" DataType="Integer"/></Elements></Struct>)", i);
    theirs +=
        Format(R"(<Struct Name="Drop%d"><Elements><Element Name="N" DataType="Utf8String"/></Elements></Struct>)", i);
  }
  mine += "</Structs></Library>";
  theirs += "</Structs></Library>";
  const auto myLibrary = ReadRODLLibrary(mine);
  const auto theirLibrary = ReadRODLLibrary(theirs);
  for (int round = 0; round < 100; ++round) {
    auto registered = TRODynamicTypes::Create(*theirLibrary);
    // The dropper releases only after go is set, just before the build of mine starts.
    std::atomic<bool> go{false};
    std::thread dropper([&] {
      while (!go) std::this_thread::yield();
      // Delays the release by round * 50 iterations, from 0 in round 0 to 4950 in round 99, so it
      // falls at a different point of the build each round.
      for (int spin = 0; spin < round * 50; ++spin) std::atomic_signal_fence(std::memory_order_seq_cst);
      registered.reset();
    });
    go = true;
    auto types = TRODynamicTypes::Create(*myLibrary);
    dropper.join();
    // Each structure either met the other classes (and is refused) or took their place.
    for (int i = 0; i < 200; i += 37) {
      const std::string name = Format("Drop%d", i);
      try {
        EXPECT_NE(types->TypeOf(name), nullptr);
      } catch (const EROException& e) {
        EXPECT_NE(std::string(e.what()).find("does not match the registered class"), std::string::npos) << e.what();
      }
    }
  }
  // No class of either description outlives the rounds.
  for (int i = 0; i < 200; i += 37) EXPECT_EQ(FindComplexTypeClass(Format("Drop%d", i)), nullptr);
}

TEST(DynamicTypes, StructuresWalkTheirFieldsInTheSerializersNameOrder) {
  auto types = LoadTypes(R"(<Library Name="L"><Services/><Structs>
      <Struct Name="Ordered"><Elements><Element Name="b" DataType="Integer"/><Element Name="A" DataType="Integer"/>
        <Element Name="_c" DataType="Integer"/><Element Name="ItemA" DataType="Integer"/><Element Name="Item2" DataType="Integer"/>
        <Element Name="Item" DataType="Integer"/></Elements></Struct></Structs></Library>)");
  const TTypeInfo* t = types->TypeOf("Ordered");
  const TRODynamicValue v = DynamicValueFromJson(t, R"({"b":2,"A":1,"_c":6,"ItemA":5,"Item2":4,"Item":3})", "v");
  TTypedValue data(t);
  DynamicValueToData(v, t, data.Data(), "v");
  std::unique_ptr<TObject> owned(t->Ops.GetObject(data.Data()));
  TROBinaryMemoryStream wire;
  TROStreamSerializer(&wire).Write("v", t, data.Data());
  using vortest::I32;
  // After presence byte and class name come the values 1 to 6, i.e. A, b, Item, Item2, ItemA, _c:
  // consistent with comparing upper-cased names, where '_' sorts after the letters and '2' before
  // 'A'.
  EXPECT_EQ(vortest::Hex(wire.ToString()), vortest::Hex(vortest::B({1}) + vortest::Str("Ordered") + I32(1) + I32(2) +
                                                        I32(3) + I32(4) + I32(5) + I32(6)));
  // Values keep the declaration order.
  EXPECT_EQ(DynamicValueToJson(DynamicValueFromData(t, data.Data())),
            R"({"b":2,"A":1,"_c":6,"ItemA":5,"Item2":4,"Item":3})");
}

TEST(DynamicTypes, ABrokenAncestryIsReportedNotFollowed) {
  auto types = LoadTypes(R"(<Library Name="L"><Services/><Structs>
      <Struct Name="Loop1" Ancestor="Loop2"><Elements/></Struct><Struct Name="Loop2" Ancestor="Loop1"><Elements/></Struct>
      <Struct Name="Orphan" Ancestor="Nowhere"><Elements/></Struct>
      <Struct Name="XsChild" Ancestor="XsDateTime"><Elements/></Struct>
      <Struct Name="XsDateTime"><Elements><Element Name="DateTime" DataType="DateTime"/><Element Name="TimeZoneOffset" DataType="Integer"/></Elements></Struct>
    </Structs></Library>)");
  // Each member of the ancestor loop raises EROException.
  EXPECT_THROW(types->TypeOf("Loop1"), EROException);
  EXPECT_THROW(types->TypeOf("Loop2"), EROException);
  ExpectRaise<EROException>(
      [&] { types->TypeOf("Orphan"); },
      "Structure \"Orphan\" derives from \"Nowhere\", which the service description does not declare");
  // XsDateTime is compiled and compatible; a run-time class cannot derive from it.
  EXPECT_EQ(types->TypeOf("XsDateTime")->ClassType, &XsDateTime::StaticClass());
  // XsChild would need a run-time class derived from a compiled one, which is refused.
  ExpectRaise<EROException>(
      [&] { types->TypeOf("XsChild"); },
      "Structure \"XsChild\" derives from XsDateTime, which the compiled class XsDateTime serves: a "
      "structure built at run time cannot derive from it");
}

}  // namespace
}  // namespace vor
