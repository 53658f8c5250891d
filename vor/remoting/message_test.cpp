// The call spine: component links, message reference counting and settings, the service
// description, the class registries, and a proxy's call sequence through an in-process channel.
#include "vor/remoting/message.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vor/core/streaming.h"
#include "vor/remoting/bin_message.h"
#include "vor/remoting/complex_types.h"
#include "vor/remoting/inprocess_channel.h"
#include "vor/remoting/module_resources.h"
#include "vor/remoting/proxy.h"
#include "vor/remoting/remoting_test_util.h"
#include "vor/remoting/ro_exceptions.h"

using namespace vor;
using vortest::ExpectRaise;
using vortest::I32;

namespace {

// ---- TROComponent ----

class TWatcher : public TComponent {
  // Records every component it is told has been removed, so the test can count how often a linked
  // TROComponent reports its own destruction to a plain component.
  VOR_CLASS(TWatcher, TComponent)
  using TComponent::TComponent;
  std::vector<TComponent*> removed;

 protected:
  // Only opRemove is recorded; every notification still goes on to the base, so the component's
  // own bookkeeping keeps running.
  void Notification(TComponent* c, TOperation op) override {
    if (op == opRemove) removed.push_back(c);
    TComponent::Notification(c, op);
  }
};

// Links are kept on both sides. Repeating a link adds nothing, and destroying either side takes it
// off the other side's list.
TEST(TROComponentTest, LinksAreMutualAndDestructionNotifiesTheOtherSide) {
  TROComponent a;
  a.SetName("A");
  auto b = std::make_unique<TROComponent>();
  b->SetName("B");
  a.Link(b.get());
  EXPECT_TRUE(a.IsLinked(b.get()));
  EXPECT_TRUE(b->IsLinked(&a));
  // The second Link of the same pair is a duplicate, so LinkedCount stays at 1 rather than 2.
  a.Link(b.get());
  EXPECT_EQ(a.LinkedCount(), 1);
  // Destroying b removes it from a's list, so the count drops from 1 to 0 with no explicit Unlink.
  b.reset();
  EXPECT_EQ(a.LinkedCount(), 0);

  // A plain component is told once and taken off the list.
  TWatcher watcher;
  {
    // c is destroyed at the closing brace. The watcher must receive exactly one removal for it,
    // not one per link direction.
    TROComponent c;
    c.Link(&watcher);
  }
  ASSERT_EQ(watcher.removed.size(), 1u);

  // Unlinking from one side clears the link on both sides.
  TROComponent d;
  d.Link(&a);
  d.Unlink(&a);
  EXPECT_FALSE(a.IsLinked(&d));
  EXPECT_FALSE(d.IsLinked(&a));
}

// Link refuses a component that is being destroyed, whichever end it is on. The message names the
// component Link was called on: "Target" for a, and an empty name for the unnamed gone.
TEST(TROComponentTest, LinkingToADestroyedComponentIsRefused) {
  TROComponent a;
  a.SetName("Target");
  TROComponent gone;
  // Puts gone into the destroying state while it is still in scope and usable for the Link calls
  // below.
  gone.Destroying();
  ExpectRaise<EAssertionFailed>([&] { a.Link(&gone); }, "Component already destroyed: Target");
  ExpectRaise<EAssertionFailed>([&] { gone.Link(&a); }, "Component already destroyed: ");
}

// ---- TROMessage ----

class TCountingReader : public TROCustomRODLReader {
  // The description is a fixed string of 28 bytes. This lets the test tell reader output from
  // resource output and check the size seen by OnAfterReadRODL.
  VOR_CLASS(TCountingReader, TROCustomRODLReader)
  using TROCustomRODLReader::TROCustomRODLReader;
  void ProduceDescription(TStream& s) override { s.WriteString("<Library Name=\"FromReader\"/>"); }
};

// A web transport that only stores the content type and user agent. Every other member returns
// empty or does nothing, so the test sees exactly what a message sets.
class TFakeWebTransport : public TInterfacedObject, public IROWebTransport {
  VOR_CLASS(TFakeWebTransport, TInterfacedObject)
 public:
  // Exposes the object as IROWebTransport, IROSocketTransport and IROTransport.
  HResult QueryInterface(const TGUID& iid, void** obj) override {
    return QueryInterfaceFor<TFakeWebTransport, IROWebTransport, IROSocketTransport, IROTransport>(this, iid, obj);
  }
  int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TInterfacedObject::_Release(); }
  TObject* TransportObject() override { return this; }
  std::string PeerAddress() override { return {}; }
  void SetRequestHeader(const std::string&, const std::string&) override {}
  std::string GetRequestHeader(const std::string&) override { return {}; }
  std::string GetContentType() override { return contentType; }
  void SetContentType(const std::string& v) override { contentType = v; }
  std::string GetUserAgent() override { return userAgent; }
  void SetUserAgent(const std::string& v) override { userAgent = v; }
  std::string GetTargetURL() override { return {}; }
  void SetTargetURL(const std::string&) override {}
  void SetResponseHeader(const std::string&, const std::string&) override {}
  std::string GetQueryString() override { return {}; }
  std::string GetPathInfo() override { return {}; }
  std::string GetLocation() override { return {}; }
  std::string GetQueryParameter(int32_t) override { return {}; }
  std::string contentType;
  std::string userAgent;
};

