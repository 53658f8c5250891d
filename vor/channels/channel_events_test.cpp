// Events in the component text form: handlers stored by the name they were registered under,
// resolved when loading, fired afterwards, and written back; the channel's two names of its
// failure slot; the published events of the other components.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vor/channels/channel_test_util.h"
#include "vor/core/streaming.h"
#include "vor/net/cookies.h"
#include "vor/net/http.h"
#include "vor/remoting/bin_message.h"
#include "vor/remoting/rodl_reader.h"

namespace {

using namespace vor;
using namespace vortest;

// Every published event of a socket channel, its encryption, its locators and its network
// client, each with a handler of its own.
class ChannelEventsTest : public ::testing::TestWithParam<ServerProtocol> {
 protected:
  // Every handler is registered on the channel under the name the text form uses, before any text
  // is loaded. The ones given a template argument are registered under that event type.
  void SetUp() override {
    channel = MakeChannel(GetParam());
    channel->SetName("Chan");
    TComponent& r = *channel;
    // Checks that the sender is this channel and that retry arrives false. It logs the exception's
    // class name after a "failure " prefix, which the first test searches for.
    r.RegisterHandler("ChannelFailure", [this](TROTransportChannel* sender, Exception& e, bool& retry) {
      EXPECT_EQ(sender, channel.get());
      EXPECT_FALSE(retry);
      log.push_back("failure " + std::string(e.ClassName()));
    });
    r.RegisterHandler("AsyncFailed", [this](TROTransportChannel*, IROAsyncInterface*, Exception&) { Log("async"); });
    r.RegisterHandler("LoginNeeded", [this](TROTransportChannel*, Exception&, bool&) { Log("login"); });
    r.RegisterHandler("Sending", [this](TStream&) { Log("send"); });
    r.RegisterHandler("Received", [this](TStream&) { Log("receive"); });
    r.RegisterHandler("LocatorAssigned",
                      [this](TROTransportChannel*, TROServerLocator*, Exception*) { Log("locator assigned"); });
    r.RegisterHandler("BeforeAll", [this](TROTransportChannel*) { Log("before all"); });
    r.RegisterHandler("AfterAll", [this](TROTransportChannel*, int probed, int enabled, int disabled) {
      Log("after all " + std::to_string(probed) + "/" + std::to_string(enabled) + "/" + std::to_string(disabled));
    });
    // The locator events log the locator's Name, so the expected probing log contains "Down", the
    // name Text gives the locator.
    r.RegisterHandler("BeforeOne", [this](TROTransportChannel*, TROServerLocator* l) { Log("before " + l->Name()); });
    r.RegisterHandler("AfterOne", [this](TROTransportChannel*, TROServerLocator* l, bool failed) {
      Log("after " + l->Name() + (failed ? " failed" : " ok"));
    });
    r.RegisterHandler("EnabledChanged", [this](TROServerLocator* l) { Log("enabled changed " + l->Name()); });
    r.RegisterHandler<TROEncryptionEvent>("BeforeEncrypt", [this](TObject*, TStream*, TStream*&) { Log("encrypt"); });
    r.RegisterHandler<TROEncryptionEvent>("AfterDecrypt", [this](TObject*, TStream*, TStream*&) { Log("decrypt"); });
    r.RegisterHandler<TIdStatusEvent>("Status", [this](TObject*, TIdStatus, const std::string&) { Log("status"); });
    r.RegisterHandler<TWorkBeginEvent>("WorkBegin", [this](TObject*, TWorkMode, int64_t) { Log("work begin"); });
    r.RegisterHandler<TWorkEvent>("Work", [this](TObject*, TWorkMode, int64_t) { Log("work"); });
    r.RegisterHandler<TWorkEndEvent>("WorkEnd", [this](TObject*, TWorkMode) { Log("work end"); });
    r.RegisterHandler<TNotifyEvent>("Disconnected", [this](TObject*) { Log("disconnected"); });
    r.RegisterHandler<TNotifyEvent>("Connected", [this](TObject*) { Log("connected"); });
    // The channel's target and the locator both use this port, and the failing call and the failed
    // probe the first test expects depend on nothing answering there.
    down = UnusedPort();
  }

