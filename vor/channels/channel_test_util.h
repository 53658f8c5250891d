// Helpers shared by the channel tests (included by *_test.cpp only).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/channel_test_server.h"
#include "tests/support/loopback_peer.h"
#include "vor/channels/http_channel.h"
#include "vor/channels/tcp_channel.h"
#include "vor/platform/main_thread.h"
#include "vor/remoting/bin_message.h"
#include "vor/remoting/binary_stream.h"
#include "vor/remoting/remoting_test_util.h"
#include "vor/remoting/ro_exceptions.h"

namespace vortest {

// An exception class both sides of the tests know (registered while a test needs it).
class ETestServerError : public vor::EROException {
  VOR_EXCEPTION(ETestServerError, vor::EROException)
  using vor::EROException::EROException;
};

inline std::unique_ptr<vor::TROCustomSocketChannel> MakeChannel(ServerProtocol protocol) {
  if (protocol == ServerProtocol::Http) return std::make_unique<vor::TROHTTPChannel>();
  return std::make_unique<vor::TROTCPChannel>();
}

inline void PointAt(vor::TROCustomSocketChannel& channel, const TestServer& server) {
  if (auto* http = channel.As<vor::TROHTTPChannel>()) {
    http->SetTargetURL(server.Url());
  } else {
    channel.SetHost("127.0.0.1");
    channel.SetPort(server.Port());
  }
}

inline vor::TROServerLocator* AddLocator(vor::TROTransportChannel& channel, int port, const std::string& name) {
  vor::TROServerLocator* locator = channel.ServerLocators()->Add("127.0.0.1", port, name);
  locator->SetHTTPDispatcher("bin");
  return locator;
}

inline vor::ComPtr<ITestService> MakeProxy(vor::TROMessage& message, vor::TROTransportChannel& channel) {
  auto* proxy = new TTestService_Proxy(vor::ComPtr<vor::IROMessage>(&message),
                                       vor::ComPtr<vor::IROChannel>(static_cast<vor::IROChannel*>(&channel)));
  return vor::ComPtr<ITestService>::QueryFrom(static_cast<vor::TROProxy*>(proxy));
}

// Runs the host's main-thread queue (the test thread is the main thread) until `done` holds or
// the time runs out; answers `done()`.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    vor::platform::CheckSynchronize(5);
  }
  return true;
}

inline std::string ProtocolName(const ::testing::TestParamInfo<ServerProtocol>& info) {
  return info.param == ServerProtocol::Http ? "Http" : "Tcp";
}

}  // namespace vortest