// The message lives on the stack as a component. Releasing both ComPtr references must not delete
// it, so it can be wrapped again afterwards and still answer.
TEST(TROMessageTest, AComponentMessageIsNeverFreedByReferenceCounting) {
  TROBinMessage m;
  {
    ComPtr<IROMessage> a(&m);
    ComPtr<IROMessage> b = a;
  }
  ComPtr<IROMessage> again(&m);  // still alive
  EXPECT_EQ(again->GetInterfaceName(), "");
}

// Clone builds a new TROBinMessage with the source's settings, and the clone lives only as long as
// a ComPtr holds it.
TEST(TROMessageTest, AReferenceCountedCloneCopiesSettingsAndFreesItself) {
  // The source adds one live object and the clone one more (before + 2). Once the block ends and
  // the last reference goes, only the source is left (before + 1).
  const int32_t before = LiveObjectCount();
  TROBinMessage source;
  source.MinSizeForCompression = 77;
  source.AddServerExceptionPrefix = false;
  source.InitializeRequest(nullptr, "L", "I", "O");
  {
    // Clone is reached through IROMessageCloneable, which the message answers through
    // QueryInterface.
    ComPtr<IROMessageCloneable> cloneable = ComPtr<IROMessageCloneable>::QueryFrom(&source);
    ASSERT_TRUE(cloneable);
    ComPtr<IROMessage> clone = cloneable->Clone();
    auto* typed = dynamic_cast<TROBinMessage*>(clone.Get());
    ASSERT_NE(typed, nullptr);
    EXPECT_TRUE(typed->IsRefCounted());
    // MinSizeForCompression and AddServerExceptionPrefix are settings, so they are carried over.
    EXPECT_EQ(typed->MinSizeForCompression, 77);
    EXPECT_FALSE(typed->AddServerExceptionPrefix);
    EXPECT_NE(typed->ClientID, source.ClientID);  // names, body and ClientID are not copied
    EXPECT_EQ(clone->GetInterfaceName(), "");
    EXPECT_EQ(LiveObjectCount(), before + 2);
  }
  EXPECT_EQ(LiveObjectCount(), before + 1);
}

