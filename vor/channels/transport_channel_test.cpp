// The abstract channel's rules, with a scripted exchange in place of a network: the order of
// events, retries, login, failover bookkeeping, assignment, the service description.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vor/channels/channel_test_util.h"
#include "vor/net/exceptions.h"
#include "vor/remoting/rodl_library.h"

namespace {

using namespace vor;
using namespace vortest;

// A channel whose exchange is a function of the test.
class TScriptChannel : public TROTransportChannel {
  VOR_CLASS(TScriptChannel, TROTransportChannel)
  using TROTransportChannel::TROTransportChannel;
  // Concrete channels stop probing first, before their own members go away.
  ~TScriptChannel() override { StopProbing(); }

  std::function<void(TStream& aRequest, TStream& aResponse)> Exchange;
  std::vector<std::string>* log = nullptr;
  int beforeMessageDispatch = 0;

  TObject* TransportObject() override { return this; }
  void SendAndReceive(TStream& aRequest, TStream& aResponse) override {
    // Logs the current locator's name, or "-" before any locator has been applied, so the tests
    // can follow the failover.
    if (log) log->push_back("attempt " + (CurrentLocator() ? CurrentLocator()->Name() : std::string("-")));
    Exchange(aRequest, aResponse);
  }
  void BeforeMessageDispatch(IROMessage*) override { ++beforeMessageDispatch; }
};

// The server's side of a Sum call: a result, or an exception reply.
std::string SumReply(TStream& request, const Exception* failure = nullptr) {
  // Parses the request from its start. With a failure it writes an exception reply; otherwise it
  // answers the sum of parameters A and B.
  TROBinMessage in;
  request.SetPosition(0);
  in.ReadFromStream(request);
  TROBinMessage out;
  TMemoryStream reply;
  if (failure) {
    out.WriteException(reply, *failure);
  } else {
    int32_t a = 0, b = 0;
    ReadParam(in, "A", a);
    ReadParam(in, "B", b);
    out.InitializeResponse(nullptr, "TestLibrary", "TestService", "SumResponse");
    WriteParam(out, "Result", a + b);
    out.WriteToStream(reply);
  }
  return std::string(reply.View());
}

class TransportChannelTest : public ::testing::Test {
 protected:
  // Every event adds to the shared log, and assignments are logged together with the message of
  // the exception that caused them.
  void SetUp() override {
    channel.SetName("Script");
    channel.log = &log;
    channel.OnSendStream = [this](TStream&) { log.push_back("send"); };
    channel.OnReceiveStream = [this](TStream&) { log.push_back("receive"); };
    channel.OnServerLocatorAssignment = [this](TROTransportChannel*, TROServerLocator* l, Exception* e) {
      log.push_back("assign " + l->Name() + (e ? " (" + e->Message() + ")" : ""));
    };
  }

  TScriptChannel channel;
  TROBinMessage message;
  std::vector<std::string> log;
};

// The first attempt runs without a locator, fails, and A is applied; A fails too and is disabled,
// so the locators added here have DisableOnFailure on. B then succeeds, and its reply contains
// only "whole" because each failed attempt's "partial" was cut away.
TEST_F(TransportChannelTest, EventsFireInTheirOrderAcrossAFailover) {
  channel.ServerLocators()->Add("a", 1, "A");
  channel.ServerLocators()->Add("b", 1, "B");
  channel.DispatchOptions = {doFaultTolerant};
  channel.Exchange = [this](TStream&, TStream& reply) {
    if (!channel.CurrentLocator() || channel.CurrentLocator()->Name() != "B") {
      reply.WriteString("partial");  // a failed attempt that got half a reply
      throw EIdConnClosedGracefully("Connection Closed Gracefully.");
    }
    reply.WriteString("whole");
  };
  TROBinaryMemoryStream request("x");
  TMemoryStream reply;
  channel.Dispatch(&request, &reply);
  EXPECT_EQ(log, (std::vector<std::string>{"send", "attempt -", "assign A (Connection Closed Gracefully.)", "attempt A",
                                           "assign B (Connection Closed Gracefully.)", "attempt B", "receive"}));
  EXPECT_EQ(std::string(reply.View()), "whole");
  EXPECT_EQ(reply.Position(), 0);
  EXPECT_FALSE(channel.ServerLocators()->Items(0)->Enabled());
  EXPECT_TRUE(channel.ServerLocators()->Items(1)->Enabled());
  EXPECT_FALSE(channel.Busy());
}

// Without doFaultTolerant there is a single attempt, and the caller gets the exchange's exception
// with its own class and message.
TEST_F(TransportChannelTest, WithoutFaultToleranceTheFirstFailureIsFinal) {
  channel.ServerLocators()->Add("a", 1, "A");
  channel.Exchange = [](TStream&, TStream&) { throw EIdReadTimeout("Read Timeout"); };
  TROBinaryMemoryStream request("x");
  TMemoryStream reply;
  ExpectRaise<EIdReadTimeout>([&] { channel.Dispatch(&request, &reply); }, "Read Timeout");
  EXPECT_EQ(log, (std::vector<std::string>{"send", "attempt -"}));
  EXPECT_FALSE(channel.Busy());
}

TEST_F(TransportChannelTest, FailuresOfTheSendAndReceiveEventsAreTreatedApart) {
  channel.ServerLocators()->Add("a", 1, "A");
  channel.DispatchOptions = {doFaultTolerant};
  channel.Exchange = [](TStream&, TStream& reply) { reply.WriteString("r"); };
  TROBinaryMemoryStream request("x");
  TMemoryStream reply;

  // OnSendStream failing ends the dispatch: no attempt, no failover.
  channel.OnSendStream = [](TStream&) { throw EROException("no"); };
  // The throwing handler replaces the fixture's logging handler, so an empty log means no attempt
  // was made.
  ExpectRaise<EROException>([&] { channel.Dispatch(&request, &reply); }, "no");
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(channel.Busy());

  // OnReceiveStream failing is a failed attempt like any other.
  channel.OnSendStream = nullptr;
  int receives = 0;
  channel.OnReceiveStream = [&](TStream&) {
    if (++receives == 1) throw EROException("bad reply");
  };
  // The first OnReceiveStream failure counts as a failed attempt, so failover applies A and the
  // handler runs a second time.
  channel.Dispatch(&request, &reply);
  EXPECT_EQ(receives, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"attempt -", "assign A (bad reply)", "attempt A"}));
}

