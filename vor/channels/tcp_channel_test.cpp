// The TCP channel: frames as bytes, and the rules of the connection it keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vor/channels/channel_test_util.h"
#include "vor/net/exceptions.h"
#include "vor/net/socket_handle.h"
#include "vor/platform/clock.h"

namespace {

using namespace vor;
using namespace vortest;

// Builds a frame as the channel sends it: a 4-byte length, most significant byte first, then the
// payload; for "abc" that is 00 00 00 03 followed by "abc".
std::string Frame(std::string_view payload) {
  const auto n = static_cast<uint32_t>(payload.size());
  std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
  return out + std::string(payload);
}

// Host and port have no storage of their own: CreateClient's defaults show through, the setters
// write into the client, and PeerAddress is empty before any connection.
TEST(TCPChannel, DefaultsAndTargetLiveInTheClient) {
  TROTCPChannel channel;
  EXPECT_EQ(channel.Host(), "127.0.0.1");
  EXPECT_EQ(channel.Port(), 8090);
  EXPECT_EQ(channel.NetClient()->Name(), "InternalNetClient");
  EXPECT_TRUE(channel.NetClient()->IsSubComponent());
  channel.SetHost("example.org");
  channel.SetPort(9);
  EXPECT_EQ(channel.NetClient()->Host(), "example.org");
  EXPECT_EQ(channel.NetClient()->Port(), 9);
  EXPECT_EQ(channel.PeerAddress(), "");
  EXPECT_EQ(channel.TransportObject(), &channel);
}

struct FrameCase {
  const char* label;
  std::string replyBytes;  // what the peer sends back, in pieces of 1 and 3 bytes
  std::string expected;    // the reply stream
};

// Each case uses a fresh peer; the reply arrives in 1- and 3-byte pieces, so the channel has to
// assemble a frame across partial reads.
TEST(TCPChannel, FramesGoOutAndComeBackAsBytes) {
  const std::vector<FrameCase> cases = {
      {"ten bytes", Frame("0123456789"), "0123456789"},
      {"empty reply", Frame(""), ""},
      {"bytes after the frame stay unread", Frame("abc") + "XYZ", "abc"},
      {"negative length", std::string("\xFF\xFF\xFF\xFF", 4), ""},
  };
  for (const FrameCase& c : cases) {
    std::string received;
    // 14 bytes are the 4-byte length prefix plus the 10-byte request.
    LoopbackPeer peer([&](PeerConnection& conn, int) {
      received = conn.Read(14);
      conn.SendInPieces(c.replyBytes, {1, 3});
      conn.WaitForClose(2000);
    });
    TROTCPChannel channel;
    channel.SetPort(peer.Port());
    TROBinaryMemoryStream request("ABCDEFGHIJ");
    TMemoryStream reply;
    channel.Dispatch(&request, &reply);
    // The request goes out as 00 00 00 0A followed by the ten letters.
    EXPECT_EQ(Hex(received), Hex(std::string("\0\0\0\x0A", 4) + "ABCDEFGHIJ")) << c.label;
    EXPECT_EQ(std::string(reply.View()), c.expected) << c.label;
    // The reply stream is left at position 0, whatever the case.
    EXPECT_EQ(reply.Position(), 0) << c.label;
  }
}

// The first connection answers with its frame plus a stray one that no request asked for; with
// KeepAlive the second call has to notice the stray bytes and open the second connection instead
// of reading "stray" as its reply.
TEST(TCPChannel, BytesNoRequestAskedForAreNotTakenForTheNextReply) {
  LoopbackPeer peer(
      [](PeerConnection& conn, int index) {
        conn.Read(5);
        conn.Send(index == 0 ? Frame("one") + Frame("stray") : Frame("two"));
        conn.WaitForClose(2000);
      },
      2);
  TROTCPChannel channel;
  channel.SetPort(peer.Port());
  channel.KeepAlive = true;
  TROBinaryMemoryStream request("x");
  TMemoryStream reply;
  channel.Dispatch(&request, &reply);
  EXPECT_EQ(std::string(reply.View()), "one");
  // The pause lets the stray frame reach the client's buffer before the reuse check runs.
  platform::Sleep(30);  // the stray frame arrives meanwhile
  TMemoryStream second;
  channel.Dispatch(&request, &second);
  EXPECT_EQ(std::string(second.View()), "two");
  EXPECT_EQ(peer.Accepted(), 2);
  channel.NetClient()->Disconnect();
}

class TCPConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { PointAt(channel, server); }
  TestServer server{ServerProtocol::Tcp, "S"};
  TROTCPChannel channel;
  TROBinMessage message;
};

TEST_F(TCPConnectionTest, WithoutKeepAliveEveryCallHasItsOwnConnection) {
  auto proxy = MakeProxy(message, channel);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(proxy->Sum(i, 1), i + 1);
  // Without KeepAlive every call connects anew and the client is left disconnected.
  EXPECT_EQ(server.Connections(), 3);
  EXPECT_FALSE(channel.NetClient()->Connected());
}