// Without a reader, the description comes from the module resource RODLFILE. With a reader it
// comes from the reader, framed by the reader's before and after events.
TEST(TROMessageTest, ServiceDescriptionFromTheReaderOrTheModuleResource) {
  TROBinMessage m;
  TMemoryStream out;
  std::string contentType;
  // Clears any RODLFILE registered earlier so the first call hits the not-found error.
  UnregisterModuleResource("RODLFILE");
  ExpectRaise<EROException>([&] { m.GetServiceDescription(out, contentType); }, "Resource RODLFILE not found");

  // The resource is registered as "rodlfile" but looked up as RODLFILE, so matching between
  // registration and lookup does not depend on case.
  RegisterModuleResource("rodlfile", "<Library Name=\"FromResource\"/>");
  // web is kept as a plain pointer for the checks below, while the ComPtr holds the object's
  // reference.
  TFakeWebTransport* web = new TFakeWebTransport;
  ComPtr<IROTransport> transport(web);
  // Passing an HTTP-style transport also sets the content type and user agent on that transport,
  // not only on aContentType.
  m.GetServiceDescription(out, transport.Get(), contentType);
  EXPECT_EQ(std::string(out.View()), "<Library Name=\"FromResource\"/>");
  EXPECT_EQ(contentType, "text/xml; charset=\"utf-8\"");
  EXPECT_EQ(web->contentType, "text/xml; charset=\"utf-8\"");
  EXPECT_EQ(web->userAgent, "VorIrudore SDK");

  auto reader = std::make_unique<TCountingReader>();
  std::vector<std::string> events;
  reader->OnBeforeReadRODL = [&](TROCustomRODLReader*, TStream&) { events.push_back("before"); };
  reader->OnAfterReadRODL = [&](TROCustomRODLReader*, TStream& s) {
    events.push_back("after " + std::to_string(s.Size()));
  };
  // Setting the reader also links it to the message. This link is what later clears the message's
  // pointer when the reader is destroyed.
  m.SetRODLReader(reader.get());
  EXPECT_TRUE(m.IsLinked(reader.get()));
  out.Clear();
  m.GetServiceDescription(out, contentType);
  EXPECT_EQ(std::string(out.View()), "<Library Name=\"FromReader\"/>");
  // 28 is the byte length of the reader's XML, so OnAfterReadRODL sees the stream after
  // ProduceDescription has written it.
  EXPECT_EQ(events, (std::vector<std::string>{"before", "after 28"}));

  // A reader that goes away leaves the message.
  reader.reset();
  EXPECT_EQ(m.GetRODLReader(), nullptr);
  // Removes the resource registered above so other tests find none.
  UnregisterModuleResource("RODLFILE");
}

// Starting a request on a web transport sets the binary content type and the SDK user agent.
// PrepareRead sets the content type again, which shows only because it is cleared first.
TEST(TROMessageTest, StartingAMessageOnAWebTransportSetsContentTypeAndAgent) {
  TROBinMessage m;
  TFakeWebTransport* web = new TFakeWebTransport;
  ComPtr<IROTransport> transport(web);
  m.InitializeRequest(transport.Get(), "L", "I", "O");
  EXPECT_EQ(web->contentType, "application/binary");
  EXPECT_EQ(web->userAgent, "VorIrudore SDK");
  web->contentType.clear();
  m.PrepareRead(transport.Get());
  EXPECT_EQ(web->contentType, "application/binary");
}

// Published fields are written as text and read back. UseCompression must not appear in the text
// at all.
TEST(TROMessageTest, PublishedSettingsStreamWithTheComponent) {
  TROBinMessage m;
  m.SetName("Message1");
  m.MinSizeForCompression = 100;
  m.AddServerExceptionPrefix = false;
  const std::string text = ComponentToText(m);
  EXPECT_NE(text.find("MinSizeForCompression = 100"), std::string::npos) << text;
  EXPECT_NE(text.find("AddServerExceptionPrefix = False"), std::string::npos) << text;
  EXPECT_EQ(text.find("UseCompression"), std::string::npos) << text;
  // Reading the text back creates a fresh TROBinMessage with the same published values.
  auto loaded = CreateComponentFromText(text);
  auto* copy = loaded->As<TROBinMessage>();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->MinSizeForCompression, 100);
  EXPECT_FALSE(copy->AddServerExceptionPrefix);
}