// The first two replies cannot be parsed and raise EROInvalidStream in ReadFromStream. The
// handler's retry resends the same bytes, and the third reply is a real answer.
TEST_F(TransportChannelTest, OnExceptionRetriesSendTheSameBytesAgain) {
  std::vector<std::string> requests;
  channel.Exchange = [&](TStream& request, TStream& reply) {
    requests.push_back(request.ReadAllFromStart());
    if (requests.size() < 3) {
      reply.WriteString("garbage, and long enough to fill a header");
    } else {
      reply.WriteString(SumReply(request));
    }
  };
  int offered = 0;
  channel.OnFailure = [&](TROTransportChannel* sender, Exception& e, bool& retry) {
    EXPECT_EQ(sender, &channel);
    EXPECT_TRUE(e.Is<EROInvalidStream>());
    EXPECT_FALSE(retry);
    ++offered;
    retry = true;
  };
  ASSERT_TRUE(static_cast<bool>(channel.OnException));  // one slot, two names
  auto proxy = MakeProxy(message, channel);
  EXPECT_EQ(proxy->Sum(2, 3), 5);
  EXPECT_EQ(offered, 2);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], requests[2]);
  EXPECT_EQ(channel.beforeMessageDispatch, 3);  // once, then again before each retry

  // With no handler, the request is dropped before parsing and one exchange ends the call with the
  // parse error.
  channel.OnException = nullptr;
  requests.clear();
  EXPECT_THROW(proxy->Sum(2, 3), EROInvalidStream);
  EXPECT_EQ(requests.size(), 1u);
}

// EROSessionExpired is handled as a descendant of EROSessionNotFound, so OnException is never
// asked, even though it would retry.
TEST_F(TransportChannelTest, AMissingSessionGoesToOnLoginNeededOnly) {
  int attempts = 0;
  channel.Exchange = [&](TStream& request, TStream& reply) {
    const EROSessionExpired expired("Session expired");
    reply.WriteString(++attempts == 1 ? SumReply(request, &expired) : SumReply(request));
  };
  int exceptions = 0;
  channel.OnException = [&](TROTransportChannel*, Exception&, bool& retry) {
    ++exceptions;
    retry = true;
  };
  auto proxy = MakeProxy(message, channel);
  // Without a login handler the exception goes to the caller; OnException is not asked.
  EXPECT_THROW(proxy->Sum(1, 1), EROSessionExpired);
  EXPECT_EQ(exceptions, 0);

  attempts = 0;
  std::string seen;
  channel.OnLoginNeeded = [&](TROTransportChannel*, Exception& e, bool& retry) {
    seen = e.ClassName();
    retry = true;
  };
  EXPECT_EQ(proxy->Sum(1, 1), 2);
  EXPECT_EQ(seen, "EROSessionExpired");
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(exceptions, 0);
}

