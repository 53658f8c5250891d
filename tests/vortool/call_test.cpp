// `vor call` against the sample server, run in-process: every data type through JSON over both
// channels, encryption, alternative servers, and the failures a user meets.
#include <gtest/gtest.h>

#include <sstream>

#include "SampleLibrary.h"
#include "sample/sample_server.h"
#include "tests/support/temp_dir.h"
#include "tools/vor/call.h"
#include "tools/vor/commands.h"

namespace vortool {
namespace {

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

class VorCall : public testing::Test {
 protected:
  // The server's side knows the sample's compiled classes, as `vor serve` does.
  static void SetUpTestSuite() { vorsample::RegisterClasses(); }
  static void TearDownTestSuite() { vorsample::UnregisterClasses(); }
  void SetUp() override { server_.Start(); }
  void TearDown() override { server_.Stop(); }

  std::string Tcp() const { return "tcp://127.0.0.1:" + std::to_string(server_.TcpPort()); }

  static Outcome Run(CallOptions o, const std::string& stdinText = "") {
    o.Indent = -1;
    std::istringstream in(stdinText);
    std::ostringstream out, err;
    const int code = RunCall(o, in, out, err);
    return {code, out.str(), err.str()};
  }
  Outcome Call(const std::string& url, const std::string& target, const std::string& json) {
    CallOptions o;
    o.Url = url;
    o.Target = target;
    o.Json = json;
    return Run(o);
  }

  vorsample::TSampleServer server_;
};

TEST_F(VorCall, ListsTheDescription) {
  CallOptions o;
  o.Url = Tcp();
  const Outcome r = Run(o);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("service SampleService (descends from BaseService)"), std::string::npos);
  EXPECT_NE(r.out.find("SampleService.Divide(A: Integer; B: Integer; out Remainder: Integer): Integer"),
            std::string::npos);
  EXPECT_NE(r.out.find("SampleService.Swap(var A: Utf8String; var B: Utf8String)"), std::string::npos);
  EXPECT_NE(r.out.find("Color = (Red, Green, Blue)"), std::string::npos);
}

TEST_F(VorCall, EveryDataTypeThroughJsonOverBothChannels) {
  struct Case {
    const char* op;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"BaseService.Ping", "{}", R"({"Result":"pong"})"},
      {"SampleService.Sum", R"({"A":2,"B":"40"})", R"({"Result":42})"},
      {"SampleService.EchoInt64", R"({"Value":"-9007199254740993"})", R"({"Result":"-9007199254740993"})"},
      {"SampleService.EchoDouble", R"({"Value":0.1})", R"({"Result":0.1})"},
      {"SampleService.EchoCurrency", R"({"Value":"12.3456"})", R"({"Result":"12.3456"})"},
      {"SampleService.EchoDateTime", R"({"Value":"2024-02-29T13:45:00"})", R"({"Result":"2024-02-29T13:45:00"})"},
      {"SampleService.EchoAnsiString", R"({"Value":"ansi"})", R"({"Result":"ansi"})"},
      {"SampleService.EchoUtf8String", R"({"Value":"\u00e9t\u00e9"})", "{\"Result\":\"\xC3\xA9t\xC3\xA9\"}"},
      {"SampleService.EchoWideString", R"({"Value":"\u20ac"})", "{\"Result\":\"\xE2\x82\xAC\"}"},
      {"SampleService.EchoBoolean", R"({"Value":true})", R"({"Result":true})"},
      {"SampleService.EchoVariant", R"({"Value":{"type":"Int64","value":"5"}})",
       R"({"Result":{"type":"Int64","value":"5"}})"},
      {"SampleService.EchoXml", R"({"Value":"<a x=\"1\"/>"})", R"({"Result":"<a x=\"1\"/>"})"},
      {"SampleService.EchoGuid", R"({"Value":"{6d2b9c41-0e7f-4a38-b5c2-91a4e3f70d16}"})",
       R"({"Result":"{6D2B9C41-0E7F-4A38-B5C2-91A4E3F70D16}"})"},
      {"SampleService.EchoDecimal", R"({"Value":"-12.50"})", R"({"Result":"-12.50"})"},
      {"SampleService.EchoBinary", R"({"Value":"aGVsbG8="})", R"({"Result":"aGVsbG8="})"},
      {"SampleService.EchoColor", R"({"Value":"Blue"})", R"({"Result":"Blue"})"},
      {"SampleService.EchoIntegerArray", R"({"Value":[3,1,2]})", R"({"Result":[3,1,2]})"},
      {"SampleService.EchoPerson", R"({"Value":{"Name":"Ann","Age":33,"Favorite":"Green","Tags":[7]}})",
       R"({"Result":{"Name":"Ann","Age":33,"Born":"1899-12-30T00:00:00","Score":0.0,"Favorite":"Green","Tags":[7]}})"},
      {"SampleService.Swap", R"({"A":"x","B":"y"})", R"({"A":"y","B":"x"})"},
      {"SampleService.Divide", R"({"A":17,"B":5})", R"({"Result":3,"Remainder":2})"},
  };
  for (const std::string& url : {Tcp(), server_.HttpUrl()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(url + " " + c.op);
      const Outcome r = Call(url, c.op, c.in);
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.out, std::string(c.out) + "\n");
    }
  }
}

TEST_F(VorCall, NameValueArgumentsStdinAndEncryption) {
  CallOptions o;
  o.Url = Tcp();
  o.Target = "SampleService.Sum";
  o.Assignments = {"a=20", "B=22"};
  o.Encryption = "twofish";
  EXPECT_EQ(Run(o).out, "{\"Result\":42}\n");
  EXPECT_EQ(server_.EncryptedCount(), 2);  // the description and the call
  CallOptions s;
  s.Url = server_.HttpUrl();
  s.Target = "SampleService.Sum";
  s.Json = "-";
  EXPECT_EQ(Run(s, R"({"A":1,"B":2})").out, "{\"Result\":3}\n");
}

