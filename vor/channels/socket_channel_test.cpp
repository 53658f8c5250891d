// End-to-end behaviour the HTTP and the TCP channel share, over real loopback sockets: calls
// through a proxy, failover, load balancing, server exceptions, the busy guard, encryption, time-outs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vor/channels/channel_test_util.h"
#include "vor/net/exceptions.h"
#include "vor/remoting/ro_exceptions.h"

namespace {

using namespace vor;
using namespace vortest;

// Each test runs twice, once against an HTTP server and once against a TCP server, as the
// instantiation at the end of the file sets out; Http() lets a test pick the failure that fits the
// protocol.
class SocketChannelTest : public ::testing::TestWithParam<ServerProtocol> {
 protected:
  void SetUp() override {
    // Registers the test exception class, so a server failure of that name comes back as
    // ETestServerError; TearDown removes it again, so the registration does not carry over into
    // other tests.
    AddExceptionClass(&ETestServerError::StaticClass());
    channel = MakeChannel(GetParam());
    channel->SetName("Channel");
    // Records every locator the channel is moved to as its name, plus " after <class>" when an
    // exception caused the move; for example, "refusing after EIdSocketError" means the previous
    // server failed with a socket error.
    channel->OnServerLocatorAssignment = [this](TROTransportChannel*, TROServerLocator* loc, Exception* e) {
      assignments.push_back(loc->Name() + (e ? " after " + std::string(e->ClassName()) : ""));
    };
  }
  void TearDown() override { RemoveExceptionClass(&ETestServerError::StaticClass()); }

  bool Http() const { return GetParam() == ServerProtocol::Http; }
  std::unique_ptr<TestServer> Server(const std::string& name) { return std::make_unique<TestServer>(GetParam(), name); }

