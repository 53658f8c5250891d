// Socket facility cases that concern every backend alike: start-up counting, option values,
// IPv6 sockets and name lookup.
#include "vor/platform/socket.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/loopback_peer.h"

namespace vor::platform {
namespace {

// Two start-ups and one clean-up leave one user, so a socket must still open.
TEST(Socket, StartupIsCountedSoOneUsersCleanupLeavesTheOthersSockets) {
  SocketStartupFailure failure;
  ASSERT_TRUE(SocketStartup(failure)) << failure.text;
  ASSERT_TRUE(SocketStartup(failure)) << failure.text;
  // The second user is done with its own start-up.
  SocketCleanup();  // the second user is done; the first still works
  const SocketHandle s = SocketOpenStream();
  EXPECT_NE(s, kInvalidSocket) << "error " << LastSocketError();
  if (s != kInvalidSocket) SocketClose(s);
  // This clean-up balances the first start-up.
  SocketCleanup();
}

// The option is set to 1 and then to 0, and each read-back must fill a whole int and agree in
// truth value.
TEST(Socket, BooleanOptionsReadBackAsWholeIntegers) {
  SocketStartupFailure failure;
  ASSERT_TRUE(SocketStartup(failure)) << failure.text;
  const SocketHandle s = SocketOpenStream();
  ASSERT_NE(s, kInvalidSocket);
  // Clearing after setting shows that 0 reads back as false, not merely that a value was kept.
  for (const int set : {1, 0}) {
    ASSERT_EQ(SocketSetOption(s, kIpProtoTcp, kTcpNoDelay, &set, sizeof set), 0);
    // The read-back is compared as a truth value, since any nonzero counts as set.
    int value = -1;  // every byte set: a backend that fills one byte would leave the rest
    int size = sizeof value;
    ASSERT_EQ(SocketGetOption(s, kIpProtoTcp, kTcpNoDelay, &value, &size), 0);
    EXPECT_EQ(size, static_cast<int>(sizeof value));
    EXPECT_EQ(value != 0, set != 0) << "value " << value;
  }
  SocketClose(s);
  SocketCleanup();
}

TEST(Socket, IPv6SocketsListenConnectAndReportTheirAddresses) {
  // Skipped where the machine has no IPv6 loopback.
  if (!vortest::HasIPv6Loopback()) GTEST_SKIP() << vortest::kNoIPv6Loopback;
  SocketStartupFailure failure;
  ASSERT_TRUE(SocketStartup(failure)) << failure.text;
  const SocketHandle listener = SocketOpenStream(kFamilyIPv6);
  ASSERT_NE(listener, kInvalidSocket);
  // Port 0 lets the system choose; the chosen port is read back below.
  ASSERT_EQ(SocketBind(listener, "::1", 0), 0) << LastSocketError();
  ASSERT_EQ(SocketListen(listener, 4), 0);
  std::string ip;
  uint16_t port = 0;
  ASSERT_EQ(SocketLocalAddress(listener, ip, port), 0);
  EXPECT_EQ(ip, "::1");
  ASSERT_NE(port, 0);

  const SocketHandle client = SocketOpenStream(kFamilyIPv6);
  ASSERT_NE(client, kInvalidSocket);
  ASSERT_EQ(SocketConnect(client, "::1", port), 0) << LastSocketError();
  std::string peerIp;
  uint16_t peerPort = 0;
  const SocketHandle served = SocketAccept(listener, &peerIp, &peerPort);
  ASSERT_NE(served, kInvalidSocket);
  EXPECT_EQ(peerIp, "::1");
  std::string clientIp;
  uint16_t clientPort = 0;
  ASSERT_EQ(SocketLocalAddress(client, clientIp, clientPort), 0);
  // The client's local port equals the peer port the accept reported, so the accept saw this very
  // connection.
  EXPECT_EQ(clientPort, peerPort);
  ASSERT_EQ(SocketPeerAddress(client, ip, port), 0);
  EXPECT_EQ(ip, "::1");
  EXPECT_EQ(SocketSend(client, "six", 3), 3);
  char got[3] = {};
  // Bounds the wait at 5000 ms; 1 means something can be read before SocketRecv is called.
  ASSERT_EQ(SocketWaitReadable(served, 5000), 1);
  EXPECT_EQ(SocketRecv(served, got, 3), 3);
  EXPECT_EQ(std::string(got, 3), "six");

  // An IPv6 socket takes IPv6 only: no IPv4 peer, no IPv4 address.
  const SocketHandle other = SocketOpenStream(kFamilyIPv6);
  // An IPv4 address on an IPv6 socket fails, as the header's one-family rule requires.
  EXPECT_EQ(SocketConnect(other, "127.0.0.1", port), -1);
  // "::1::" is not valid address text; the error number checked next is the one from this call.
  EXPECT_EQ(SocketConnect(other, "::1::", port), -1);
  EXPECT_EQ(LastSocketError(), 10049);
  // Every handle opened in the test is closed before the clean-up that balances its start-up.
  for (const SocketHandle s : {other, served, client, listener}) SocketClose(s);
  SocketCleanup();
}

TEST(Socket, NameLookupAnswersEveryAddressAsText) {
  SocketStartupFailure failure;
  ASSERT_TRUE(SocketStartup(failure)) << failure.text;
  std::vector<std::string> ips;
  // A numeric address resolves to itself, as exactly one entry.
  ASSERT_EQ(ResolveHostAddresses("::1", ips), 0) << LastSocketError();
  EXPECT_EQ(ips, std::vector<std::string>{"::1"});
  ASSERT_EQ(ResolveHostAddresses("127.0.0.1", ips), 0) << LastSocketError();
  EXPECT_EQ(ips, std::vector<std::string>{"127.0.0.1"});
  // localhost may also give ::1 and the order is not fixed, so only membership is checked.
  ASSERT_EQ(ResolveHostAddresses("localhost", ips), 0) << LastSocketError();
  EXPECT_NE(std::find(ips.begin(), ips.end(), "127.0.0.1"), ips.end());
  for (const std::string& ip : ips) EXPECT_TRUE(ip == "127.0.0.1" || ip == "::1") << ip;
  // The list is preset so the failing lookup below can be shown to empty it.
  ips = {"stale"};
  EXPECT_EQ(ResolveHostAddresses("no-such-host.invalid", ips), -1);
  // Either of two lookup error numbers is accepted.
  EXPECT_TRUE(LastSocketError() == 11001 || LastSocketError() == 11002) << LastSocketError();
  EXPECT_TRUE(ips.empty());
  EXPECT_EQ(AddressFamilyOf("::1"), kFamilyIPv6);
  EXPECT_EQ(AddressFamilyOf("10.0.0.1"), kFamilyIPv4);
  // "" holds no colon, so it counts as IPv4.
  EXPECT_EQ(AddressFamilyOf(""), kFamilyIPv4);
  SocketCleanup();
}

TEST(Socket, IPv4NameLookupAnswersOneIPv4Address) {
  SocketStartupFailure failure;
  ASSERT_TRUE(SocketStartup(failure)) << failure.text;
  std::string ip;
  // A numeric IPv4 address resolves to itself.
  ASSERT_EQ(ResolveHostIPv4("127.0.0.1", ip), 0) << LastSocketError();
  EXPECT_EQ(ip, "127.0.0.1");
  ip.clear();
  ASSERT_EQ(ResolveHostIPv4("localhost", ip), 0) << LastSocketError();
  // The IPv4-only lookup answers the first IPv4 address of localhost.
  EXPECT_EQ(ip, "127.0.0.1");
  // A failed lookup answers -1; ip is not checked here.
  EXPECT_EQ(ResolveHostIPv4("no-such-host.invalid", ip), -1);
  EXPECT_TRUE(LastSocketError() == 11001 || LastSocketError() == 11002) << LastSocketError();
  SocketCleanup();
}

}  // namespace
}  // namespace vor::platform