TEST_F(TCPConnectionTest, KeepAliveReusesOneConnection) {
  channel.KeepAlive = true;
  auto proxy = MakeProxy(message, channel);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(proxy->Sum(i, 1), i + 1);
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_TRUE(channel.NetClient()->Connected());
  EXPECT_EQ(channel.PeerAddress(), "127.0.0.1");
}

// A fresh server for each setting. With KeepAlive the first two calls share one connection, the
// failed second call closes it, and the third opens connection 2; without KeepAlive each of the
// three calls opens its own, so 3.
TEST_F(TCPConnectionTest, AFailedCallClosesTheConnectionEvenWithKeepAlive) {
  for (bool keepAlive : {false, true}) {
    TestServer s(ServerProtocol::Tcp, "S");
    PointAt(channel, s);
    channel.KeepAlive = keepAlive;
    channel.NetClient()->ReadTimeout = 200;
    auto proxy = MakeProxy(message, channel);
    EXPECT_EQ(proxy->Sum(1, 1), 2);
    s.SetMode(ServerMode::Stall);
    EXPECT_THROW(proxy->Sum(2, 2), EIdReadTimeout);
    EXPECT_FALSE(channel.NetClient()->Connected()) << keepAlive;
    // The stalled server may still answer on the old connection; the next call must not read
    // that answer as its own.
    s.SetMode(ServerMode::Normal);
    EXPECT_EQ(proxy->Sum(3, 3), 6);
    EXPECT_EQ(s.Connections(), keepAlive ? 2 : 3);
  }
}

// The server closes after every reply; the pause lets that close arrive, so each reuse check finds
// the connection gone and the three calls make three connections.
TEST_F(TCPConnectionTest, AConnectionTheServerClosedIsReplacedBeforeTheNextCall) {
  channel.KeepAlive = true;
  server.SetMode(ServerMode::CloseAfterReply);
  auto proxy = MakeProxy(message, channel);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(proxy->Sum(i, 1), i + 1);
    platform::Sleep(30);  // the server's close arrives meanwhile
  }
  EXPECT_EQ(server.Connections(), 3);
}

TEST_F(TCPConnectionTest, DisableNagleSetsNoDelayOnEveryNewConnection) {
  channel.KeepAlive = true;
  auto proxy = MakeProxy(message, channel);
  for (bool disable : {false, true}) {
    // DisableNagle takes effect only on a new connection, so the kept one is dropped before each
    // call.
    channel.NetClient()->Disconnect();
    channel.DisableNagle = disable;
    proxy->Sum(1, 1);
    int value = -1;
    int size = sizeof value;
    ASSERT_EQ(platform::SocketGetOption(channel.NetClient()->Binding()->Handle(), platform::kIpProtoTcp,
                                        platform::kTcpNoDelay, &value, &size),
              0);
    // TCP_NODELAY reads back as set only when DisableNagle was on for that connection.
    EXPECT_EQ(value != 0, disable);
  }
}

// A channel that records how a locator is applied to it.
class TRecordingTCPChannel : public TROTCPChannel {
  VOR_CLASS(TRecordingTCPChannel, TROTCPChannel)
  using TROTCPChannel::TROTCPChannel;
  std::vector<std::string> log;
  void SetHost(const std::string& aValue) override {
    log.push_back("Host " + aValue);
    TROTCPChannel::SetHost(aValue);
  }
  void SetPort(int32_t aValue) override {
    log.push_back("Port " + std::to_string(aValue));
    TROTCPChannel::SetPort(aValue);
  }
};

// Applying a locator sets the port before the host, and the host arrives trimmed of its spaces; a
// port of 0 is taken as it is.
TEST(TCPChannel, ALocatorSetsThePortFirstThenTheHost) {
  TRecordingTCPChannel channel;
  TROServerLocator* locator = channel.ServerLocators()->Add(" example.org ", 0);
  channel.AssignServerLocator(locator, nullptr);
  EXPECT_EQ(channel.log, (std::vector<std::string>{"Port 0", "Host example.org"}));
  EXPECT_EQ(channel.Port(), 0);
}

// The check names the channel in its message; a locator fills the empty target only once
// fault-tolerant dispatch is on, and then Host and Port take the locator's values.
TEST(TCPChannel, AnEmptyHostFailsTheCheckUnlessALocatorFillsIt) {
  TROTCPChannel channel;
  channel.SetName("Tcp");
  channel.SetHost("");
  ExpectRaise<EROException>([&] { channel.CheckProperties(); }, "Tcp.Host must be set.");
  channel.ServerLocators()->Add("10.0.0.1", 7);
  ExpectRaise<EROException>([&] { channel.CheckProperties(); }, "Tcp.Host must be set.");
  channel.DispatchOptions = {doFaultTolerant};
  channel.CheckProperties();
  EXPECT_EQ(channel.Host(), "10.0.0.1");
  EXPECT_EQ(channel.Port(), 7);
}

}  // namespace