// TROBinMessage is the first registered message class, and adding it also made it findable by name
// through GetClass.
TEST(ClassRegistryTest, MessageAndChannelClasses) {
  const auto messages = MessageClasses();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), &TROBinMessage::StaticClass());
  EXPECT_EQ(GetClass("TROBinMessage"), &TROBinMessage::StaticClass());

  const auto builtIn = ChannelClasses();  // the transport channels registered at start-up
  // The same class is added twice but kept once, so three calls grow the list by two.
  AddChannelClass(&TROInProcessChannel::StaticClass());
  AddChannelClass(&TROInProcessChannel::StaticClass());
  AddChannelClass(&TCountingReader::StaticClass());  // any component class will do for the list
  const auto channels = ChannelClasses();
  ASSERT_EQ(channels.size(), builtIn.size() + 2);
  // The list is ordered by class name, so TCountingReader comes before every built-in channel
  // class.
  EXPECT_EQ(channels[0], &TCountingReader::StaticClass());  // sorted by name
  EXPECT_EQ(GetClass("TROInProcessChannel"), &TROInProcessChannel::StaticClass());
  // Removing a channel class also unregisters it from component streaming, so GetClass stops
  // finding it.
  RemoveChannelClass(&TROInProcessChannel::StaticClass());
  RemoveChannelClass(&TCountingReader::StaticClass());
  EXPECT_EQ(ChannelClasses(), builtIn);
  EXPECT_EQ(GetClass("TROInProcessChannel"), nullptr);
}

// ---- a service called through a hand-written proxy ----

class TCalcPair : public TROComplexType {
  // A complex type with two published fields, passed by pointer through Swap to exercise object
  // parameters.
  VOR_CLASS(TCalcPair, TROComplexType)
  using TROComplexType::TROComplexType;
  UTF8String Name;
  double Value = 0;
  VOR_PUBLISHED(VOR_FIELD(Name), VOR_FIELD(Value))
};

// The service contract. Each method becomes one remote operation of the same name in CalcLibrary.
struct ICalcService : IInterface {
  VOR_IID("{7B0C9E31-5D2A-4F68-A1E4-2C9B8D7F6E05}")
  static constexpr const char* InterfaceName() { return "ICalcService"; }
  virtual int32_t Sum(int32_t A, int32_t B) = 0;
  virtual UTF8String Greet(const UTF8String& Name, int32_t& Length) = 0;
  virtual void Scale(double& Value, int32_t Factor) = 0;
  virtual TCalcPair* Swap(TCalcPair* Pair) = 0;
  virtual int32_t Risky(const UTF8String& ClassName, const UTF8String& Text) = 0;

 protected:
  // Protected destructor: the interface cannot be deleted through, so the object's lifetime goes
  // through _AddRef and _Release.
  ~ICalcService() = default;
};

// Each method writes its in and in-out parameters in RemoteCall's first lambda and reads the
// result, out and in-out parameters from the reply in the second.
class TCalcService_Proxy : public TROProxy, public ICalcService {
  VOR_CLASS(TCalcService_Proxy, TROProxy)
  using TROProxy::TROProxy;
  HResult QueryInterface(const TGUID& iid, void** obj) override {
    return QueryInterfaceFor<TCalcService_Proxy, ICalcService>(this, iid, obj);
  }
  int32_t _AddRef() override { return TROProxy::_AddRef(); }
  int32_t _Release() override { return TROProxy::_Release(); }
  // This name goes into every message unless the proxy was built with an override name, as in the
  // last test.
  std::string GetInterfaceName() const override { return "CalcService"; }