  void Log(const std::string& what) { log.push_back(what); }

  // Builds a text form naming each registered handler once: the channel's own events, the
  // encryption events under "Encryption.", the locator's event inside its collection item and the
  // network client's under "NetClient.". The target is a TargetURL for HTTP and Host plus Port for
  // TCP.
  std::string Text() const {
    const bool http = GetParam() == ServerProtocol::Http;
    std::string t = "object Chan: " + std::string(http ? "TROHTTPChannel" : "TROTCPChannel") + "\n";
    t += "  Encryption.OnBeforeEncryption = BeforeEncrypt\n  Encryption.OnAfterDecryption = AfterDecrypt\n";
    t += "  OnAsyncException = AsyncFailed\n  OnFailure = ChannelFailure\n";
    t += "  OnAfterProbingServer = AfterOne\n  OnAfterProbingServers = AfterAll\n";
    t += "  OnBeforeProbingServer = BeforeOne\n  OnBeforeProbingServers = BeforeAll\n";
    t += "  OnLoginNeeded = LoginNeeded\n  OnReceiveStream = Received\n  OnSendStream = Sending\n";
    t += "  OnServerLocatorAssignment = LocatorAssigned\n";
    // Every line here, nested indentation included, must reappear verbatim in the saved text,
    // since the first test looks for each line of this text.
    t += "  ServerLocators = <\n    item\n      Name = 'Down'\n      Host = '127.0.0.1'\n      Port = " +
         std::to_string(down) + "\n      OnEnabledChanged = EnabledChanged\n    end>\n";
    for (const char* e : {"OnStatus = Status", "OnWorkBegin = WorkBegin", "OnWork = Work", "OnWorkEnd = WorkEnd",
                          "OnDisconnected = Disconnected", "OnConnected = Connected"}) {
      t += "  NetClient." + std::string(e) + "\n";
    }
    if (http) {
      t += "  TargetURL = 'http://127.0.0.1:" + std::to_string(down) + "/bin'\n";
    } else {
      t += "  Host = '127.0.0.1'\n  Port = " + std::to_string(down) + "\n";
    }
    return t + "end\n";
  }