// The login handler runs after the stream dispatch has returned, so the channel is no longer busy
// and the nested call goes through. The saved Echo request then goes out again unchanged.
TEST_F(TransportChannelTest, ALoginRetrySendsTheWholeFirstRequestAfterTheHandlersOwnCall) {
  auto proxy = MakeProxy(message, channel);
  std::vector<std::string> echoRequests;
  channel.Exchange = [&](TStream& request, TStream& reply) {
    TROBinMessage in;
    request.SetPosition(0);
    in.ReadFromStream(request);
    if (in.GetMessageName() == "Sum") {
      reply.WriteString(SumReply(request));
      return;
    }
    echoRequests.push_back(request.ReadAllFromStart());
    if (echoRequests.size() == 1) {
      const EROSessionExpired expired("Session expired");
      reply.WriteString(SumReply(request, &expired));
      return;
    }
    UTF8String text;
    ReadParam(in, "Text", text);
    TROBinMessage out;
    TMemoryStream bytes;
    out.InitializeResponse(nullptr, "TestLibrary", "TestService", "EchoResponse");
    WriteParam(out, "Result", text);
    out.WriteToStream(bytes);
    reply.WriteString(bytes.View());
  };
  // The handler logs in with a call of its own through the same message and channel, which
  // replaces the message's body before the first request is sent again.
  channel.OnLoginNeeded = [&](TROTransportChannel*, Exception&, bool& retry) {
    EXPECT_EQ(proxy->Sum(1, 2), 3);
    retry = true;
  };
  // A long text, so the body is large both with and without compression.
  std::string text(300000, ' ');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 31 + i / 97) % 26);
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "uncompressed");
    message.UseCompression = compress;
    echoRequests.clear();
    EXPECT_EQ(proxy->Echo(text), text);
    ASSERT_EQ(echoRequests.size(), 2u);
    EXPECT_TRUE(echoRequests[0] == echoRequests[1]);
    EXPECT_GT(echoRequests[0].size(), compress ? 1000u : text.size());
  }
  // The handler captures locals of this test by reference, and the channel outlives them.
  channel.OnLoginNeeded = nullptr;
}

// A reply that cannot be parsed yields no library and no exception. A failed exchange raises, and
// it leaves the description stream null even though it held a stream before.
TEST_F(TransportChannelTest, ServiceDescriptionRequests) {
  std::string reply = kTestServiceDescription;
  std::string sent;
  channel.Exchange = [&](TStream& request, TStream& response) {
    sent = request.ReadAllFromStart();
    if (reply == "fail") throw EIdReadTimeout("Read Timeout");
    response.WriteString(reply);
  };
  std::unique_ptr<TRODLLibrary> library;
  channel.ReadServiceLibrary(library);
  EXPECT_EQ(sent, "RODL");
  ASSERT_TRUE(library);
  EXPECT_NE(library->FindService("TestService"), nullptr);
  EXPECT_EQ(channel.beforeMessageDispatch, 1);

  reply = "<not a description";
  channel.ReadServiceLibrary(library);
  EXPECT_FALSE(library);

  reply = "fail";
  std::unique_ptr<TROBinaryMemoryStream> stream = std::make_unique<TROBinaryMemoryStream>("old");
  EXPECT_THROW(channel.ReadServiceDescription(stream), EIdReadTimeout);
  EXPECT_FALSE(stream);
  EXPECT_THROW(channel.ReadServiceLibrary(library), EIdReadTimeout);
}

// Load balancing starts from index -1, so it applies locator 0. Deleting that locator makes the
// channel forget it, and fault tolerance with no locators leaves the exchange's exception final.
TEST_F(TransportChannelTest, DeletingTheCurrentLocatorForgetsIt) {
  channel.ServerLocators()->Add("a", 1, "A");
  channel.ServerLocators()->Add("b", 1, "B");
  channel.DispatchOptions = {doLoadBalanced};
  channel.Exchange = [](TStream&, TStream& r) { r.WriteString("ok"); };
  TROBinaryMemoryStream request("x");
  TMemoryStream reply;
  channel.Dispatch(&request, &reply);
  ASSERT_EQ(channel.CurrentLocator(), channel.ServerLocators()->Items(0));
  channel.ServerLocators()->Delete(0);
  EXPECT_EQ(channel.CurrentLocator(), nullptr);
  channel.ServerLocators()->Clear();
  channel.DispatchOptions = {doFaultTolerant};
  channel.Exchange = [](TStream&, TStream&) { throw EIdReadTimeout("Read Timeout"); };
  EXPECT_THROW(channel.Dispatch(&request, &reply), EIdReadTimeout);
}

TEST_F(TransportChannelTest, AsyncExceptionsAreForwarded) {
  Exception failure("late");
  std::string seen;
  channel.OnAsyncException = [&](TROTransportChannel* sender, IROAsyncInterface* async, Exception& e) {
    EXPECT_EQ(sender, &channel);
    EXPECT_EQ(async, nullptr);
    seen = e.Message();
  };
  auto sink = ComPtr<IROAsyncExceptionSink>::QueryFrom(&channel);
  ASSERT_TRUE(sink);
  sink->TriggerAsyncException(nullptr, failure);
  EXPECT_EQ(seen, "late");
}

