// The connect wait of both channels is bounded by NetClient.ConnectTimeout. A listening socket
// whose accept queue is full (tests/support/full_listener.h) drops further handshakes on Linux, so
// a connect to it waits until its limit.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/full_listener.h"
#include "vor/channels/channel_test_util.h"
#include "vor/net/exceptions.h"

using namespace vor;
using namespace vortest;

namespace {

class ConnectTimeoutTest : public ::testing::TestWithParam<ServerProtocol> {};

TEST_P(ConnectTimeoutTest, AConnectThatGetsNoAnswerGivesUpAtTheLimit) {
  FullListener listener;
  if (!listener.Full()) GTEST_SKIP() << kAcceptsEveryHandshake;
  auto channel = MakeChannel(GetParam());
  if (auto* http = channel->As<TROHTTPChannel>()) {
    http->SetTargetURL("http://127.0.0.1:" + std::to_string(listener.Port()) + "/bin");
  } else {
    channel->SetHost("127.0.0.1");
    channel->SetPort(listener.Port());
  }
  channel->NetClient()->ConnectTimeout = 300;
  channel->NetClient()->ReadTimeout = 0;  // the read wait is not what ends this call
  TROBinMessage message;
  auto proxy = MakeProxy(message, *channel);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(proxy->Sum(1, 2), EIdConnectTimeout);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_FALSE(channel->Busy());
}

INSTANTIATE_TEST_SUITE_P(Protocols, ConnectTimeoutTest, ::testing::Values(ServerProtocol::Http, ServerProtocol::Tcp),
                         ProtocolName);

}  // namespace
