// The remote service: proxies by GUID, the checks, the service description and its cache, links.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vor/channels/channel_test_util.h"
#include "vor/channels/remote_service.h"
#include "vor/core/streaming.h"
#include "vor/net/exceptions.h"
#include "vor/remoting/rodl_library.h"

namespace {

using namespace vor;
using namespace vortest;

// An interface that names itself but has no proxy class.
struct INamedWithoutProxy : IInterface {
  // Nothing registers a proxy class for this GUID, so CreateProxy must raise, and InterfaceName
  // lets the message name it.
  VOR_IID("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}")
  static constexpr const char* InterfaceName() { return "INamedWithoutProxy"; }

 protected:
  ~INamedWithoutProxy() = default;
};

// A second proxy class for the same interface, to see that the first registration stays.
class TOtherTestService_Proxy : public TTestService_Proxy {
  // Registered after TTestService_Proxy for the same IID, so FindProxyClass can show that the
  // first class stays.
  VOR_CLASS(TOtherTestService_Proxy, TTestService_Proxy)
  using TTestService_Proxy::TTestService_Proxy;
};

// The proxy registry is process-wide, so SetUp registers the test proxy and TearDown removes it,
// keeping it from leaking into other tests.
class RemoteServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AddProxyClass<TTestService_Proxy>(ITestService::IID);
    service.SetName("Service");
    channel.SetTargetURL(server.Url());
    service.SetChannel(&channel);
    service.SetMessage(&message);
  }
  void TearDown() override { RemoveProxyClass(ITestService::IID); }

  // Members are destroyed in reverse order: service, then message, channel, server. The service
  // goes before the components it links to, and the channel before the server it talks to.
  TestServer server{ServerProtocol::Http, "S"};
  TROHTTPChannel channel;
  TROBinMessage message;
  TRORemoteService service;
};

TEST_F(RemoteServiceTest, AProxyForARegisteredInterfaceCallsTheServer) {
  AddProxyClass<TOtherTestService_Proxy>(ITestService::IID);
  EXPECT_EQ(FindProxyClass(ITestService::IID).ClassRef, &TTestService_Proxy::StaticClass());

  // This goes through QueryInterface, which builds a TTestService_Proxy from the service's message
  // and channel.
  ComPtr<ITestService> proxy = service.CreateProxy<ITestService>();
  ASSERT_TRUE(proxy);
  EXPECT_EQ(proxy->Sum(40, 2), 42);
  EXPECT_EQ(LiveObjectCount() > 0, true);

  // Each successful query creates a further proxy whose one reference belongs to the caller, hence
  // the _Release at the end.
  void* raw = nullptr;
  ASSERT_EQ(service.QueryInterface(ITestService::IID, &raw), hr::Ok);
  auto* viaQuery = static_cast<ITestService*>(raw);
  EXPECT_EQ(viaQuery->Whoami(), "S");
  viaQuery->_Release();
}

TEST_F(RemoteServiceTest, UnregisteredInterfacesFailQuietlyWhateverTheLinks) {
  const TGUID unknown = TGUID::Parse("{00000000-1111-2222-3333-444444444444}");
  // Non-null at the start, so the test sees that a failed query clears it.
  void* raw = reinterpret_cast<void*>(1);
  EXPECT_EQ(service.QueryInterface(unknown, &raw), hr::NoInterface);
  EXPECT_EQ(raw, nullptr);
  // The registry lookup comes before the link check, so with no links an unregistered IID still
  // fails quietly.
  service.SetChannel(nullptr);
  service.SetMessage(nullptr);
  EXPECT_EQ(service.QueryInterface(unknown, &raw), hr::NoInterface);
  // IROStrings has an IID and a name but no proxy class, so the message gives its name and its
  // GUID text.
  ExpectRaise<EROException>([&] { service.CreateProxy<IROStrings>(); },
                            "No proxy class is registered for interface IROStrings " + IROStrings::IID.ToString() +
                                ": register one with AddProxyClass (a generated or hand-written proxy) before "
                                "CreateProxy");
}