  int32_t Sum(int32_t A, int32_t B) override {
    int32_t result = 0;
    RemoteCall(
        "CalcLibrary", "Sum",
        [&](IROMessage& m) {
          WriteParam(m, "A", A);
          WriteParam(m, "B", B);
        },
        [&](IROMessage& m) { ReadParam(m, "Result", result); });
    return result;
  }
  UTF8String Greet(const UTF8String& Name, int32_t& Length) override {
    UTF8String result;
    RemoteCall(
        "CalcLibrary", "Greet", [&](IROMessage& m) { WriteParam(m, "Name", Name); },
        [&](IROMessage& m) {
          ReadParam(m, "Result", result);
          ReadParam(m, "Length", Length);
        });
    return result;
  }
  // Value is in-out: it is sent with the request and then overwritten from the reply.
  void Scale(double& Value, int32_t Factor) override {
    RemoteCall(
        "CalcLibrary", "Scale",
        [&](IROMessage& m) {
          WriteParam(m, "Value", Value);
          WriteParam(m, "Factor", Factor);
        },
        [&](IROMessage& m) { ReadParam(m, "Value", Value); });
  }
  // The returned object is created while the reply is read, and the caller owns it; the test wraps
  // it in unique_ptr.
  TCalcPair* Swap(TCalcPair* Pair) override {
    TCalcPair* result = nullptr;
    RemoteCall(
        "CalcLibrary", "Swap", [&](IROMessage& m) { WriteParam(m, "Pair", Pair); },
        [&](IROMessage& m) { ReadParam(m, "Result", result); });
    return result;
  }
  int32_t Risky(const UTF8String& ClassName, const UTF8String& Text) override {
    int32_t result = 0;
    RemoteCall(
        "CalcLibrary", "Risky",
        [&](IROMessage& m) {
          WriteParam(m, "ClassName", ClassName);
          WriteParam(m, "Text", Text);
        },
        [&](IROMessage& m) { ReadParam(m, "Result", result); });
    return result;
  }
};

// The server side: one binary message parses each request, a second one builds the reply.
void ServeCalc(TStream& request, TStream& reply, const TGUID& serverClientId, std::string* appendAfterException) {
  // Parses the whole request. Its message name then picks the operation below.
  TROBinMessage in;
  in.ReadFromStream(request);
  const std::string op = in.GetMessageName();
  // A separate message builds the reply, so the request's parameters can still be read while
  // results are written.
  TROBinMessage server;
  // The reply carries this ClientID, and the client is expected to adopt it after the call.
  server.ClientID = serverClientId;
  try {
    // Reply names are the operation name plus "Response", for example "SumResponse".
    server.InitializeResponse(nullptr, "CalcLibrary", "CalcService", op + "Response");
    if (op == "Sum") {
      int32_t a = 0, b = 0;
      ReadParam(in, "A", a);
      ReadParam(in, "B", b);
      // Sum(2, 40) gives 42 here.
      const int32_t r = a + b;
      WriteParam(server, "Result", r);
    } else if (op == "Greet") {
      UTF8String name;
      ReadParam(in, "Name", name);
      const UTF8String r = "Hello, " + name;
      // Length is the byte count of the UTF-8 name, so "Ann" gives 3.
      const int32_t length = static_cast<int32_t>(name.size());
      WriteParam(server, "Result", r);
      WriteParam(server, "Length", length);
    } else if (op == "Scale") {
      double value = 0;
      int32_t factor = 0;
      ReadParam(in, "Value", value);
      ReadParam(in, "Factor", factor);
      // Scale(1.25, 4) gives 5.0, which goes back in the same parameter name.
      value *= factor;
      WriteParam(server, "Value", value);
    } else if (op == "Swap") {
      TCalcPair* pair = nullptr;
      ReadParam(in, "Pair", pair);
      // Reading an object parameter yields a new object. Owning it here frees it once the reply
      // has been written.
      std::unique_ptr<TCalcPair> owned(pair);
      // A null pair is passed back unchanged. Otherwise the value is negated, so 2.5 becomes -2.5.
      if (owned) owned->Value = -owned->Value;
      TCalcPair* out = owned.get();
      WriteParam(server, "Result", out);
    } else if (op == "Risky") {
      UTF8String cls, text;
      ReadParam(in, "ClassName", cls);
      ReadParam(in, "Text", text);
      // Throws one of two exception classes on request, so the client side can show how each
      // arrives.
      if (cls == "EROSessionExpired") throw EROSessionExpired(text);
      if (cls == "EROChannelBusy") throw EROChannelBusy(text);
      const int32_t r = 1;
      WriteParam(server, "Result", r);
    }
    // Reached only when no exception was thrown; this writes the normal reply.
    server.WriteToStream(reply);
  } catch (const Exception& e) {
    // Drops any partial reply before the exception reply is written.
    reply.SetSize(0);
    server.WriteException(reply, e);
    // Bytes appended after the exception record can still be read by a client whose handler keeps
    // the exception, as in the handler test's Result of 77.
    if (appendAfterException) {
      reply.Seek(0, soEnd);
      reply.WriteString(*appendAfterException);
    }
  }
}

