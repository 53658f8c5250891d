// The TCP and HTTP channels call the sample server listening on the IPv6 loopback ::1 (skipped
// where the machine has none): by address, in brackets, by URL and through a server locator.
#include <gtest/gtest.h>

#include "SampleLibrary.h"
#include "sample/sample_server.h"
#include "tests/support/loopback_peer.h"
#include "vor/channels/http_channel.h"
#include "vor/channels/tcp_channel.h"
#include "vor/remoting/bin_message.h"

namespace vorsample {
namespace {

using namespace vor;

class SampleServerOnIPv6 : public testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterClasses(); }
  static void TearDownTestSuite() { UnregisterClasses(); }

  void SetUp() override {
    if (!vortest::HasIPv6Loopback()) GTEST_SKIP() << vortest::kNoIPv6Loopback;
    TSampleServerOptions options;
    options.Address = "[::1]";
    server_ = std::make_unique<TSampleServer>(options);
    server_->Start();
  }

  ComPtr<ISampleService> ProxyFor(TROTransportChannel& channel) {
    return ComPtr<ISampleService>::QueryFrom(
        static_cast<TROProxy*>(new TSampleService_Proxy(ComPtr<IROMessage>(&message_), ComPtr<IROChannel>(&channel))));
  }

  std::unique_ptr<TSampleServer> server_;
  TROBinMessage message_;
};

TEST_F(SampleServerOnIPv6, TheTcpChannelCallsItByAddress) {
  for (const char* host : {"::1", "[::1]"}) {
    SCOPED_TRACE(host);
    TROTCPChannel channel;
    channel.SetHost(host);
    channel.SetPort(server_->TcpPort());
    channel.NetClient()->ReadTimeout = 5000;
    channel.KeepAlive = true;
    auto proxy = ProxyFor(channel);
    EXPECT_EQ(proxy->Sum(2, 40), 42);
    EXPECT_EQ(proxy->Ping(), "pong");
    EXPECT_EQ(channel.PeerAddress(), "::1");
  }
}

TEST_F(SampleServerOnIPv6, TheHttpChannelCallsItByUrlAndThroughALocator) {
  const std::string url = server_->HttpUrl();
  ASSERT_EQ(url, "http://[::1]:" + std::to_string(server_->HttpPort()) + "/bin");
  {
    TROHTTPChannel channel;
    channel.SetTargetURL(url);
    channel.Http()->ReadTimeout = 5000;
    auto proxy = ProxyFor(channel);
    EXPECT_EQ(proxy->Sum(20, 22), 42);
    EXPECT_EQ(proxy->EchoAnsiString("six"), "six");
  }
  {
    // A locator names the bare address; the URL made from it puts it in brackets.
    TROHTTPChannel channel;
    channel.Http()->ReadTimeout = 5000;
    channel.DispatchOptions.Include(doLoadBalanced);
    channel.ServerLocators()->Add("::1", server_->HttpPort(), "six")->SetHTTPDispatcher("bin");
    auto proxy = ProxyFor(channel);
    EXPECT_EQ(proxy->Sum(1, 1), 2);
    EXPECT_EQ(channel.TargetURL(), url);
  }
  EXPECT_EQ(server_->RequestCount(), 3);
}

}  // namespace
}  // namespace vorsample
