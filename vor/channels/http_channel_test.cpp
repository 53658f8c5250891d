// The HTTP channel: what goes on the wire, the header interface, status handling, the target.
#include <gtest/gtest.h>

#include <string>

#include "vor/channels/channel_test_util.h"
#include "vor/core/strings.h"
#include "vor/net/exceptions.h"
#include "vor/net/socket_handle.h"

namespace {

using namespace vor;
using namespace vortest;

// A channel with only a target set posts over HTTP/1.0 with its default user agent.
TEST(HTTPChannel, AFreshChannelPostsWithItsUserAgent) {
  TestServer server(ServerProtocol::Http);
  TROHTTPChannel channel;
  // The spaces and tab around the URL are trimmed away by SetTargetURL.
  channel.SetTargetURL("  " + server.Url() + " \t");
  EXPECT_EQ(channel.TargetURL(), server.Url());
  EXPECT_EQ(channel.GetTargetURL(), server.Url());
  TROBinaryMemoryStream request("PROBE");
  TMemoryStream reply;
  channel.Dispatch(&request, &reply);
  // The reply is the test server's answer to the PROBE request, copied into the reply stream.
  EXPECT_EQ(std::string(reply.View()), "PROBEDOK");
  const std::string head = server.LastHead();
  EXPECT_EQ(head.substr(0, head.find("\r\n")), "POST /bin HTTP/1.0");
  EXPECT_NE(head.find("\r\nUser-Agent: VorIrudore SDK\r\n"), std::string::npos) << head;
  EXPECT_EQ(channel.PeerAddress(), "");
}

// Custom headers go out with a message call; a same-name set replaces the line, and a differently
// cased name adds a line.
TEST(HTTPChannel, MessageCallsCarryTheBinaryContentTypeAndCustomHeaders) {
  TestServer server(ServerProtocol::Http);
  TROHTTPChannel channel;
  channel.SetTargetURL(server.Url());
  channel.SetRequestHeader("X-Token", "one");
  // This replaces the "one" line, so only "two" reaches the wire.
  channel.SetRequestHeader("X-Token", "two");
  // Letter case counts in the prefix match, so this adds a separate line instead of replacing
  // "X-Token".
  channel.SetRequestHeader("x-token", "three");
  TROBinMessage message;
  auto proxy = MakeProxy(message, channel);
  EXPECT_EQ(proxy->Sum(20, 22), 42);
  const std::string head = server.LastHead();
  EXPECT_NE(head.find("\r\nContent-Type: application/binary\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nX-Token: two\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("X-Token: one"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nx-token: three\r\n"), std::string::npos) << head;
  // These headers are read back from the request just sent, which is why they are checked after
  // the call.
  EXPECT_EQ(channel.GetRequestHeader("Content-Type"), "application/binary");
  EXPECT_EQ(channel.GetRequestHeader("X-Token"), "two");
  EXPECT_EQ(channel.GetRequestHeader("X-Missing"), "");
  EXPECT_EQ(channel.GetContentType(), "application/binary");
  EXPECT_EQ(channel.GetUserAgent(), "VorIrudore SDK");
}

// KeepAlive makes the post keep the client's HTTP/1.1 and not fall back to HTTP/1.0. The option is
// not removed when KeepAlive goes false.
TEST(HTTPChannel, KeepAliveKeepsTheClientsProtocolAndTheOptionStays) {
  TestServer server(ServerProtocol::Http);
  TROHTTPChannel channel;
  channel.SetTargetURL(server.Url());
  channel.KeepAlive = true;
  TROBinaryMemoryStream request("PROBE");
  TMemoryStream reply;
  channel.Dispatch(&request, &reply);
  EXPECT_EQ(server.LastHead().substr(0, 19), "POST /bin HTTP/1.1\r");
  channel.KeepAlive = false;
  // KeepAlive is off here, but the option added by the first post is still present, so the request
  // line stays HTTP/1.1.
  channel.Dispatch(&request, &reply);
  EXPECT_TRUE(channel.Http()->HTTPOptions.Contains(hoKeepOrigProtocol));
  EXPECT_EQ(server.LastHead().substr(0, 19), "POST /bin HTTP/1.1\r");
}

// Each non-500 status escapes Dispatch as EIdHTTPProtocolException carrying that status.
TEST(HTTPChannel, StatusesOtherThan500AreFailuresWithTheirCode) {
  for (ServerMode mode : {ServerMode::Status404, ServerMode::Status503}) {
    TestServer server(ServerProtocol::Http);
    server.SetMode(mode);
    TROHTTPChannel channel;
    channel.SetTargetURL(server.Url());
    TROBinaryMemoryStream request("PROBE");
    TMemoryStream reply;
    try {
      channel.Dispatch(&request, &reply);
      ADD_FAILURE() << "no exception";
    } catch (const EIdHTTPProtocolException& e) {
      EXPECT_EQ(e.ErrorCode, mode == ServerMode::Status404 ? 404 : 503);
    }
  }
}

// With doFaultTolerant a 404 counts as a failure that fails over to the next locator. The request
// is sent again without being encoded a second time.
TEST(HTTPChannel, A404MovesTheSameRequestToTheNextServer) {
  TestServer missing(ServerProtocol::Http, "missing");
  missing.SetMode(ServerMode::Status404);
  TestServer second(ServerProtocol::Http, "second");
  TROHTTPChannel channel;
  channel.SetTargetURL(missing.Url());
  AddLocator(channel, second.Port(), "second");
  channel.DispatchOptions = {doFaultTolerant};
  std::vector<std::string> sent;
  // Records every stream handed to OnSendStream, to count how often the request is built.
  channel.OnSendStream = [&](TStream& s) { sent.push_back(s.ReadAllFromStart()); };
  TROBinMessage message;
  auto proxy = MakeProxy(message, channel);
  EXPECT_EQ(proxy->Echo("same bytes"), "same bytes");
  // The request is built once although two servers received it.
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(missing.Requests(), 1);
  EXPECT_EQ(second.Seen(), (std::vector<std::string>{"Echo"}));
  // After the failover, the target is the URL of the locator that answered.
  EXPECT_EQ(channel.TargetURL(), second.Url());
}

// CheckProperties raises with the component's name before any connection. The channel is left not
// busy.
TEST(HTTPChannel, AnEmptyTargetFailsBeforeAnythingIsSent) {
  TROHTTPChannel channel;
  channel.SetName("Web");
  TROBinaryMemoryStream request("PROBE");
  TMemoryStream reply;
  ExpectRaise<EROException>([&] { channel.Dispatch(&request, &reply); }, "Web.TargetURL must be set.");
  EXPECT_FALSE(channel.Busy());
}

// Locators turn into URLs: a bare host gets an http scheme, its port and its dispatcher path, each
// part trimmed. A host that already has a scheme is used unchanged.
TEST(HTTPChannel, LocatorsBecomeURLs) {
  TROHTTPChannel channel;
  channel.DispatchOptions = {doFaultTolerant};
  TROServerLocator* plain = channel.ServerLocators()->Add(" backend ", 8099);
  plain->SetHTTPDispatcher(" bin/x ");
  channel.CheckProperties();  // the empty target is filled from the one enabled locator
  EXPECT_EQ(channel.TargetURL(), "http://backend:8099/bin/x");

  TROServerLocator* url = channel.ServerLocators()->Add("HTTPS://Example.ORG/Path", 1);
  channel.ApplyServerLocator(url);
  EXPECT_EQ(channel.TargetURL(), "HTTPS://Example.ORG/Path");
  // With port 0 and no dispatcher the URL still carries ":0" and ends in "/".
  TROServerLocator* noPort = channel.ServerLocators()->Add("h", 0);
  channel.ApplyServerLocator(noPort);
  EXPECT_EQ(channel.TargetURL(), "http://h:0/");
}

// TCP_NODELAY follows DisableNagle on each post's connection.
TEST(HTTPChannel, DisableNagleAppliesToEveryPost) {
  TestServer server(ServerProtocol::Http);
  TROHTTPChannel channel;
  channel.SetTargetURL(server.Url());
  std::vector<int> seen;
  // Looks at the socket right after the channel's own hook ran on the new connection; the client's
  // OnConnected is left to the user.
  EXPECT_FALSE(channel.Http()->OnConnected);
  channel.Http()->OnConnected = [&](TObject*) {
    TIdSocketHandle* binding = channel.Http()->Binding();
    ASSERT_NE(binding, nullptr);
    int value = -1;
    int size = sizeof value;
    platform::SocketGetOption(binding->Handle(), platform::kIpProtoTcp, platform::kTcpNoDelay, &value, &size);
    seen.push_back(value != 0);
  };
  TROBinaryMemoryStream request("PROBE");
  TMemoryStream reply;
  // Three posts open three connections; the first runs with Nagle on and the next two with it off.
  for (bool disable : {false, true, true}) {
    channel.DisableNagle = disable;
    channel.Dispatch(&request, &reply);
  }
  // The socket option reads 0 with DisableNagle false and non-zero after it is set, as 0, 1, 1.
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 1}));
}

}  // namespace
