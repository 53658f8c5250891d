// Connecting by IPv6 address and by names with several addresses: the loopback ::1 (skipped where
// the machine has none), and names answered through the stack's replaceable lookup so the order
// and kind of each address's failure is known.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/full_listener.h"
#include "tests/support/loopback_peer.h"
#include "vor/core/stream.h"
#include "vor/net/exceptions.h"
#include "vor/net/http.h"
#include "vor/net/io_handler.h"
#include "vor/net/stack.h"
#include "vor/net/tcp_client.h"

namespace vor {
namespace {

using vortest::LoopbackPeer;
using vortest::PeerConnection;

// Names answered from a table while the test runs.
class NameTable {
 public:
  explicit NameTable(std::vector<std::string> addresses) {
    TIdStack::SetNameLookup([addresses](const std::string&) { return addresses; });
  }
  ~NameTable() { TIdStack::SetNameLookup(nullptr); }
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;
};

TEST(IPv6, TheTcpClientConnectsToTheLoopbackWithOrWithoutBrackets) {
  if (!vortest::HasIPv6Loopback()) GTEST_SKIP() << vortest::kNoIPv6Loopback;
  std::vector<std::string> got;
  LoopbackPeer peer(
      [&](PeerConnection& c, int) {
        got.push_back(c.Read(6));
        c.Send("ok");
        c.WaitForClose();
      },
      2, "::1");
  for (const char* host : {"::1", "[::1]"}) {
    SCOPED_TRACE(host);
    TIdTCPClient client;
    client.SetHost(host);
    client.SetPort(peer.Port());
    client.ReadTimeout = 5000;
    std::vector<std::string> status;
    client.OnStatus = [&](TObject*, TIdStatus, const std::string& text) { status.push_back(text); };
    client.Connect();
    EXPECT_EQ(client.Binding()->PeerIP, "::1");
    EXPECT_EQ(client.Binding()->PeerPort, peer.Port());
    EXPECT_EQ(client.Binding()->IP, "::1");
    client.WriteText("hello\n");
    EXPECT_EQ(client.ReadString(2), "ok");
    client.Disconnect();
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.front(), "Connecting to ::1.");
  }
  EXPECT_EQ(got, (std::vector<std::string>{"hello\n", "hello\n"}));
}

TEST(IPv6, AnHttpRequestNamesItsHostInBrackets) {
  if (!vortest::HasIPv6Loopback()) GTEST_SKIP() << vortest::kNoIPv6Loopback;
  std::string request;
  LoopbackPeer peer(
      [&](PeerConnection& c, int) {
        request = c.ReadHttpRequest();
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        c.WaitForClose();
      },
      1, "::1");
  TIdHTTP http;
  http.ReadTimeout = 5000;
  const std::string url = peer.Url("/dir/doc?x=1");
  ASSERT_EQ(url, "http://[::1]:" + std::to_string(peer.Port()) + "/dir/doc?x=1");
  EXPECT_EQ(http.Get(url), "ok");
  EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /dir/doc?x=1 HTTP/1.1");
  EXPECT_NE(request.find("\r\nHost: [::1]:" + std::to_string(peer.Port()) + "\r\n"), std::string::npos) << request;
}

TEST(IPv6, ASocks5ServerIsAskedForAnIPv6TargetByItsAddress) {
  std::string greeting, request;
  LoopbackPeer socks([&](PeerConnection& c, int) {
    greeting = c.Read(3);
    c.Send(std::string("\x05\x00", 2));
    request = c.Read(22);
    c.Send(std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x1f\x90", 10));
    c.Send("ok");
    c.WaitForClose();
  });
  TIdIOHandlerSocket handler;
  handler.SocksInfo()->Version = svSocks5;
  handler.SocksInfo()->Host = "127.0.0.1";
  handler.SocksInfo()->Port = socks.Port();
  TIdTCPClient client;
  client.SetIOHandler(&handler);
  client.SetHost("[2001:db8::7]");
  client.SetPort(8080);
  client.ReadTimeout = 5000;
  client.Connect(5000);
  EXPECT_EQ(client.ReadString(2), "ok");
  client.Disconnect();
  EXPECT_EQ(greeting, std::string("\x05\x01\x00", 3));
  EXPECT_EQ(request, std::string("\x05\x01\x00\x04\x20\x01\x0d\xb8", 8) + std::string(10, '\0') +
                         std::string("\x00\x07\x1f\x90", 4));
}

TEST(AddressList, ANameIsTriedAddressByAddressUntilOneConnects) {
  // The name's first address refuses (nothing listens on ::1 at that port, or the machine has no
  // IPv6); the second is the peer.
  LoopbackPeer peer([&](PeerConnection& c, int) { c.WaitForClose(); });
  NameTable names({"::1", "127.0.0.1"});
  TIdTCPClient client;
  client.SetHost("two.example");
  client.SetPort(peer.Port());
  std::vector<std::string> status;
  client.OnStatus = [&](TObject*, TIdStatus, const std::string& text) { status.push_back(text); };
  client.Connect();
  EXPECT_EQ(client.Binding()->PeerIP, "127.0.0.1");
  client.Disconnect();
  EXPECT_EQ(status,
            (std::vector<std::string>{"Resolving hostname two.example.", "Connecting to ::1.",
                                      "Connecting to 127.0.0.1.", "Connected.", "Disconnecting.", "Disconnected."}));
}

TEST(AddressList, WhenEveryAddressFailsTheLastFailureIsRaised) {
  const int port = vortest::UnusedPort();
  NameTable names({"127.0.0.1", "::1"});
  TIdTCPClient client;
  client.SetHost("two.example");
  client.SetPort(port);
  std::vector<std::string> status;
  client.OnStatus = [&](TObject*, TIdStatus, const std::string& text) { status.push_back(text); };
  try {
    client.Connect();
    ADD_FAILURE() << "connected to a closed port";
  } catch (const EIdSocketError& e) {
    // ::1 refuses, or is not there at all on a machine without IPv6: either way its error.
    EXPECT_NE(e.LastError, 0);
  }
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(status, (std::vector<std::string>{"Resolving hostname two.example.", "Connecting to 127.0.0.1.",
                                              "Connecting to ::1."}));

  // A bound local address leaves only the peers of its family.
  client.BoundIP = "127.0.0.1";
  status.clear();
  try {
    client.Connect();
    ADD_FAILURE() << "connected to a closed port";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.LastError, 10061);
  }
  EXPECT_EQ(status, (std::vector<std::string>{"Resolving hostname two.example.", "Connecting to 127.0.0.1."}));
  NameTable sixOnly({"::1"});
  try {
    client.Connect();
    ADD_FAILURE() << "connected without a peer of the bound family";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.LastError, 10047);
  }
}