TEST_F(VorCall, FailsOverToAnAlternativeServer) {
  CallOptions o;
  o.Url = "tcp://127.0.0.1:1";  // nobody listens there
  o.Servers = {Tcp()};
  o.FaultTolerant = true;
  o.Target = "SampleService.Sum";
  o.Assignments = {"A=1", "B=1"};
  o.Verbose = true;
  const Outcome r = Run(o);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"Result\":2}\n");
  EXPECT_NE(r.err.find("via " + Tcp()), std::string::npos) << r.err;
}

TEST_F(VorCall, FailuresAPersonCanActOn) {
  vortest::TempDir dir;
  // A description whose structure the server does not know: the server says so.
  std::string description = std::string(vorsample::ServiceDescription());
  const std::string from = "<Struct Name=\"Person\"";
  description.replace(description.find(from), from.size(), "<Struct Name=\"Customer\"");
  for (std::size_t p; (p = description.find("DataType=\"Person\"")) != std::string::npos;) {
    description.replace(p, 17, "DataType=\"Customer\"");
  }
  dir.Write("customer.xml", description);

  struct Case {
    CallOptions o;
    int code;
    std::string err;  // the exact line, or a part of it after "~", or "" for any one line
  };
  auto with = [&](std::string target, std::vector<std::string> args, std::string json = "") {
    CallOptions o;
    o.Url = Tcp();
    o.Target = std::move(target);
    o.Assignments = std::move(args);
    o.Json = std::move(json);
    return o;
  };
  CallOptions unknown = with("SampleService.EchoPerson", {}, R"({"Value":{"Name":"x"}})");
  unknown.DescriptionFile = dir.File("customer.xml");
  CallOptions refused = with("SampleService.Sum", {"A=1", "B=1"});
  refused.Url = "tcp://127.0.0.1:1";
  CallOptions scheme = refused;
  scheme.Url = "ftp://example";
  CallOptions wrongKey = with("SampleService.Sum", {"A=1", "B=1"});
  wrongKey.Encryption = "rijndael";
  wrongKey.DescriptionFile = dir.File("customer.xml");
  wrongKey.SendKey = "00112233445566778899AABBCCDDEEFF";
  const Case cases[] = {
      // (In this process the server sees the caller's run-time class of that name, so it reports
      // the wrong lineage rather than an unknown class; either way it names the class.)
      {unknown, kExitServerException, "~class \"Customer\""},
      {with("SampleService.Sum", {}, R"({"A":"two","B":1})"), kExitUsage,
       "vor call: A (Integer): \"two\" is not an integer\n"},
      {with("SampleService.Sum", {}, R"({"A":1)"), kExitUsage, ""},
      {with("SampleService.Sum", {"A=1"}), kExitUsage, "vor call: B: the parameter is missing\n"},
      {with("SampleService.Sum", {"C=1"}), kExitUsage,
       "vor call: SampleService.Sum has no input parameter \"C\" (inputs: A, B)\n"},
      {with("SampleService.Nope", {}), kExitUsage, ""},
      {with("Sum", {}), kExitUsage, "vor call: \"Sum\" is not Service.Operation\n"},
      {refused, kExitFailure, "vor call: cannot talk to tcp://127.0.0.1:1: Socket Error # 10061 Connection refused.\n"},
      {scheme, kExitUsage,
       "vor call: unsupported URL \"ftp://example\": use http://host:port/path, https://... or tcp://host:port\n"},
      {wrongKey, kExitServerException, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.o.Target + " " + c.o.Json);
    const Outcome r = Run(c.o);
    EXPECT_EQ(r.code, c.code) << r.err;
    if (!c.err.empty() && c.err[0] == '~') {
      EXPECT_NE(r.err.find(c.err.substr(1)), std::string::npos) << r.err;
    } else if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    } else {
      EXPECT_FALSE(r.err.empty());
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

// A caller that has no compiled class for the description's exceptions (the `vor` program itself)
// still receives a declared one as its class, with its fields; others stay unregistered.
TEST_F(VorCall, DeclaredServerExceptionsArriveWithTheirFields) {
  vorsample::UnregisterClasses();
  const Outcome declared = Call(Tcp(), "SampleService.RaiseRegistered", R"({"Code":-7,"Text":"bad"})");
  const Outcome divide = Call(Tcp(), "SampleService.Divide", R"({"A":5,"B":0})");
  const Outcome undeclared = Call(Tcp(), "SampleService.RaiseUnregistered", R"({"Text":"nope"})");
  const bool leftOver = vor::FindExceptionClass("ESampleError") != nullptr;
  vorsample::RegisterClasses();
  EXPECT_EQ(declared.code, kExitServerException);
  EXPECT_EQ(declared.err, "server exception ESampleError: An exception was raised on the server: bad {\"Code\":-7}\n");
  EXPECT_EQ(divide.code, kExitServerException);
  EXPECT_NE(divide.err.find("server exception ESampleError: An exception was raised on the server: Division of 5 by "
                            "zero {\"Code\":0}"),
            std::string::npos)
      << divide.err;
  EXPECT_EQ(undeclared.code, kExitServerException);
  EXPECT_NE(undeclared.err.find("EROUnregisteredServerException: An exception of type ESampleFailure was raised on the "
                                "server: nope"),
            std::string::npos)
      << undeclared.err;
  EXPECT_FALSE(leftOver) << "the run-time class outlived the call";
}

}  // namespace
}  // namespace vortool
