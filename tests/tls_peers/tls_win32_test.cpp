// The SChannel backend against TLS servers on the build machine's side: wine_run.py starts the
// Python servers of peers.py with certificates the openssl command made, then runs this program
// under wine with VOR_TLS_PEERS ("name=port;..."), VOR_TLS_CA (the test CA, as a Windows path) and
// VOR_TLS_PKI (the directory of the certificates and keys, as a Windows path). Without them (a plain run of the test
// program) every test is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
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
    const char* pki = std::getenv("VOR_TLS_PKI");
    if (!peers || !ca || !pki) GTEST_SKIP() << "run through tests/tls_peers/wine_run.py";
    ca_ = ca;
    pki_ = pki;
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
  std::string Pki(const std::string& file) { return pki_ + "\\" + file; }

  // An HTTP client over TLS that trusts the test CA, with a read timeout of 10 s and, when given,
  // a client certificate and key.
  struct Client {
    Client(const std::string& ca, const std::string& cert = "", const std::string& key = "") {
      http.ReadTimeout = 10000;
      tls.CAFile = ca;
      tls.CertFile = cert;
      tls.KeyFile = key;
      http.SetIOHandler(&tls);
    }
    TIdHTTP http;
    TIdSSLIOHandlerSocket tls;
  };

  std::string ca_;
  std::string pki_;
  std::map<std::string, std::string> ports_;
};

TEST_F(WineTls, VerifiedAgainstTheNamedCa) {
  Client client(ca_);
  TIdHTTP& http = client.http;
  TIdSSLIOHandlerSocket& tls = client.tls;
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
    Client client(ca_);
    TIdHTTP& http = client.http;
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

// The server of "asks" asks for a client certificate, the one of "requires" ends the handshake
// without one; /whoami answers the common name of the certificate the client sent, or "none".
TEST_F(WineTls, ClientCertificateFromPemFiles) {
  const auto whoami = [&](const std::string& peer, const std::string& cert, const std::string& key) {
    Client client(ca_, cert, key);
    return client.http.Get(Https(peer, "/whoami"));
  };
  EXPECT_EQ(whoami("asks", "", ""), "none");
  EXPECT_EQ(whoami("asks", Pki("rsaclient.pem"), Pki("rsaclient.key")), "rsaclient");
  EXPECT_EQ(whoami("requires", Pki("rsaclient.pem"), Pki("rsaclient.key")), "rsaclient");
  EXPECT_EQ(whoami("requires", Pki("rsaclient.pem"), Pki("rsaclient.rsa.key")), "rsaclient");
  // Without a key file the certificate file holds the key as well; the CA after the certificate
  // is its chain.
  const auto text = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  };
  const std::string both = Pki("rsaclient.both.pem");
  std::ofstream(both, std::ios::binary) << text(Pki("rsaclient.pem")) << text(ca_) << text(Pki("rsaclient.key"));
  EXPECT_EQ(whoami("requires", both, ""), "rsaclient");
}

TEST_F(WineTls, ServerRequiringACertificateRefusesOneWithout) {
  Client client(ca_);
  TIdHTTP& http = client.http;
  try {
    const std::string body = http.Get(Https("requires", "/whoami"));
    ADD_FAILURE() << "answered " << body;
  } catch (const EIdTLSHandshakeFailed& e) {
    EXPECT_NE(e.Message().find("client certificate"), std::string::npos) << e.Message();
  } catch (const Exception& e) {
    ADD_FAILURE() << e.ClassName() << ": " << e.Message();
  }
  EXPECT_FALSE(http.Connected());
}

// Each file that cannot give a usable certificate and key fails the settings, naming the file,
// before anything is sent: never a connection without the certificate.
TEST_F(WineTls, UnusableClientFilesFailTheSettings) {
  const std::string notPem = Pki("not-pem.key");
  std::ofstream(notPem, std::ios::binary) << "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQ\n";
  const std::string brokenKey = Pki("broken.key");
  std::ofstream(brokenKey, std::ios::binary) << "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
  const std::string sealedKey = Pki("sealed.key");
  std::ofstream(sealedKey, std::ios::binary) << "-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n"
                                                "-----END ENCRYPTED PRIVATE KEY-----\n";
  const std::string sealedRsaKey = Pki("sealed.rsa.key");
  std::ofstream(sealedRsaKey, std::ios::binary) << "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: "
                                                   "AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\n"
                                                   "AAAA\n-----END RSA PRIVATE KEY-----\n";
  const struct {
    const char* what;
    std::string cert, key, named, reason;
  } cases[] = {
      {"missing certificate file", Pki("absent.pem"), Pki("rsaclient.key"), Pki("absent.pem"), "cannot read"},
      {"key file without a certificate file", "", Pki("rsaclient.key"), Pki("rsaclient.key"), "without a certificate"},
      {"missing key file", Pki("rsaclient.pem"), Pki("absent.key"), Pki("absent.key"), "cannot read"},
      {"key file not PEM", Pki("rsaclient.pem"), notPem, notPem, "no PEM private key"},
      {"certificate file without a certificate", Pki("rsaclient.key"), Pki("rsaclient.key"), Pki("rsaclient.key"),
       "no PEM certificate"},
      {"key file without a key", Pki("rsaclient.pem"), Pki("rsaclient.pem"), Pki("rsaclient.pem"),
       "no PEM private key"},
      {"key that does not decode", Pki("rsaclient.pem"), brokenKey, brokenKey, "cannot be decoded"},
      {"encrypted key", Pki("rsaclient.pem"), sealedKey, sealedKey, "encrypted"},
      {"encrypted key, traditional form", Pki("rsaclient.pem"), sealedRsaKey, sealedRsaKey, "encrypted"},
      {"key of another certificate", Pki("rsaclient.pem"), Pki("rsaother.key"), Pki("rsaother.key"), "does not match"},
      {"RSA key for an EC certificate", Pki("client.pem"), Pki("rsaclient.key"), Pki("rsaclient.key"),
       "does not match"},
      {"EC key", Pki("client.pem"), Pki("client.key"), Pki("client.key"), "EC key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Client client(ca_, c.cert, c.key);
    TIdHTTP& http = client.http;
    try {
      const std::string body = http.Get(Https("asks", "/whoami"));
      ADD_FAILURE() << "answered " << body;
    } catch (const EIdTLSSettingsError& e) {
      EXPECT_NE(e.Message().find(c.named), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(c.reason), std::string::npos) << e.Message();
    } catch (const Exception& e) {
      ADD_FAILURE() << e.ClassName() << ": " << e.Message();
    }
    EXPECT_FALSE(http.Connected());
  }
}

}  // namespace
}  // namespace vor