TEST(AddressList, TheConnectTimeoutBoundsEachAddressAndTheLastFailureIsRaised) {
  // A listener that never accepts, with its queue filled: further handshakes go unanswered. The
  // same port on 127.0.0.2 has no listener and refuses.
  vortest::FullListener listener;
  if (!listener.Full()) GTEST_SKIP() << vortest::kAcceptsEveryHandshake;
  const uint16_t port = listener.Port();
  TIdTCPClient client;
  client.SetHost("two.example");
  client.SetPort(port);
  client.ConnectTimeout = 300;
  {
    // Silent first, refusing last: the wait for the first is bounded, the refusal is raised.
    NameTable names({"127.0.0.1", "127.0.0.2"});
    const auto start = std::chrono::steady_clock::now();
    try {
      client.Connect();
      ADD_FAILURE() << "connected to a full queue";
    } catch (const EIdConnectException& e) {
      EXPECT_STREQ(e.what(), "Socket Error # 10061\r\nConnection refused.");
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::seconds(5));
  }
  {
    // Refusing first, silent last: the time-out is raised.
    NameTable names({"127.0.0.2", "127.0.0.1"});
    EXPECT_THROW(client.Connect(), EIdConnectTimeout);
  }
  {
    // Two silent addresses: each has its own limit.
    NameTable names({"127.0.0.1", "127.0.0.1"});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(client.Connect(), EIdConnectTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(550));
  }
  EXPECT_FALSE(client.Connected());
}

}  // namespace
}  // namespace vor