// A client message that records the steps of each call.
class TSpyMessage : public TROBinMessage {
  // Logs the last three steps of a call into the shared log, then runs the binary message's own
  // behaviour.
  VOR_CLASS(TSpyMessage, TROBinMessage)
  using TROBinMessage::TROBinMessage;
  std::vector<std::string>* log = nullptr;
  void CallCompleted(IROTransport* t) override {
    if (log) log->push_back("CallCompleted");
    TROBinMessage::CallCompleted(t);
  }
  void ReplyReceived(IROTransport* t) override {
    if (log) log->push_back("ReplyReceived");
    TROBinMessage::ReplyReceived(t);
  }
  void ReleaseBody() override {
    if (log) log->push_back("ReleaseBody");
    TROBinMessage::ReleaseBody();
  }
};

class ProxyCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registers TCalcPair as a complex type before any Swap call.
    AddComplexTypeClass(&TCalcPair::StaticClass());
    // The in-process channel hands each request to ServeCalc and logs Dispatch. An empty
    // appendAfterException is passed as null, so nothing is appended.
    channel.OnRequest = [this](TStream& request, TStream& reply) {
      log.push_back("Dispatch");
      ServeCalc(request, reply, serverId, appendAfterException.empty() ? nullptr : &appendAfterException);
    };
    // Checks that the message is started with the channel as its transport, then logs the
    // interface and operation names.
    message.OnInitializeMessage = [this](TROMessage*, IROTransport* t, const std::string& i, const std::string& o) {
      EXPECT_EQ(t, static_cast<IROTransport*>(&channel));
      log.push_back("Initialize " + i + "." + o);
    };
    message.OnWriteMessageParameter = [this](TROMessage*, std::string_view n, const TTypeInfo*, const void*,
                                             TParamAttributes) { log.push_back("Write " + std::string(n)); };
    message.OnFinalizeMessage = [this](TROMessage*) { log.push_back("Finalize"); };
    message.OnReadMessageParameter = [this](TROMessage*, std::string_view n, const TTypeInfo*, const void*,
                                            TParamAttributes) { log.push_back("Read " + std::string(n)); };
    // Shares one log between handlers and spy, so every step lands in a single ordered list.
    message.log = &log;
    // The proxy holds the fixture's own message and channel. As a component, the message is not
    // freed when these references go.
    proxy = ComPtr<ICalcService>::QueryFrom(
        static_cast<TROProxy*>(new TCalcService_Proxy(ComPtr<IROMessage>(&message), ComPtr<IROChannel>(&channel))));
  }

  std::vector<std::string> log;
  TSpyMessage message;
  TROInProcessChannel channel;
  TGUID serverId = TGUID::Parse("{11111111-2222-3333-4444-555555555555}");
  std::string appendAfterException;
  // Declared last, so it is destroyed before the message and channel it refers to.
  ComPtr<ICalcService> proxy;
};

TEST_F(ProxyCallTest, ResultsAndOutAndInOutParameters) {
  EXPECT_EQ(proxy->Sum(2, 40), 42);
  int32_t length = 0;
  EXPECT_EQ(proxy->Greet("Ann", length), "Hello, Ann");
  EXPECT_EQ(length, 3);
  double value = 1.25;
  proxy->Scale(value, 4);
  EXPECT_EQ(value, 5.0);
  TCalcPair pair;
  pair.Name = "p";
  pair.Value = 2.5;
  std::unique_ptr<TCalcPair> swapped(proxy->Swap(&pair));
  ASSERT_TRUE(swapped);
  EXPECT_EQ(swapped->Name, "p");
  EXPECT_EQ(swapped->Value, -2.5);
  EXPECT_EQ(channel.DispatchCount(), 4);
  EXPECT_EQ(message.Body(), nullptr);     // released after the call
  // The client's ClientID now equals serverId, the value ServeCalc put in each reply.
  EXPECT_EQ(message.ClientID, serverId);  // the identity the server sent stays in force
}