  std::unique_ptr<TROCustomSocketChannel> channel;
  TROBinMessage message;
  std::vector<std::string> assignments;
};

TEST_P(SocketChannelTest, CallsGoThroughTheProxyAndLeaveTheChannelIdle) {
  auto server = Server("only");
  PointAt(*channel, *server);
  auto proxy = MakeProxy(message, *channel);
  EXPECT_EQ(proxy->Sum(2, 40), 42);
  EXPECT_EQ(proxy->Echo("h\xC3\xA9llo"), "h\xC3\xA9llo");
  EXPECT_EQ(proxy->Whoami(), "only");
  EXPECT_FALSE(channel->Busy());
  EXPECT_EQ(server->Seen(), (std::vector<std::string>{"Sum", "Echo", "Whoami"}));
}

// Five locators: an unused port, a refusing server, one that resets mid-reply, one that is
// unavailable (503 on HTTP, reset on TCP), and a healthy one last, so one call has to walk through
// all of them.
TEST_P(SocketChannelTest, FailoverVisitsEveryOtherServerOnceAndDisablesTheFailedOnes) {
  auto refusing = Server("refusing");
  refusing->SetRefusing(true);
  auto resetting = Server("resetting");
  resetting->SetMode(ServerMode::ResetMidReply);
  auto unavailable = Server("unavailable");
  unavailable->SetMode(Http() ? ServerMode::Status503 : ServerMode::ResetMidReply);
  auto healthy = Server("healthy");
  AddLocator(*channel, UnusedPort(), "down");
  AddLocator(*channel, refusing->Port(), "refusing");
  AddLocator(*channel, resetting->Port(), "resetting");
  AddLocator(*channel, unavailable->Port(), "unavailable");
  AddLocator(*channel, healthy->Port(), "healthy");
  channel->DispatchOptions = {doFaultTolerant};
  // On TCP the empty host makes the first attempt fail before any locator is used, so failover
  // starts at the first locator.
  if (!Http()) channel->SetHost("");  // the first attempt fails on the empty target

  auto proxy = MakeProxy(message, *channel);
  EXPECT_EQ(proxy->Whoami(), "healthy");
  // One assignment per locator; each entry names the failure of the server before it, so the entry
  // for "refusing" carries the failed connect to the unused port.
  ASSERT_EQ(assignments.size(), 5u);
  const std::string connectFailure = "after EIdSocketError";
  EXPECT_EQ(assignments[1], "refusing " + connectFailure);
  EXPECT_EQ(assignments[2].rfind("resetting after EId", 0), 0u) << assignments[2];
  if (Http()) {
    // On HTTP the 503 of "unavailable" surfaces as a protocol exception; on TCP that server resets
    // instead, so only HTTP checks this entry.
    EXPECT_EQ(assignments[4], "healthy after EIdHTTPProtocolException");
  }
  // The four servers that failed are disabled, and the healthy one at index 4 stays enabled and
  // current.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(channel->ServerLocators()->Items(i)->Enabled()) << i;
  EXPECT_TRUE(channel->ServerLocators()->Items(4)->Enabled());
  EXPECT_EQ(channel->CurrentLocator()->Name(), "healthy");
  EXPECT_EQ(channel->CurrentIndex(), 4);

  // The channel stays on the server that answered.
  EXPECT_EQ(proxy->Whoami(), "healthy");
  // The second call makes no new assignment, so the channel stays on the server that answered.
  EXPECT_EQ(assignments.size(), 5u);
}

TEST_P(SocketChannelTest, WhenEveryServerFailsTheLastFailureIsRaisedAndAllAreDisabled) {
  auto a = Server("A");
  auto b = Server("B");
  auto c = Server("C");
  a->SetRefusing(true);
  AddLocator(*channel, a->Port(), "A");
  AddLocator(*channel, b->Port(), "B");
  AddLocator(*channel, c->Port(), "C");
  channel->DispatchOptions = {doFaultTolerant};
  if (!Http()) channel->SetHost("");
  auto proxy = MakeProxy(message, *channel);
  // A refuses, so the first call settles on B.
  EXPECT_EQ(proxy->Whoami(), "B");
  ASSERT_EQ(channel->CurrentIndex(), 1);
  // Enables A again so that the second round has all three servers to try.
  channel->ServerLocators()->Items(0)->SetEnabled(true);
  assignments.clear();

  // Both B and C now fail the call, on HTTP with a 404 or a 503 status and on TCP by resetting
  // mid-reply.
  b->SetMode(Http() ? ServerMode::Status404 : ServerMode::ResetMidReply);
  c->SetMode(Http() ? ServerMode::Status503 : ServerMode::ResetMidReply);
  const int bBefore = b->Requests();
  try {
    proxy->Sum(1, 1);
    ADD_FAILURE() << "no exception";
  } catch (const EIdSocketError& e) {
    // The error raised is that of the last attempt, on A, not the earlier failures of B or C.
    EXPECT_EQ(e.LastError, 10061) << e.Message();  // A refused: the last attempt's failure
  }
  // B (the current one), then C, then A; B is not tried again.
  ASSERT_EQ(assignments.size(), 2u);
  EXPECT_EQ(assignments[0].substr(0, 8), "C after ");
  EXPECT_EQ(assignments[1].substr(0, 8), "A after ");
  // B, the current server, gets exactly one request in this call, and C gets its first.
  EXPECT_EQ(b->Requests() - bBefore, 1);
  EXPECT_EQ(c->Requests(), 1);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(channel->ServerLocators()->Items(i)->Enabled()) << i;
  EXPECT_FALSE(channel->Busy());
}

// B opts out of balancing, so the rotation covers only A and C, and B never sees a request.
TEST_P(SocketChannelTest, LoadBalancingRotatesOverTheBalancingServers) {
  auto a = Server("A");
  auto b = Server("B");
  auto c = Server("C");
  AddLocator(*channel, a->Port(), "A");
  AddLocator(*channel, b->Port(), "B")->LoadBalancingServer = false;
  AddLocator(*channel, c->Port(), "C");
  channel->DispatchOptions = {doLoadBalanced};
  // SendAndReceive reuses a kept connection only for the host and port it was opened to, so each
  // switch of locator opens a new connection instead of talking to the old server.
  channel->KeepAlive = true;  // a kept connection must not pin the channel to one server
  auto proxy = MakeProxy(message, *channel);
  std::vector<std::string> answers;
  for (int i = 0; i < 4; ++i) answers.push_back(proxy->Whoami());
  EXPECT_EQ(answers, (std::vector<std::string>{"A", "C", "A", "C"}));
  // The entries carry no " after" because no exception caused these moves.
  EXPECT_EQ(assignments, (std::vector<std::string>{"A", "C", "A", "C"}));  // no exception with them
  EXPECT_EQ(b->Requests(), 0);
  EXPECT_EQ(channel->CurrentLocator()->Name(), "C");
  EXPECT_EQ(channel->BalanceIndex(), 2);
}

// A server-side exception is a reply, not a transport failure, so the channel neither moves to B
// nor disables A.
TEST_P(SocketChannelTest, AServerExceptionIsRaisedAsItsClassWithoutFailover) {
  auto a = Server("A");
  auto b = Server("B");
  AddLocator(*channel, a->Port(), "A");
  AddLocator(*channel, b->Port(), "B");
  channel->DispatchOptions = {doFaultTolerant};
  if (!Http()) channel->SetHost("");
  auto proxy = MakeProxy(message, *channel);
  ExpectRaise<ETestServerError>([&] { proxy->Fail("ETestServerError", "boom"); },
                                "An exception was raised on the server: boom");
  // A class the client has not registered is raised as EROUnregisteredServerException, with the
  // server's type name in the message.
  ExpectRaise<EROUnregisteredServerException>([&] { proxy->Fail("ENotRegisteredHere", "odd"); },
                                              "An exception of type ENotRegisteredHere was raised on the server: odd");
  EXPECT_EQ(b->Requests(), 0);
  EXPECT_TRUE(channel->ServerLocators()->Items(0)->Enabled());
  // Only the empty target made the channel move, once.
  ASSERT_EQ(assignments.size(), 1u);
  EXPECT_EQ(assignments[0].substr(0, 8), "A after ");
}

// A Dispatch made from inside OnSendStream, while the outer call holds the channel, is refused as
// busy; the outer call still completes, and the inner request never reaches the server.
TEST_P(SocketChannelTest, ASecondDispatchFromOnSendStreamIsRefusedAsBusy) {
  auto server = Server("S");
  PointAt(*channel, *server);
  std::string inner;
  int sends = 0;
  channel->OnSendStream = [&](TStream&) {
    ++sends;
    EXPECT_TRUE(channel->Busy());
    TROBinaryMemoryStream request("PROBE");
    TMemoryStream reply;
    try {
      channel->Dispatch(&request, &reply);
    } catch (const EROChannelBusy& e) {
      inner = e.Message();
    }
  };
  auto proxy = MakeProxy(message, *channel);
  EXPECT_EQ(proxy->Sum(1, 2), 3);
  EXPECT_EQ(inner, "Channel is busy. Try again later.");
  EXPECT_EQ(sends, 1);
  EXPECT_FALSE(channel->Busy());
  EXPECT_EQ(server->Seen(), (std::vector<std::string>{"Sum"}));
}

TEST_P(SocketChannelTest, AStallingServerFailsTheCallAfterTheReadTimeout) {
  auto server = Server("S");
  server->SetMode(ServerMode::Stall);
  PointAt(*channel, *server);
  // A 200 ms ReadTimeout bounds the wait for reply bytes from a server that never answers; the
  // channel is idle again after the failure.
  channel->NetClient()->ReadTimeout = 200;
  auto proxy = MakeProxy(message, *channel);
  ExpectRaise<EIdReadTimeout>([&] { proxy->Sum(1, 2); }, "Read Timeout");
  EXPECT_FALSE(channel->Busy());
}

TEST_P(SocketChannelTest, EncryptedCallsWithEveryMethod) {
  auto server = Server("S");
  PointAt(*channel, *server);
  auto proxy = MakeProxy(message, *channel);
  // Every method is tried with a 5000-byte payload, and compression is combined only with
  // Rijndael.
  for (TROEncryptionMethod method : {tetDES, tetBlowfish, tetTwoFish, tetRijndael}) {
    server->SetEncryption(method);
    channel->Encryption()->EncryptionMethod = method;
    channel->Encryption()->UseCompression = method == tetRijndael;
    EXPECT_EQ(proxy->Echo(std::string(5000, 'x')), std::string(5000, 'x')) << int(method);
  }
}

TEST_P(SocketChannelTest, EncryptionOnOneSideOnlyIsNamedInTheFailure) {
  auto server = Server("S");
  PointAt(*channel, *server);
  auto proxy = MakeProxy(message, *channel);
  const std::string text =
      "Invalid binary header. It seems that encryption is active on the other side of the communication, but "
      "not locally?";

  // Only the server encrypts, so the client cannot read the reply header and raises
  // EROInvalidStream itself.
  server->SetEncryption(tetBlowfish);
  try {
    proxy->Sum(1, 2);
    ADD_FAILURE() << "no exception";
  } catch (const EROInvalidStream& e) {
    EXPECT_EQ(e.Message().substr(0, text.size()), text);
  }

  // The other way round the server cannot read the request and says so in an exception reply.
  server->SetEncryption(tetNone);
  channel->Encryption()->EncryptionMethod = tetBlowfish;
  try {
    proxy->Sum(1, 2);
    ADD_FAILURE() << "no exception";
  } catch (const EROUnregisteredServerException& e) {
    EXPECT_NE(e.Message().find(text), std::string::npos) << e.Message();
  }
}

INSTANTIATE_TEST_SUITE_P(Protocols, SocketChannelTest, ::testing::Values(ServerProtocol::Http, ServerProtocol::Tcp),
                         ProtocolName);

}  // namespace
