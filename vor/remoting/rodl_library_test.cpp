/*
 * Tests reading and writing the service description library against one sample: the contents of
 * every section, lookups that ignore case, a service's operations including its ancestor's,
 * write-read-write round trips, ancestor cycles and the error messages for malformed input.
 */
#include <gtest/gtest.h>

#include "vor/core/stream.h"
#include "vor/platform/xml.h"
#include "vor/remoting/rodl_library.h"

namespace vor {
namespace {

// Two services, where SampleService names its ancestor as "baseservice" in lower case, plus one
// struct that uses an array type, one enum and one exception, so every section of the library gets
// read.
constexpr const char* kSample = R"(<?xml version="1.0" encoding="utf-8"?>
<Library Name="SampleLibrary" UID="{11111111-2222-3333-4444-555555555555}">
  <Services>
    <Service Name="BaseService" UID="{21111111-2222-3333-4444-555555555555}">
      <Interfaces><Interface Name="Default"><Operations>
        <Operation Name="Ping"><Parameters/></Operation>
      </Operations></Interface></Interfaces>
    </Service>
    <Service Name="SampleService" UID="{31111111-2222-3333-4444-555555555555}" Ancestor="baseservice">
      <Interfaces><Interface Name="Default" UID="{41111111-2222-3333-4444-555555555555}"><Operations>
        <Operation Name="Sum" UID="{51111111-2222-3333-4444-555555555555}"><Parameters>
          <Parameter Name="A" DataType="Integer" Flag="In"/>
          <Parameter Name="B" DataType="Integer" Flag="InOut"/>
          <Parameter Name="Result" DataType="Integer" Flag="Result"/>
        </Parameters></Operation>
        <Operation Name="Echo"><Parameters>
          <Parameter Name="Who" DataType="Person" Flag="Out"/>
        </Parameters></Operation>
      </Operations></Interface></Interfaces>
    </Service>
  </Services>
  <Structs><Struct Name="Person" UID="{61111111-2222-3333-4444-555555555555}"><Elements>
    <Element Name="Name" DataType="Utf8String"/><Element Name="Tags" DataType="IntegerArray"/>
  </Elements></Struct></Structs>
  <Arrays><Array Name="IntegerArray"><ElementType DataType="Integer"/></Array></Arrays>
  <Enums><Enum Name="Color"><EnumValues><EnumValue Name="Red"/><EnumValue Name="Green"/></EnumValues></Enum></Enums>
  <Exceptions><Exception Name="ESample"><Elements><Element Name="Code" DataType="Integer"/></Elements></Exception></Exceptions>
</Library>)";

TEST(RODLLibrary, ReadsEverySection) {
  auto lib = ReadRODLLibrary(kSample);
  EXPECT_EQ(lib->Name, "SampleLibrary");
  ASSERT_EQ(lib->Services.size(), 2u);
  // The service is looked up in lower case although it is declared as SampleService, so the search
  // must ignore case.
  const TRODLService* s = lib->FindService("sampleservice");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->UID.ToString(), "{31111111-2222-3333-4444-555555555555}");
  // Operation names also match without regard to case; the third parameter carries the Result
  // flag, and Result() returns it.
  const TRODLOperation* sum = s->DefaultInterface()->FindOperation("SUM");
  ASSERT_NE(sum, nullptr);
  ASSERT_EQ(sum->Parameters.size(), 3u);
  EXPECT_EQ(sum->Parameters[1].Flag, TRODLParamFlag::InOut);
  ASSERT_NE(sum->Result(), nullptr);
  EXPECT_EQ(sum->Result()->DataType, "Integer");
  // The service's own operations come first in declared order, then the ancestor's Ping, found
  // through the lower-case Ancestor name.
  EXPECT_EQ(lib->ServiceOperationNames("SampleService"), (std::vector<std::string>{"Sum", "Echo", "Ping"}));
  EXPECT_EQ(lib->FindStruct("Person")->Elements[1].DataType, "IntegerArray");
  EXPECT_EQ(lib->FindArray("IntegerArray")->ElementType, "Integer");
  EXPECT_EQ(lib->FindEnum("Color")->Values, (std::vector<std::string>{"Red", "Green"}));
  EXPECT_EQ(lib->FindException("ESample")->Elements[0].Name, "Code");
  // Built-in type names are recognized without regard to case; a struct name from the library is
  // not a built-in type.
  EXPECT_TRUE(BuiltinDataType("utf8string"));
  EXPECT_FALSE(BuiltinDataType("Person"));
}

// The first write need not match the input text, but reading that output and writing it again must
// give the same text; the stream overload must read the same two services.
TEST(RODLLibrary, WritesWhatItReads) {
  auto lib = ReadRODLLibrary(kSample);
  const std::string text = WriteRODLLibrary(*lib);
  auto again = ReadRODLLibrary(text);
  EXPECT_EQ(WriteRODLLibrary(*again), text);
  TMemoryStream s;
  s.WriteString(text);
  EXPECT_EQ(ReadRODLLibrary(s)->Services.size(), 2u);
}

// A and B name each other as ancestors: the ancestor walk must stop and report no operations, and
// an unknown service must also give an empty list.
TEST(RODLLibrary, AncestorCyclesEnd) {
  auto lib = ReadRODLLibrary(
      R"(<Library><Services><Service Name="A" Ancestor="B"/><Service Name="B" Ancestor="A"/></Services></Library>)");
  EXPECT_TRUE(lib->ServiceOperationNames("A").empty());
  EXPECT_TRUE(lib->ServiceOperationNames("Missing").empty());
}

TEST(RODLLibrary, MalformedDescriptions) {
  struct Case {
    const char* xml;
    const char* message;
  };
  const Case cases[] = {
      {"<Other/>", "Not a service description: the root element is <Other>, not <Library>"},
      {"<Library><Services><Service/></Services></Library>", "<Service> has no Name"},
      {R"(<Library><Services><Service Name="S"><Interfaces><Interface Name="I"><Operations><Operation Name="O"><Parameters><Parameter Name="P" DataType="Integer" Flag="Sideways"/></Parameters></Operation></Operations></Interface></Interfaces></Service></Services></Library>)",
       "<Parameter Name=\"P\"> has an unknown Flag \"Sideways\""},
      {R"(<Library><Structs><Struct Name="S" UID="{nope}"/></Structs></Library>)",
       "<Struct Name=\"S\"> has a malformed UID \"{nope}\""},
      {R"(<Library><Arrays><Array Name="A"/></Arrays></Library>)", "<Array Name=\"A\"> has no ElementType"},
  };
  // Each case must throw ERODLError with exactly the given message; SCOPED_TRACE tags any failure
  // with the offending XML.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    try {
      ReadRODLLibrary(c.xml);
      // Reached only when the read returned without throwing.
      ADD_FAILURE() << "no error";
    } catch (const ERODLError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // Broken XML and empty input fail in the XML layer as EXmlError, not as ERODLError.
  EXPECT_THROW(ReadRODLLibrary("<Library><unclosed></Library>"), EXmlError);
  EXPECT_THROW(ReadRODLLibrary(""), EXmlError);
}

}  // namespace
}  // namespace vor
