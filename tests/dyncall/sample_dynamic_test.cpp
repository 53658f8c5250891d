// Every operation of the sample service, called from the service's own description: JSON in,
// through the dynamic call and the sample service's request handler, JSON out.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SampleLibrary.h"
#include "sample/sample_service.h"
#include "vor/remoting/bin_message.h"
#include "vor/remoting/dynamic_call.h"
#include "vor/remoting/dynamic_json.h"
#include "vor/remoting/inprocess_channel.h"
#include "vor/remoting/remoting_test_util.h"

namespace {

using namespace vor;

// The fixture wires the channel's OnRequest straight into the service's Handle, so a call built
// from the description alone travels from the caller's message through the channel into the
// service and back within this process, with no network in between.
class SampleDynamicCall : public testing::Test {
 protected:
  // The service's side needs its classes; the caller's side uses only the description.
  static void SetUpTestSuite() { vorsample::RegisterClasses(); }
  // The classes registered for the whole suite are removed only after its last test has run.
  static void TearDownTestSuite() { vorsample::UnregisterClasses(); }

  void SetUp() override {
    // The lambda captures this, which is safe only because channel and service are both members
    // and so live exactly as long as the fixture that owns them.
    channel.OnRequest = [this](TStream& request, TStream& reply) { service.Handle(request, reply); };
    // The description text is parsed once per test and turned into shared, read-only dynamic
    // types, and each TRODynamicCall built in Call uses these types.
    types = TRODynamicTypes::Create(*ReadRODLLibrary(std::string(vorsample::ServiceDescription())));
  }

  // Call looks up the operation by name, builds its inputs from the JSON by the operation's
  // parameter list, and invokes it through the message and channel. It then renders the results
  // back to JSON with the call's names; for example, Sum with {"A":2,"B":"40"} returns
  // {"Result":42}.
  std::string Call(const std::string& operation, const std::string& json) {
    TRODynamicCall call(types, vorsample::ISampleService::ServiceName(), operation);
    return DynamicParamsToJson(call.Invoke(message, channel, DynamicInputsFromJson(call, json)), &call);
  }

