// The SChannel backend against TLS servers on the build machine's side: wine_run.py starts the
// Python servers of peers.py with certificates the openssl command made, then runs this program
// under wine with VOR_TLS_PEERS ("name=port;...") and VOR_TLS_CA (the test CA, as a Windows path).
// Without them (a plain run of the test program) every test is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "vor/core/stream.h"
#include "vor/net/exceptions.h"
#include "vor/net/http.h"
#include "vor/net/ssl_io_handler.h"

namespace vor {
namespace {

class WineTls : public testing::Test {
 protected:
  void SetUp() override {
    const char* peers = std::getenv("VOR_TLS_PEERS");
    const char* ca = std::getenv("VOR_TLS_CA");
    if (!peers || !ca) GTEST_SKIP() << "run through tests/tls_peers/wine_run.py";
    ca_ = ca;
    std::string list = peers;
    for (std::size_t at = 0; at < list.size();) {
      std::size_t end = list.find(';', at);
      if (end == std::string::npos) end = list.size();
      const std::string item = list.substr(at, end - at);
      const std::size_t eq = item.find('=');
      if (eq != std::string::npos) ports_[item.substr(0, eq)] = item.substr(eq + 1);
      at = end + 1;
    }
  }
  std::string Https(const std::string& peer, const std::string& path, const std::string& host = "127.0.0.1") {
    return "https://" + host + ":" + ports_[peer] + path;
  }

  std::string ca_;
  std::map<std::string, std::string> ports_;
};

TEST_F(WineTls, VerifiedAgainstTheNamedCa) {
  TIdHTTP http;
  http.ReadTimeout = 10000;
  TIdSSLIOHandlerSocket tls;
  tls.CAFile = ca_;
  http.SetIOHandler(&tls);
  EXPECT_EQ(http.Get(Https("good", "/hello")), "hello over TLS");
  EXPECT_EQ(tls.Protocol(), "TLSv1.2");
  EXPECT_EQ(http.Get(Https("good", "/hello", "localhost")), "hello over TLS");
  std::string payload;
  for (int i = 0; i < 100000; ++i) payload += static_cast<char>(i * 11);
  TMemoryStream source, reply;
  source.WriteString(payload);
  http.Post(Https("good", "/echo"), source, reply);
  EXPECT_EQ(reply.View(), payload);
}

TEST_F(WineTls, EachBadServerFailsWithItsCause) {
  const auto failure = [&](const std::string& url) -> std::string {
    TIdHTTP http;
    http.ReadTimeout = 10000;
    TIdSSLIOHandlerSocket tls;
    tls.CAFile = ca_;
    http.SetIOHandler(&tls);
    try {
      http.Get(url);
    } catch (const Exception& e) {
      EXPECT_FALSE(http.Connected());
      return std::string(e.ClassName()) + (e.Message().empty() ? "" : ": " + e.Message());
    }
    return "accepted";
  };
  const auto is = [](const std::string& outcome, const std::string& cls) { return outcome.rfind(cls + ":", 0) == 0; };
  const std::string selfSigned = failure(Https("selfsigned", "/hello"));
  EXPECT_TRUE(is(selfSigned, "EIdTLSUntrustedCertificate")) << selfSigned;
  const std::string expired = failure(Https("expired", "/hello"));
  EXPECT_TRUE(is(expired, "EIdTLSCertificateExpired")) << expired;
  const std::string otherAddress = failure(Https("otherhost", "/hello"));
  EXPECT_TRUE(is(otherAddress, "EIdTLSHostNameMismatch")) << otherAddress;
  const std::string otherName = failure(Https("otherhost", "/hello", "localhost"));
  EXPECT_TRUE(is(otherName, "EIdTLSHostNameMismatch")) << otherName;
  const std::string old = failure(Https("old", "/hello"));
  EXPECT_TRUE(is(old, "EIdTLSProtocolVersion")) << old;
}

TEST_F(WineTls, SystemStoreAndVerificationOff) {
  {
    TIdHTTP http;
    TIdSSLIOHandlerSocket tls;
    http.SetIOHandler(&tls);
    EXPECT_THROW(http.Get(Https("good", "/hello")), EIdTLSUntrustedCertificate);
  }
  TIdHTTP http;
  TIdSSLIOHandlerSocket tls;
  tls.VerifyPeer = false;
  http.SetIOHandler(&tls);
  EXPECT_EQ(http.Get(Https("selfsigned", "/hello")), "hello over TLS");
}

}  // namespace
}  // namespace vor
