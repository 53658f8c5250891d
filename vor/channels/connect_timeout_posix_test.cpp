// The connect wait of both channels is bounded by NetClient.ConnectTimeout. A listening socket
// whose accept queue is full (backlog 0, one connection waiting, nobody accepting) drops further
// handshakes on Linux, so a connect to it waits until its limit.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "vor/channels/channel_test_util.h"
#include "vor/net/exceptions.h"

using namespace vor;
using namespace vortest;

namespace {

// A port that accepts no handshake: its queue is full and never drained.
class FullListener {
 public:
  FullListener() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 0);
    socklen_t n = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    for (int i = 0; i < 3; ++i) {
      const int s = socket(AF_INET, SOCK_STREAM, 0);
      fcntl(s, F_SETFL, O_NONBLOCK);
      connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers_.push_back(s);
    }
  }
  ~FullListener() {
    for (int s : fillers_) close(s);
    close(listener_);
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  int Port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

class ConnectTimeoutTest : public ::testing::TestWithParam<ServerProtocol> {};

TEST_P(ConnectTimeoutTest, AConnectThatGetsNoAnswerGivesUpAtTheLimit) {
  FullListener listener;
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