  vorsample::TSampleService service;
  TROInProcessChannel channel;
  TROBinMessage message;
  std::shared_ptr<const TRODynamicTypes> types;
};

// Inputs may give numbers or booleans as strings ("B":"40", "true"), but the replies come back in
// one normalised form. Int64, currency and decimal values come back as strings, and a GUID comes
// back braced and upper-case. A null array or binary comes back as null, and a surrogate pair
// comes back as four-byte UTF-8.
TEST_F(SampleDynamicCall, EveryOperationRoundTripsThroughJson) {
  struct TCase {
    const char* Operation;
    const char* In;
    const char* Out;
  };
  const TCase cases[] = {
      {"Ping", "{}", R"({"Result":"pong"})"},
      {"Sum", R"({"A":2,"B":"40"})", R"({"Result":42})"},
      {"EchoInt64", R"({"Value":"-9223372036854775808"})", R"({"Result":"-9223372036854775808"})"},
      {"EchoDouble", R"({"Value":1.5})", R"({"Result":1.5})"},
      {"EchoCurrency", R"({"Value":-12.3456})", R"({"Result":"-12.3456"})"},
      {"EchoDateTime", R"({"Value":"2024-02-29T23:59:59.999"})", R"({"Result":"2024-02-29T23:59:59.999"})"},
      {"EchoAnsiString", R"({"Value":"abc"})", R"({"Result":"abc"})"},
      {"EchoUtf8String", R"({"Value":"\u017c\u00f3\u0142w"})", "{\"Result\":\"\xC5\xBC\xC3\xB3\xC5\x82w\"}"},
      {"EchoWideString", R"({"Value":"\ud834\udd1e"})", "{\"Result\":\"\xF0\x9D\x84\x9E\"}"},
      {"EchoBoolean", R"({"Value":"true"})", R"({"Result":true})"},
      {"EchoVariant",
       R"({"Value":{"type":"Array Variant","value":[{"type":"Date","value":"2020-01-01T00:00:00"},null]}})",
       R"({"Result":{"type":"Array Variant","value":[{"type":"Date","value":"2020-01-01T00:00:00"},{"type":"Null","value":null}]}})"},
      {"EchoXml", R"({"Value":"<a><b/></a>"})", R"({"Result":"<a><b/></a>"})"},
      {"EchoGuid", R"({"Value":"0f8fad5b-d9cb-469f-a165-70867728950e"})",
       R"({"Result":"{0F8FAD5B-D9CB-469F-A165-70867728950E}"})"},
      {"EchoDecimal", R"({"Value":"-0.0000000000000000000000000001"})",
       R"({"Result":"-0.0000000000000000000000000001"})"},
      {"EchoBinary", R"({"Value":"AP8="})", R"({"Result":"AP8="})"},
      {"EchoBinary", R"({"Value":null})", R"({"Result":null})"},
      {"EchoColor", R"({"Value":"Blue"})", R"({"Result":"Blue"})"},
      {"EchoIntegerArray", R"({"Value":[1,2]})", R"({"Result":[1,2]})"},
      {"EchoIntegerArray", R"({"Value":null})", R"({"Result":null})"},
      {"Swap", R"({"A":"x","B":"y"})", R"({"A":"y","B":"x"})"},
      {"Divide", R"({"A":7,"B":2})", R"({"Result":3,"Remainder":1})"},
      {"Slow", R"({"Milliseconds":0})", R"({"Result":0})"},
  };
  for (const TCase& c : cases) {
    // SCOPED_TRACE names the failing operation, and EXPECT_EQ lets every case run even after one
    // fails.
    SCOPED_TRACE(c.Operation);
    EXPECT_EQ(Call(c.Operation, c.In), c.Out);
  }
}

TEST_F(SampleDynamicCall, ServerExceptionsArriveAsFromTheProxy) {
  // ESampleError is registered in this process (by the service's side).
  vortest::ExpectRaise<vorsample::ESampleError>([&] { Call("RaiseRegistered", R"({"Code":7,"Text":"bad"})"); },
                                                "An exception was raised on the server: bad");
  // An exception class unknown to the caller's side arrives as EROUnregisteredServerException, and
  // its message carries the server's type name.
  vortest::ExpectRaise<EROUnregisteredServerException>(
      [&] { Call("RaiseUnregistered", R"({"Text":"worse"})"); },
      "An exception of type ESampleFailure was raised on the server: worse");
  // Division by zero on the server comes back as the same registered ESampleError that
  // RaiseRegistered produces.
  vortest::ExpectRaise<vorsample::ESampleError>([&] { Call("Divide", R"({"A":1,"B":0})"); },
                                                "An exception was raised on the server: Division of 1 by zero");
}

// A caller that knows only the description sends the structure under the description's name;
// the service knows its class by the same name.
TEST_F(SampleDynamicCall, StructuresTravelUnderTheDescriptionsNames) {
  EXPECT_EQ(
      Call(
          "EchoPerson",
          R"({"Value":{"Name":"Ann","Age":3,"Born":"2000-01-01T00:00:00","Score":0.5,"Favorite":"Green","Tags":[1]}})"),
      R"({"Result":{"Name":"Ann","Age":3,"Born":"2000-01-01T00:00:00","Score":0.5,"Favorite":"Green","Tags":[1]}})");
  // Count 1 yields exactly one generated person, and the expected reply pins down every field the
  // service fills in for index 0.
  EXPECT_EQ(
      Call("MakePeople", R"({"Count":1})"),
      R"({"Result":[{"Name":"Person 0","Age":20,"Born":"1899-12-30T00:00:00","Score":0.0,"Favorite":"Red","Tags":[0]}]})");
}

}  // namespace