TEST_F(RemoteServiceTest, CreateProxyNamesAnInterfaceWithoutAProxyClass) {
  // Never an empty pointer that the caller would call through.
  try {
    service.CreateProxy<INamedWithoutProxy>();
    ADD_FAILURE() << "no exception";
  } catch (const EROException& e) {
    // The GUID's text form starts with a brace, and it follows the interface name.
    EXPECT_NE(e.Message().find("interface INamedWithoutProxy {"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("AddProxyClass"), std::string::npos) << e.Message();
  }
}

TEST_F(RemoteServiceTest, OwnInterfacesComeBeforeTheRegistry) {
  // This makes the registry a competing answer for an interface the component implements itself.
  AddProxyClass<TTestService_Proxy>(IInterface::IID);
  service.SetChannel(nullptr);  // the registry would raise for lack of a channel
  void* raw = nullptr;
  EXPECT_EQ(service.QueryInterface(IInterface::IID, &raw), hr::Ok);
  // The component itself answers; the registry would have raised for the missing channel.
  EXPECT_EQ(raw, static_cast<IInterface*>(&service));
  RemoveProxyClass(IInterface::IID);
  EXPECT_FALSE(FindProxyClass(IInterface::IID));
}

TEST_F(RemoteServiceTest, MissingLinksAreNamed) {
  // Passing true also demands a ServiceName; the message uses the Name given in SetUp.
  ExpectRaise<EROException>([&] { service.CheckProperties(true); }, "Service.ServiceName must be specified.");
  service.SetServiceName("  TestService \t");
  EXPECT_EQ(service.ServiceName(), "TestService");
  service.CheckProperties(true);

  service.SetMessage(nullptr);
  ExpectRaise<EROException>([&] { service.CreateProxy<ITestService>(); }, "Service.Message must be assigned.");
  // With both links missing, the Channel error is the one raised, so Channel is checked first.
  service.SetChannel(nullptr);
  ExpectRaise<EROException>([&] { service.CreateProxy<ITestService>(); }, "Service.Channel must be assigned.");

  // The channel's own check runs too.
  TROHTTPChannel empty;
  empty.SetName("Empty");
  service.SetChannel(&empty);
  // A linked channel is asked to check itself; an HTTP channel without TargetURL raises with its
  // own name.
  ExpectRaise<EROException>([&] { service.CheckProperties(); }, "Empty.TargetURL must be set.");
}

TEST_F(RemoteServiceTest, TheOperationsOfTheServiceAndItsAncestorsSorted) {
  service.SetServiceName("TestService");
  ComPtr<IROStrings> list;
  service.GetServiceMethods(list);
  ASSERT_TRUE(list);
  // Sorting ignores ASCII case, so lowercase "echo" comes before "Ping".
  EXPECT_EQ(list->ToVector(), (std::vector<std::string>{"echo", "Ping", "Sum", "Whoami"}));
  EXPECT_EQ(list->GetText(), "echo\r\nPing\r\nSum\r\nWhoami\r\n");

  service.SetServiceName("Nope");
  ExpectRaise<EROException>([&] { service.GetServiceMethods(list); }, "Service \"Nope\" not found in library");

  // A reply that cannot be parsed as a description gives no library, and GetServiceMethods raises.
  server.SetDescription("this is no description");
  ExpectRaise<EROException>([&] { service.GetServiceMethods(list); }, "Library could not retrieved from server");

  server.SetRefusing(true);
  // A refused connection reaches the caller as the socket error.
  EXPECT_THROW(service.GetServiceMethods(list), EIdSocketError);
}

TEST_F(RemoteServiceTest, CacheRODLFetchesOnceUntilSwitchedOff) {
  // Counts the description requests the server saw; each uncached GetRODLLibrary adds one.
  const auto rodlRequests = [&] {
    int n = 0;
    for (const std::string& s : server.Seen()) n += s == "RODL";
    return n;
  };
  ASSERT_NE(service.GetRODLLibrary(), nullptr);
  TRODLLibrary* last = service.GetRODLLibrary();
  EXPECT_EQ(rodlRequests(), 2);  // no cache: every request goes to the server

  // The last description fetched is the cached one from now on.
  service.SetCacheRODL(true);
  EXPECT_EQ(service.GetRODLLibrary(), last);
  EXPECT_EQ(service.GetRODLLibrary(), last);
  EXPECT_EQ(rodlRequests(), 2);

  // Switching off frees the cached library, so pointers obtained earlier, such as last, must not
  // be used afterwards.
  service.SetCacheRODL(false);
  EXPECT_EQ(service.CachedRODL(), nullptr);
  service.SetCacheRODL(true);
  ASSERT_NE(service.GetRODLLibrary(), nullptr);
  // After re-enabling, the first call fetches (the third request) and the next is served from the
  // cache.
  service.GetRODLLibrary();
  EXPECT_EQ(rodlRequests(), 3);
}

// A channel that does not offer the service description.
class TNoMetadataChannel : public TROTCPChannel {
  VOR_CLASS(TNoMetadataChannel, TROTCPChannel)
  using TROTCPChannel::TROTCPChannel;
  // Only IROMetadataReader is refused; every other query goes to the TCP channel, so only the
  // description path fails.
  HResult QueryInterface(const TGUID& iid, void** obj) override {
    if (iid == IROMetadataReader::IID) return hr::NoInterface;
    return TROTCPChannel::QueryInterface(iid, obj);
  }
};

TEST_F(RemoteServiceTest, AChannelWithoutMetadataReaderIsRefused) {
  TNoMetadataChannel other;
  service.SetChannel(&other);
  ExpectRaise<Exception>([&] { service.GetRODLLibrary(); }, "Channel does not support IROMetadataReader");
}

TEST(RemoteService, DestroyedLinksAreClearedAndAssignCopies) {
  TRORemoteService service;
  auto channel = std::make_unique<TROTCPChannel>();
  auto message = std::make_unique<TROBinMessage>();
  service.SetChannel(channel.get());
  service.SetMessage(message.get());
  service.SetServiceName("X");
  service.SetCacheRODL(true);

  TRORemoteService copy;
  // The copy links to the same channel and message objects.
  copy.Assign(&service);
  EXPECT_EQ(copy.Channel(), channel.get());
  EXPECT_EQ(copy.Message(), message.get());
  EXPECT_EQ(copy.ServiceName(), "X");
  EXPECT_TRUE(copy.CacheRODL());

  // Both services, the copy included, are told of the destruction and clear their links.
  channel.reset();
  message.reset();
  EXPECT_EQ(service.Channel(), nullptr);
  EXPECT_EQ(service.Message(), nullptr);
  EXPECT_EQ(copy.Channel(), nullptr);
  EXPECT_EQ(copy.Message(), nullptr);
}

TEST(RemoteService, StringListOperations) {
  ComPtr<IROStrings> list(static_cast<IROStrings*>(new TROStrings));
  EXPECT_EQ(list->Add("b"), 0);
  list->Add("A");
  // Inserting at 0 shifts "b" and "A" to 1 and 2, so IndexOf("a") finds "A" at 2, ignoring case.
  list->Insert(0, "c");
  EXPECT_EQ(list->IndexOf("a"), 2);
  list->Sort();
  EXPECT_EQ(list->ToVector(), (std::vector<std::string>{"A", "b", "c"}));
  list->Put(1, "B");
  // Put made the list A, B, c; deleting index 0 leaves B, c.
  list->Delete(0);
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Get(0), "B");
  // 2 equals Count, so it is out of bounds.
  ExpectRaise<EListError>([&] { list->Get(2); }, "List index out of bounds (2)");
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
}

TEST(RemoteService, LinksAreRestoredFromTheTextForm) {
  const std::string text =
      "object Host: TComponent\n"
      "  object Channel: TROTCPChannel\n"
      "    Port = 9100\n"
      "  end\n"
      "  object Message: TROBinMessage\n"
      "  end\n"
      "  object Service: TRORemoteService\n"
      "    Message = Message\n"
      "    Channel = Channel\n"
      "    ServiceName = 'TestService'\n"
      "    CacheRODL = True\n"
      "  end\n"
      "end\n";
  // Links are written as component names, and loading resolves them to the sibling components.
  std::unique_ptr<TComponent> host = CreateComponentFromText(text);
  auto* service = static_cast<TRORemoteService*>(host->FindComponent("Service"));
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->Channel(), host->FindComponent("Channel"));
  EXPECT_EQ(service->Message(), host->FindComponent("Message"));
  EXPECT_TRUE(service->CacheRODL());
  const std::string saved = ComponentToText(*host);
  // Saving, loading and saving again yields the same text, so the links and CacheRODL survive a
  // round trip.
  EXPECT_EQ(ComponentToText(*CreateComponentFromText(saved)), saved);
}

}  // namespace