// Both channels answer the common interfaces and neither answers IROMessage; only the HTTP channel
// answers IROWebTransport.
TEST(TransportChannel, EachChannelAnswersItsInterfaces) {
  TROHTTPChannel http;
  TROTCPChannel tcp;
  struct Case {
    TGUID iid;
    bool http, tcp;
  };
  const Case cases[] = {
      {IROTransport::IID, true, true},       {IROChannel::IID, true, true},
      {IROMetadataReader::IID, true, true},  {IROAsyncExceptionSink::IID, true, true},
      {IROSocketTransport::IID, true, true}, {IROHostPortTransport::IID, true, true},
      {IROWebTransport::IID, true, false},   {IInterface::IID, true, true},
      {IROMessage::IID, false, false},
  };
  for (const Case& c : cases) {
    void* p = nullptr;
    EXPECT_EQ(http.QueryInterface(c.iid, &p) == hr::Ok, c.http) << c.iid.ToString();
    EXPECT_EQ(tcp.QueryInterface(c.iid, &p) == hr::Ok, c.tcp) << c.iid.ToString();
  }
  auto transport = ComPtr<IROTransport>::QueryFrom(&http);
  EXPECT_EQ(transport->TransportObject(), &http);
}

// Locators are copied as new items that keep their Enabled state, and the encryption settings land
// in the copy's own object. Handlers are shared, and a different class or a null source raises.
TEST(TransportChannel, AssignCopiesTheConfigurationOfTheSameClass) {
  TROHTTPChannel source;
  source.SetTargetURL("http://a/b");
  source.DispatchOptions = {doFaultTolerant, doLoadBalanced};
  source.KeepAlive = true;
  source.DisableNagle = true;
  source.SetProbeFrequency(1234);
  source.SetSynchronizedProbing(false);
  source.Encryption()->EncryptionMethod = tetTwoFish;
  source.ServerLocators()->Add("h", 1, "L")->SetEnabled(false);
  int sends = 0;
  source.OnSendStream = [&](TStream&) { ++sends; };

  TROHTTPChannel copy;
  TROEncryption* ownEncryption = copy.Encryption();
  copy.Assign(&source);
  EXPECT_EQ(copy.TargetURL(), "http://a/b");
  EXPECT_EQ(copy.DispatchOptions, (TRODispatchOptions{doFaultTolerant, doLoadBalanced}));
  EXPECT_TRUE(copy.KeepAlive);
  EXPECT_TRUE(copy.DisableNagle);
  EXPECT_EQ(copy.ProbeFrequency(), 1234u);
  EXPECT_FALSE(copy.SynchronizedProbing());
  EXPECT_EQ(copy.Encryption(), ownEncryption);
  EXPECT_EQ(copy.Encryption()->EncryptionMethod, tetTwoFish);
  ASSERT_EQ(copy.ServerLocators()->Count(), 1);
  EXPECT_NE(copy.ServerLocators()->Items(0), source.ServerLocators()->Items(0));
  EXPECT_FALSE(copy.ServerLocators()->Items(0)->Enabled());
  TMemoryStream s;
  copy.OnSendStream(s);
  EXPECT_EQ(sends, 1);

  TROTCPChannel tcp;
  tcp.SetHost("h2");
  tcp.SetPort(77);
  TROTCPChannel tcpCopy;
  tcpCopy.Assign(&tcp);
  EXPECT_EQ(tcpCopy.Host(), "h2");
  EXPECT_EQ(tcpCopy.Port(), 77);

  ExpectRaise<EROException>([&] { copy.Assign(&tcp); }, "Cannot Assign a TROHTTPChannel t a TROTCPChannel");
  ExpectRaise<EConvertError>([&] { copy.Assign(nullptr); }, "Cannot assign a nil to a TROHTTPChannel");
}

// The channel keeps its own Encryption object, and the other object's settings are copied into it.
TEST(TransportChannel, SettingEncryptionCopiesIntoTheOwnedSettings) {
  TROTCPChannel channel;
  TROEncryption* owned = channel.Encryption();
  TROEncryption other;
  other.EncryptionMethod = tetRijndael;
  other.EncryptionSendKey = "00112233";
  channel.SetEncryption(&other);
  EXPECT_EQ(channel.Encryption(), owned);
  EXPECT_EQ(owned->EncryptionMethod, tetRijndael);
  EXPECT_EQ(owned->EncryptionSendKey, "00112233");
}

}  // namespace