// Parameters are read only after ReplyReceived, and CallCompleted comes before ReleaseBody.
TEST_F(ProxyCallTest, TheCallFollowsItsSevenSteps) {
  int32_t length = 0;
  proxy->Greet("Bo", length);
  const std::vector<std::string> expected = {"Initialize CalcService.Greet",
                                             "Write Name",
                                             "Finalize",
                                             "Dispatch",
                                             "ReplyReceived",
                                             "Read Result",
                                             "Read Length",
                                             "CallCompleted",
                                             "ReleaseBody"};
  EXPECT_EQ(log, expected);
}

// EROSessionExpired arrives as its own class. EROChannelBusy is not found in the exception
// registry, so it arrives as EROUnregisteredServerException with the class name in its message.
// With AddServerExceptionPrefix false, only the server's text is left in both cases.
TEST_F(ProxyCallTest, ServerExceptionsArriveAsTheirRegisteredClass) {
  ExpectRaise<EROSessionExpired>([&] { proxy->Risky("EROSessionExpired", "too late"); },
                                 "An exception was raised on the server: too late");
  EXPECT_EQ(message.Body(), nullptr);
  EXPECT_EQ(log.back(), "ReleaseBody");
  ExpectRaise<EROUnregisteredServerException>([&] { proxy->Risky("EROChannelBusy", "busy"); },
                                              "An exception of type EROChannelBusy was raised on the server: busy");
  message.AddServerExceptionPrefix = false;
  ExpectRaise<EROSessionExpired>([&] { proxy->Risky("EROSessionExpired", "too late"); }, "too late");
  ExpectRaise<EROUnregisteredServerException>([&] { proxy->Risky("EROChannelBusy", "busy"); }, "busy");
  EXPECT_EQ(message.Body(), nullptr);
}

// The handler clears raise, so the exception is not thrown. The call then reads Result from the 77
// appended after the exception record.
TEST_F(ProxyCallTest, AHandlerThatKeepsTheExceptionLetsTheCallReadOn) {
  appendAfterException = I32(77);
  std::string seen;
  message.OnServerException = [&](Exception& e, bool& raise) {
    seen = std::string(e.ClassName()) + ": " + e.Message();
    raise = false;
  };
  EXPECT_EQ(proxy->Risky("EROSessionExpired", "ignored"), 77);
  EXPECT_EQ(seen, "EROSessionExpired: An exception was raised on the server: ignored");
  EXPECT_EQ(message.Body(), nullptr);
}

// A reply that is not a message raises EROInvalidStream, yet CallCompleted and ReleaseBody still
// run, as the last two log entries.
TEST_F(ProxyCallTest, AFailingExchangeStillCompletesAndReleases) {
  channel.OnRequest = [](TStream&, TStream& reply) { reply.WriteString("garbage that is no message at all"); };
  EXPECT_THROW(proxy->Sum(1, 2), EROInvalidStream);
  EXPECT_EQ(message.Body(), nullptr);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "CallCompleted");
  EXPECT_EQ(log.back(), "ReleaseBody");
}

// Constructing the proxy with a leading name sends "OtherName" in place of "CalcService" as the
// interface name.
TEST_F(ProxyCallTest, AnInterfaceNameOverrideIsSentInstead) {
  auto* raw = new TCalcService_Proxy("OtherName", ComPtr<IROMessage>(&message), ComPtr<IROChannel>(&channel));
  ComPtr<ICalcService> renamed = ComPtr<ICalcService>::QueryFrom(static_cast<TROProxy*>(raw));
  EXPECT_EQ(raw->TROProxy::InterfaceName(), "OtherName");
  renamed->Sum(1, 1);
  EXPECT_EQ(log.front(), "Initialize OtherName.Sum");
}

}  // namespace