  // Held as the common socket-channel base so one fixture serves both protocols; the test
  // parameter picks the concrete class in SetUp.
  std::unique_ptr<TROCustomSocketChannel> channel;
  // The handlers append to it in call order; tests clear it between phases.
  std::vector<std::string> log;
  int down = 0;
};

TEST_P(ChannelEventsTest, NamedHandlersLoadFireAndAreWrittenBack) {
  const std::string text = Text();
  TextToComponent(text, *channel);
  // OnException reads back the same handler as OnFailure even though the text set only OnFailure,
  // so the two names share one slot.
  EXPECT_EQ(HandlerName(channel->OnFailure), "ChannelFailure");
  EXPECT_EQ(HandlerName(channel->OnException), "ChannelFailure");
  EXPECT_EQ(HandlerName(channel->ServerLocators()->Items(0)->OnEnabledChanged), "EnabledChanged");
  EXPECT_EQ(HandlerName(channel->NetClient()->OnConnected), "Connected");

  // Saved: every line of the text, each event once, under the name it was loaded with; loading
  // the saved text again gives the same text.
  const std::string saved = ComponentToText(*channel);
  // Each piece keeps its trailing newline, so it cannot match just the start of a longer saved
  // line. Because the text ends in "end\n", the loop covers every line.
  for (std::size_t at = 0, next; (next = text.find('\n', at)) != std::string::npos; at = next + 1) {
    const std::string line = text.substr(at, next - at + 1);
    EXPECT_NE(saved.find(line), std::string::npos) << line << saved;
  }
  // find equals rfind only when the substring occurs at most once. An absent one would also pass,
  // but the line loop above has already shown that each of these is present.
  for (const char* once : {"OnFailure = ", "OnSendStream = ", "OnEnabledChanged = ", "NetClient.OnWork = "}) {
    EXPECT_EQ(saved.find(once), saved.rfind(once)) << once << saved;
  }
  // The alias is never written, so the failure slot appears once, under OnFailure.
  EXPECT_EQ(saved.find("OnException"), std::string::npos) << saved;
  // The reload resolves names through the channel's registry passed in explicitly; without a
  // registry the load fails, as the last parameterized test shows.
  std::unique_ptr<TComponent> again = CreateComponentFromText(saved, channel->Handlers());
  EXPECT_EQ(ComponentToText(*again), saved);

  // A failing call reaches the failure handler after the send event; the error still leaves.
  TROBinMessage message;
  auto proxy = MakeProxy(message, *channel);
  // The call goes to the unanswered port. The error still reaches the caller after the failure
  // handler ran, and that handler has also checked that retry came in false.
  EXPECT_THROW(proxy->Sum(2, 3), Exception);
  ASSERT_GE(log.size(), 2u);
  // Nothing, not even a network-client event, may be logged before the send event. The failure
  // entry's place among the later entries is not fixed, so it is found anywhere by prefix, using
  // the rfind(s, 0) == 0 starts-with test.
  EXPECT_EQ(log.front(), "send");
  EXPECT_NE(std::find_if(log.begin(), log.end(), [](const std::string& s) { return s.rfind("failure ", 0) == 0; }),
            log.end())
      << ::testing::PrintToString(log);

  // A probing pass over the dead locator: the four probing events and the locator's own.
  log.clear();
  // The log was just cleared, so only probing events are compared, in exact order.
  channel->ProbeAllServers();
  // "1/0/1" is probed/enabled/disabled from AfterAll's arguments: one locator probed, none left
  // enabled and one disabled. Disabling it fires the locator's EnabledChanged between its before
  // and after events.
  EXPECT_EQ(log, (std::vector<std::string>{"before all", "before Down", "enabled changed Down", "after Down failed",
                                           "after all 1/0/1"}));
}

TEST_P(ChannelEventsTest, EitherNameSetsTheOneSlotAndOnlyOneIsWritten) {
  const std::string cls = GetParam() == ServerProtocol::Http ? "TROHTTPChannel" : "TROTCPChannel";
  // Only the alias is given, yet it must fill OnFailure and be saved under that name alone.
  TextToComponent("object Chan: " + cls + "\n  OnException = ChannelFailure\nend\n", *channel);
  EXPECT_EQ(HandlerName(channel->OnFailure), "ChannelFailure");
  const std::string saved = ComponentToText(*channel);
  EXPECT_NE(saved.find("  OnFailure = ChannelFailure\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("OnException"), std::string::npos) << saved;

  // The later line wins; nil empties the slot under either name.
  TextToComponent("object Chan: " + cls + "\n  OnFailure = ChannelFailure\n  OnException = LoginNeeded\nend\n",
                  *channel);
  // LoginNeeded was registered with the failure slot's parameter list (channel, exception, bool&),
  // which is why the slot accepts it.
  EXPECT_EQ(HandlerName(channel->OnFailure), "LoginNeeded");
  TextToComponent("object Chan: " + cls + "\n  OnException = nil\nend\n", *channel);
  EXPECT_FALSE(channel->OnFailure);
  // An emptied slot is not written under either name.
  EXPECT_EQ(ComponentToText(*channel).find("OnFailure"), std::string::npos);
}

TEST_P(ChannelEventsTest, UnknownOrMistypedHandlersFailTheLoad) {
  const std::string cls = GetParam() == ServerProtocol::Http ? "TROHTTPChannel" : "TROTCPChannel";
  try {
    TextToComponent("object Chan: " + cls + "\n  ProbeFrequency = 5000\n\n  OnFailure = Nobody\nend\n", *channel);
    FAIL() << "loaded";
  } catch (const EParserError& e) {
    EXPECT_EQ(e.Line, 4);
    EXPECT_EQ(e.Message(),
              "Line 4: Error reading Chan.OnFailure: Handler Nobody for property OnFailure is not registered");
  }
  try {
    // ChannelFailure is registered, but with the failure event's parameters. The name resolves and
    // the type check refuses it, and the path includes the NetClient sub-object.
    TextToComponent("object Chan: " + cls + "\n  NetClient.OnStatus = ChannelFailure\nend\n", *channel);
    FAIL() << "loaded";
  } catch (const EParserError& e) {
    EXPECT_EQ(e.Message(),
              "Line 2: Error reading Chan.NetClient.OnStatus: Handler ChannelFailure is not of the event type of "
              "property OnStatus");
  }
  // Neither failed load leaves the channel in the loading state.
  EXPECT_FALSE(channel->ComponentState().Contains(csLoading));
}

// A handler is written by name only when it came from the registry; a bare lambda has no name, and
// writing it throws.
TEST_P(ChannelEventsTest, AHandlerSetInCodeIsSavedOnlyUnderAName) {
  // Get looks the name up under the stream event type and returns a handler that HandlerName can
  // name again.
  channel->OnSendStream = channel->Handlers().Get<TStreamDispatch>("Sending");
  EXPECT_NE(ComponentToText(*channel).find("  OnSendStream = Sending\n"), std::string::npos);

  // Copies keep the name (Assign copies the events).
  auto copy = MakeChannel(GetParam());
  copy->Assign(channel.get());
  // After Assign, the copy reports the same handler name as the original.
  EXPECT_EQ(HandlerName(copy->OnSendStream), "Sending");

  // This lambda is assigned directly and carries no registered name, so ComponentToText refuses to
  // write the property.
  channel->OnFailure = [](TROTransportChannel*, Exception&, bool&) {};
  try {
    ComponentToText(*channel);
    FAIL() << "written";
  } catch (const EWriteError& e) {
    EXPECT_NE(e.Message().find("Cannot write property OnFailure"), std::string::npos) << e.Message();
  }
  // Get refuses a registered name of another event type and an unregistered name alike.
  EXPECT_THROW(channel->Handlers().Get<TStreamDispatch>("ChannelFailure"), EComponentError);
  EXPECT_THROW(channel->Handlers().Get<TStreamDispatch>("Missing"), EComponentError);
  // RegisterHandler refuses "not a name" as a handler name.
  EXPECT_THROW(channel->RegisterHandler("not a name", [](TStream&) {}), EComponentError);
}

// CreateComponentFromText resolves handler names against the registry it is given.
TEST_P(ChannelEventsTest, ACreatedComponentResolvesThroughTheRegistryGiven) {
  TEventHandlers handlers;
  int sent = 0;
  // Registered in lower case while the text says "Sending", so the lookup here ignores case.
  handlers.Register("sending", [&](TStream&) { ++sent; });
  const std::string cls = GetParam() == ServerProtocol::Http ? "TROHTTPChannel" : "TROTCPChannel";
  std::unique_ptr<TComponent> created =
      CreateComponentFromText("object Made: " + cls + "\n  OnSendStream = Sending\nend\n", handlers);
  auto* made = created->As<TROTransportChannel>();
  ASSERT_NE(made, nullptr);
  TMemoryStream s;
  made->OnSendStream(s);
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(HandlerName(made->OnSendStream), "sending");  // the name as registered
  // With no registry given, the same text cannot resolve "Sending" and the load fails with a
  // parser error.
  EXPECT_THROW(CreateComponentFromText("object Made: " + cls + "\n  OnSendStream = Sending\nend\n"), EParserError);
}

// Each parameterized test runs once per protocol, and ProtocolName names the instances Http and
// Tcp.
INSTANTIATE_TEST_SUITE_P(Protocols, ChannelEventsTest, ::testing::Values(ServerProtocol::Http, ServerProtocol::Tcp),
                         ProtocolName);

// A minimal reader whose description is a fixed empty-library document. That is enough for
// CopyDescription to run and fire the reader's two read events in the last test.
class TTestRODLReader : public TROCustomRODLReader {
  VOR_CLASS(TTestRODLReader, TROCustomRODLReader)
  using TROCustomRODLReader::TROCustomRODLReader;
  void ProduceDescription(TStream& aStream) override { aStream.WriteString(("<Library/>")); }
};

// The published events of the other components: each loads from a handler name, is written back
// under it, and the handler is the one called.
TEST(ComponentEvents, EveryPublishedEventLoadsAndSavesByName) {
  // Each row pairs a component factory, a published event name and a registrar that registers a
  // do-nothing handler of exactly that event's type.
  struct Row {
    std::function<std::unique_ptr<TComponent>()> make;
    const char* event;
    std::function<void(TEventHandlers&, std::string_view)> reg;
  };
  const auto msg = [] { return std::unique_ptr<TComponent>(new TROBinMessage); };
  const auto http = [] { return std::unique_ptr<TComponent>(new TIdHTTP); };
  const auto cookies = [] { return std::unique_ptr<TComponent>(new TIdCookieManager); };
  const auto reader = [] { return std::unique_ptr<TComponent>(new TTestRODLReader); };
  const auto tcp = [] { return std::unique_ptr<TComponent>(new TIdTCPClient); };
  // The null pointer argument only fixes Event and its value is never used. The result is a
  // registrar that registers a variadic no-op handler under that type.
  const auto as = []<class Event>(Event*) {
    return [](TEventHandlers& h, std::string_view name) { h.Register<Event>(name, [](auto&&...) {}); };
  };
  const std::vector<Row> rows = {
      {msg, "OnInitializeMessage", as((TROInitializeMessageEvent*)nullptr)},
      {msg, "OnFinalizeMessage", as((TROFinalizeMessageEvent*)nullptr)},
      {msg, "OnWriteMessageParameter", as((TROWriteMessageParameterEvent*)nullptr)},
      {msg, "OnReadMessageParameter", as((TROReadMessageParameterEvent*)nullptr)},
      {msg, "OnServerException", as((TROServerExceptionEvent*)nullptr)},
      {msg, "OnWriteException", as((TROWriteExceptionEvent*)nullptr)},
      {msg, "OnWriteToStream", as((TStreamOperation*)nullptr)},
      {msg, "OnReadFromStream", as((TStreamOperation*)nullptr)},
      {msg, "OnBeforeProcessOutgoingEnvelopes", as((TStreamOperation*)nullptr)},
      {msg, "OnAfterProcessOutgoingEnvelopes", as((TStreamOperation*)nullptr)},
      {msg, "OnBeforeProcessIncomingEnvelopes", as((TStreamOperation*)nullptr)},
      {msg, "OnAfterProcessIncomingEnvelopes", as((TStreamOperation*)nullptr)},
      {http, "OnRedirect", as((TIdHTTPOnRedirectEvent*)nullptr)},
      {http, "OnSelectAuthorization", as((TIdOnSelectAuthorization*)nullptr)},
      {http, "OnSelectProxyAuthorization", as((TIdOnSelectAuthorization*)nullptr)},
      {http, "OnAuthorization", as((TIdOnAuthorization*)nullptr)},
      {http, "OnProxyAuthorization", as((TIdOnAuthorization*)nullptr)},
      {http, "OnStatus", as((TIdStatusEvent*)nullptr)},
      {http, "OnWork", as((TWorkEvent*)nullptr)},
      {tcp, "OnConnected", as((TNotifyEvent*)nullptr)},
      {tcp, "OnDisconnected", as((TNotifyEvent*)nullptr)},
      {cookies, "OnCreate", as((TOnManagerEvent*)nullptr)},
      {cookies, "OnDestroy", as((TOnManagerEvent*)nullptr)},
      {cookies, "OnNewCookie", as((TOnNewCookieEvent*)nullptr)},
      {reader, "OnBeforeReadRODL", as((TROReadRODLEvent*)nullptr)},
      {reader, "OnAfterReadRODL", as((TROReadRODLEvent*)nullptr)},
  };
  // A fresh component is made for each row, so a handler registered for one row cannot satisfy
  // another.
  for (const Row& row : rows) {
    std::unique_ptr<TComponent> c = row.make();
    row.reg(c->Handlers(), "Handler1");
    const std::string line = "  " + std::string(row.event) + " = Handler1\n";
    // The object line carries only the class name, because these components are unnamed.
    const std::string text = "object " + std::string(c->ClassName()) + "\n" + line + "end\n";
    TextToComponent(text, *c);
    const std::string saved = ComponentToText(*c);
    EXPECT_NE(saved.find(line), std::string::npos) << row.event << "\n" << saved;
    // A handler of another event type is refused by name.
    c->Handlers().Register("Other", [](int) {});
    // "Other" takes a single int, which matches none of these events, so every row must refuse it.
    EXPECT_THROW(TextToComponent("object " + std::string(c->ClassName()) + "\n  " + row.event + " = Other\nend\n", *c),
                 EParserError)
        << row.event;
  }
}

TEST(ComponentEvents, LoadedHandlersAreTheOnesCalled) {
  TIdCookieManager manager;
  int offered = 0;
  // The handler refuses by clearing accept. The count shows it ran once for the one cookie
  // offered.
  manager.RegisterHandler("Refuse", [&](TObject* sender, TIdCookieRFC2109*, bool& accept) {
    EXPECT_EQ(sender, &manager);
    ++offered;
    accept = false;
  });
  TextToComponent("object TIdCookieManager\n  OnNewCookie = Refuse\nend\n", manager);
  manager.AddCookie("a=b", "x.example");
  EXPECT_EQ(offered, 1);
  // A refused cookie is not kept, so the collection stays empty.
  EXPECT_EQ(manager.CookieCollection()->Count(), 0);

  // Loading both read events and then copying the description must call them in before-then-after
  // order.
  TTestRODLReader reader;
  std::vector<std::string> seen;
  reader.RegisterHandler("Before", [&](TROCustomRODLReader*, TStream&) { seen.push_back("before"); });
  reader.RegisterHandler("After", [&](TROCustomRODLReader*, TStream&) { seen.push_back("after"); });
  TextToComponent("object TTestRODLReader\n  OnBeforeReadRODL = Before\n  OnAfterReadRODL = After\nend\n", reader);
  TMemoryStream s;
  reader.CopyDescription(s);
  EXPECT_EQ(seen, (std::vector<std::string>{"before", "after"}));

  // An encryption object's events sit under the channel's "Encryption." prefix.
  TROHTTPChannel channel;
  int encrypted = 0;
  // The event type is given explicitly, as for the encryption handlers in the fixture.
  channel.RegisterHandler<TROEncryptionEvent>("Count", [&](TObject*, TStream*, TStream*&) { ++encrypted; });
  // The text sets a method and a send key along with the handler, so EncodeStream has an
  // encryption to perform when it is called below.
  TextToComponent(
      "object TROHTTPChannel\n  Encryption.EncryptionMethod = tetBlowfish\n  Encryption.EncryptionSendKey = '0011'\n"
      "  Encryption.OnBeforeEncryption = Count\nend\n",
      channel);
  TMemoryStream plain, coded;
  plain.WriteString(("data"));
  // The count shows that the handler named under the Encryption. prefix is the one EncodeStream
  // calls.
  channel.Encryption()->EncodeStream(plain, coded);
  EXPECT_EQ(encrypted, 1);
}

}  // namespace
