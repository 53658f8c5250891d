// TLS, HTTP proxies and SOCKS against servers nobody here wrote: Python's ssl module serving HTTPS
// with certificates the openssl command makes for the test (a CA, a good server certificate, one for
// another name, an expired one, a self-signed one, a client certificate), a server that speaks only
// TLS 1.0/1.1, servers that require a client certificate (TLS 1.3 and TLS 1.2), Python HTTP proxies
// (with and without Basic credentials) and SOCKS 4/4A/5 servers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "tests/net_peers/child_process.h"
#include "tests/support/temp_dir.h"
#include "vor/core/stream.h"
#include "vor/net/exceptions.h"
#include "vor/net/http.h"
#include "vor/net/ssl_io_handler.h"

namespace vor {
namespace {

std::string Python() {
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

std::string PeerScript() {
  return std::string(VOR_SOURCE_DIR) + "/tests/tls_peers/peers.py";
}

// One running peer and the port it announced (0: it did not start).
struct Peer {
  std::unique_ptr<vortest::ChildProcess> process;
  int port = 0;
};

Peer StartPeer(std::vector<std::string> args) {
  Peer p;
  args.insert(args.begin(), {Python(), PeerScript()});
  p.process = std::make_unique<vortest::ChildProcess>(args);
  const std::string line = p.process->ReadLine();
  p.port = line.empty() ? 0 : std::stoi(line);
  return p;
}

class TlsPeers : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new vortest::TempDir;
    const std::string script = std::string(VOR_SOURCE_DIR) + "/tests/tls_peers/make_certs.sh";
    if (std::system(("sh " + script + " " + dir_->Path() + " >/dev/null 2>&1").c_str()) != 0) return;
    peers_ = new std::map<std::string, Peer>;
    auto& p = *peers_;
    p["good"] = StartPeer({"https", Pki("server.pem"), Pki("server.key"), "--client-ca", Pki("ca.pem")});
    p["otherhost"] = StartPeer({"https", Pki("otherhost.pem"), Pki("otherhost.key")});
    p["expired"] = StartPeer({"https", Pki("expired.pem"), Pki("expired.key")});
    p["selfsigned"] = StartPeer({"https", Pki("selfsigned.pem"), Pki("selfsigned.key")});
    p["old"] = StartPeer({"https", Pki("server.pem"), Pki("server.key"), "--max-version", "TLSv1_1"});
    p["requires"] = StartPeer(
        {"https", Pki("server.pem"), Pki("server.key"), "--client-ca", Pki("ca.pem"), "--require-client-cert"});
    p["requires12"] = StartPeer({"https", Pki("server.pem"), Pki("server.key"), "--client-ca", Pki("ca.pem"),
                                 "--require-client-cert", "--max-version", "TLSv1_2"});
    p["proxy"] = StartPeer({"proxy"});
    p["authproxy"] = StartPeer({"proxy", "--auth", "pat:open sesame"});
    p["socks"] = StartPeer({"socks"});
    p["authsocks"] = StartPeer({"socks", "--auth", "sam:pw5"});
    Peer plain;
    plain.process = std::make_unique<vortest::ChildProcess>(
        std::vector<std::string>{Python(), std::string(VOR_SOURCE_DIR) + "/tests/net_peers/http_peer.py"});
    const std::string line = plain.process->ReadLine();
    plain.port = line.empty() ? 0 : std::stoi(line);
    p["plain"] = std::move(plain);
  }
  static void TearDownTestSuite() {
    delete peers_;
    peers_ = nullptr;
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!peers_) GTEST_SKIP() << "the openssl command could not make the certificates";
    for (const auto& [name, peer] : *peers_) {
      if (peer.port == 0) GTEST_SKIP() << "python3 peer " << name << " did not start";
    }
  }

  static std::string Pki(const std::string& name) { return dir_->File(name); }
  static int Port(const std::string& peer) { return (*peers_)[peer].port; }
  static std::string Https(const std::string& peer, const std::string& path, const std::string& host = "127.0.0.1") {
    return "https://" + host + ":" + std::to_string(Port(peer)) + path;
  }
  // The next line a proxy or SOCKS server logs.
  static std::string Logged(const std::string& peer) { return (*peers_)[peer].process->ReadLine(5000); }

  // A client that trusts the test CA alone.
  struct Client {
    TIdHTTP http;
    TIdSSLIOHandlerSocket tls;
    Client() {
      http.ReadTimeout = 10000;
      tls.CAFile = Pki("ca.pem");
      http.SetIOHandler(&tls);
    }
  };

  static vortest::TempDir* dir_;
  static std::map<std::string, Peer>* peers_;
};
vortest::TempDir* TlsPeers::dir_ = nullptr;
std::map<std::string, Peer>* TlsPeers::peers_ = nullptr;

TEST_F(TlsPeers, VerifiedServerByAddressAndByName) {
  Client c;
  EXPECT_EQ(c.http.Get(Https("good", "/hello")), "hello over TLS");
  EXPECT_EQ(c.http.Request()->RouteKind, ctSSL);
  EXPECT_TRUE(c.tls.TLSActive());
  EXPECT_TRUE(c.tls.Protocol() == "TLSv1.3" || c.tls.Protocol() == "TLSv1.2") << c.tls.Protocol();
  // The kept connection carries the next request.
  EXPECT_EQ(c.http.Get(Https("good", "/hello")), "hello over TLS");
  // A DNS name is checked as a name (and sent as SNI).
  EXPECT_EQ(c.http.Get(Https("good", "/hello", "localhost")), "hello over TLS");

  std::string payload;
  for (int i = 0; i < 200000; ++i) payload += static_cast<char>(i * 13);
  TMemoryStream source, reply;
  source.WriteString(payload);
  c.http.Post(Https("good", "/echo"), source, reply);
  EXPECT_EQ(reply.View(), payload);
  // A post starts on a fresh connection; its handshake resumes the session of the one before.
  reply.SetSize(0);
  c.http.Post(Https("good", "/echo"), source, reply);
  EXPECT_EQ(reply.View(), payload);
  EXPECT_TRUE(c.tls.SessionResumed());
}

TEST_F(TlsPeers, ReadsWaitAsTheConnectionSaysNotAsTheHandshakeDoes) {
  Client c;
  c.tls.TLSTimeout = 500;
  c.http.ReadTimeout = 0;
  EXPECT_EQ(c.http.Get(Https("good", "/slow")), "late but here");
  c.http.ReadTimeout = 300;
  EXPECT_THROW(c.http.Get(Https("good", "/slow")), EIdReadTimeout);
}

TEST_F(TlsPeers, EachBadServerFailsWithItsCause) {
  const auto expectFailure = [&](const std::string& url, auto tag, const std::string& words) {
    using Expected = decltype(tag);
    Client c;
    try {
      c.http.Get(url);
      ADD_FAILURE() << url << " was accepted";
    } catch (const Expected& e) {
      EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << url << ": " << e.what();
    }
    EXPECT_FALSE(c.http.Connected());
    EXPECT_FALSE(c.tls.TLSActive());
  };
  expectFailure(Https("selfsigned", "/hello"), EIdTLSUntrustedCertificate(""), "not trusted");
  expectFailure(Https("expired", "/hello"), EIdTLSCertificateExpired(""), "expired");
  expectFailure(Https("otherhost", "/hello"), EIdTLSHostNameMismatch(""), "127.0.0.1");
  expectFailure(Https("otherhost", "/hello", "localhost"), EIdTLSHostNameMismatch(""), "localhost");
  expectFailure(Https("old", "/hello"), EIdTLSProtocolVersion(""), "TLS 1.2");
  // A plain HTTP server is no TLS server.
  expectFailure("https://127.0.0.1:" + std::to_string(Port("plain")) + "/length", EIdTLSHandshakeFailed(""),
                "handshake");
}

TEST_F(TlsPeers, TrustComesFromTheNamedFileOrTheSystem) {
  {
    // The system's store does not know the test CA.
    TIdHTTP http;
    TIdSSLIOHandlerSocket tls;
    http.SetIOHandler(&tls);
    EXPECT_THROW(http.Get(Https("good", "/hello")), EIdTLSUntrustedCertificate);
  }
  {
    TIdHTTP http;
    TIdSSLIOHandlerSocket tls;
    tls.CAFile = Pki("missing.pem");
    http.SetIOHandler(&tls);
    EXPECT_THROW(http.Get(Https("good", "/hello")), EIdTLSSettingsError);
  }
  {
    // Only an explicit setting turns the checks off.
    TIdHTTP http;
    TIdSSLIOHandlerSocket tls;
    tls.VerifyPeer = false;
    http.SetIOHandler(&tls);
    EXPECT_EQ(http.Get(Https("selfsigned", "/hello")), "hello over TLS");
    EXPECT_EQ(http.Get(Https("otherhost", "/hello")), "hello over TLS");
  }
}

TEST_F(TlsPeers, ClientCertificateIsOffered) {
  Client without;
  EXPECT_EQ(without.http.Get(Https("good", "/whoami")), "none");
  Client with;
  with.tls.CertFile = Pki("client.pem");
  with.tls.KeyFile = Pki("client.key");
  EXPECT_EQ(with.http.Get(Https("good", "/whoami")), "client");
  Client wrongKey;
  wrongKey.tls.CertFile = Pki("client.pem");
  wrongKey.tls.KeyFile = Pki("server.key");
  EXPECT_THROW(wrongKey.http.Get(Https("good", "/whoami")), EIdTLSSettingsError);
  // A key without its certificate is not left out quietly.
  Client keyAlone;
  keyAlone.tls.KeyFile = Pki("client.key");
  EXPECT_THROW(keyAlone.http.Get(Https("good", "/whoami")), EIdTLSSettingsError);
}

// A server that requires a certificate refuses a client without one: under TLS 1.3 after the client
// has finished its handshake (the server's alert, or its reset when that overtakes the alert, meets
// the client's first read), under TLS 1.2 inside the handshake. Either way it is the handshake's
// failure, and it says why.
TEST_F(TlsPeers, ServerRequiringACertificateRefusesOneWithoutAndSaysWhy) {
  const struct {
    const char* peer;
    const char* protocol;
    const char* alert;
  } servers[] = {{"requires", "TLSv1.3", "certificate required"}, {"requires12", "TLSv1.2", "handshake failure"}};
  for (const auto& server : servers) {
    SCOPED_TRACE(server.peer);
    Client with;
    with.tls.CertFile = Pki("client.pem");
    with.tls.KeyFile = Pki("client.key");
    EXPECT_EQ(with.http.Get(Https(server.peer, "/whoami")), "client");
    EXPECT_EQ(with.tls.Protocol(), server.protocol);
    // Which of the alert and the reset comes first is the network's choice: a few attempts.
    for (int attempt = 0; attempt < 4; ++attempt) {
      Client without;
      try {
        const std::string body = without.http.Get(Https(server.peer, "/whoami"));
        ADD_FAILURE() << "answered " << body;
      } catch (const EIdTLSHandshakeFailed& e) {
        const std::string text = e.Message();
        EXPECT_NE(text.find("the handshake failed (127.0.0.1)"), std::string::npos) << text;
        EXPECT_NE(text.find("it asks for a client certificate and none is set"), std::string::npos) << text;
        if (text.find("ended the handshake with") != std::string::npos) {
          EXPECT_NE(text.find(std::string("ended the handshake with ") + server.alert + ":"), std::string::npos)
              << text;
        } else {
          EXPECT_NE(text.find("reset the connection"), std::string::npos) << text;
        }
      } catch (const Exception& e) {
        ADD_FAILURE() << e.ClassName() << ": " << e.Message();
      }
      EXPECT_FALSE(without.http.Connected());
      EXPECT_FALSE(without.tls.TLSActive());
    }
  }
  // A POST fails the same way, whether its write or its read meets the refusal.
  Client poster;
  TMemoryStream source, reply;
  source.WriteString(std::string(100000, 'x'));
  EXPECT_THROW(poster.http.Post(Https("requires", "/echo"), source, reply), EIdTLSHandshakeFailed);
}

// A server that asks for a certificate without requiring one serves a client without one, over
// one connection and over fresh ones; a refusal of another kind is not put down to the certificate.
TEST_F(TlsPeers, ServerAskingForACertificateServesOneWithout) {
  Client c;
  EXPECT_EQ(c.http.Get(Https("good", "/whoami")), "none");
  EXPECT_EQ(c.tls.Protocol(), "TLSv1.3");
  EXPECT_EQ(c.http.Get(Https("good", "/hello")), "hello over TLS");
  TMemoryStream source, reply;
  source.WriteString("asked, not required");
  c.http.Post(Https("good", "/echo"), source, reply);
  EXPECT_EQ(reply.View(), "asked, not required");
  Client untrusting;
  untrusting.tls.CAFile = Pki("otherhost.pem");
  try {
    untrusting.http.Get(Https("requires", "/whoami"));
    ADD_FAILURE() << "accepted";
  } catch (const EIdTLSUntrustedCertificate& e) {
    EXPECT_EQ(e.Message().find("client certificate"), std::string::npos) << e.Message();
  } catch (const Exception& e) {
    ADD_FAILURE() << e.ClassName() << ": " << e.Message();
  }
}

// `vor get` against the server that requires a certificate: one line naming the cause, exit 1.
TEST_F(TlsPeers, VorGetNamesTheMissingClientCertificate) {
  const auto run = [](const std::string& args) {
    const std::string command = std::string(VOR_BINARY_DIR) + "/tools/vor get " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    if (!pipe) return std::make_pair(-1, out);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = pclose(pipe);
    return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, out);
  };
  const std::string ca = "--cacert " + Pki("ca.pem") + " ";
  for (const char* peer : {"requires", "requires12"}) {
    SCOPED_TRACE(peer);
    const auto [code, out] = run(ca + Https(peer, "/whoami"));
    EXPECT_EQ(code, 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("it asks for a client certificate and none is set"), std::string::npos) << out;
    EXPECT_EQ(run(ca + "--cert " + Pki("client.pem") + " --key " + Pki("client.key") + " " + Https(peer, "/whoami")),
              std::make_pair(0, std::string("client")));
  }
}

TEST_F(TlsPeers, HttpsNeedsTheTlsHandlerAndPlainHttpPassesThroughIt) {
  TIdHTTP bare;
  EXPECT_THROW(bare.Get(Https("good", "/hello")), EIdIOHandlerPropInvalid);
  Client c;
  const std::string plain = "http://127.0.0.1:" + std::to_string(Port("plain"));
  EXPECT_EQ(c.http.Get(plain + "/length"), "abcdefghijklmnopqrstuvwxyz");
  EXPECT_FALSE(c.tls.TLSActive());
  EXPECT_EQ(c.http.Get(Https("good", "/hello")), "hello over TLS");
  EXPECT_EQ(c.http.Get(plain + "/length"), "abcdefghijklmnopqrstuvwxyz");
  EXPECT_FALSE(c.tls.TLSActive());
}

TEST_F(TlsPeers, RedirectsBetweenHttpsAndHttpKeepCredentialsAtTheirOrigin) {
  Client c;
  c.http.HandleRedirects = true;
  const std::string plainAuth = "http://127.0.0.1:" + std::to_string(Port("plain")) + "/auth";
  // The credentials of the https URL (sent without waiting for a challenge) are not carried to the
  // plain server it redirects to.
  c.http.Request()->BasicAuthentication = true;
  try {
    c.http.Get("https://user:secret@127.0.0.1:" + std::to_string(Port("good")) + "/redirect-to?" + plainAuth);
    ADD_FAILURE();
  } catch (const EIdHTTPProtocolException& e) {
    EXPECT_EQ(e.ErrorCode, 401);
  }
  // Within the origin they stay, and a relative redirect keeps https.
  c.http.Request()->BasicAuthentication = true;
  EXPECT_EQ(c.http.Get("https://user:secret@127.0.0.1:" + std::to_string(Port("good")) + "/redirect-to?/authorization"),
            "Basic dXNlcjpzZWNyZXQ=");
  EXPECT_EQ(c.http.Request()->RouteKind, ctSSL);
}

TEST_F(TlsPeers, SecureCookiesTravelOnlyOverTls) {
  Client c;
  c.http.Get(Https("good", "/secure-cookie"));
  EXPECT_EQ(c.http.Get(Https("good", "/cookies")), "token=s3cret");
  // The same host over plain HTTP does not get it.
  EXPECT_EQ(c.http.Get("http://127.0.0.1:" + std::to_string(Port("plain")) + "/cookies/echo"), "");
}

TEST_F(TlsPeers, TlsThroughAProxyTunnel) {
  Client c;
  c.http.ProxyParams()->SetProxyServer("127.0.0.1");
  c.http.ProxyParams()->SetProxyPort(Port("proxy"));
  EXPECT_EQ(c.http.Get(Https("good", "/hello", "localhost")), "hello over TLS");
  EXPECT_EQ(c.http.Request()->RouteKind, ctSSLProxy);
  EXPECT_EQ(Logged("proxy"), "CONNECT localhost:" + std::to_string(Port("good")));
  // The name checked is the server's behind the proxy, not the proxy's.
  EXPECT_THROW(c.http.Get(Https("otherhost", "/hello", "localhost")), EIdTLSHostNameMismatch);
  EXPECT_EQ(Logged("proxy"), "CONNECT localhost:" + std::to_string(Port("otherhost")));
  TMemoryStream source, reply;
  source.WriteString("through the tunnel");
  c.http.Post(Https("good", "/echo"), source, reply);
  EXPECT_EQ(reply.View(), "through the tunnel");
  EXPECT_EQ(Logged("proxy"), "CONNECT 127.0.0.1:" + std::to_string(Port("good")));
}

TEST_F(TlsPeers, ProxyCredentials) {
  {
    // No credentials: the proxy's 407 is the answer.
    Client c;
    c.http.ProxyParams()->SetProxyServer("127.0.0.1");
    c.http.ProxyParams()->SetProxyPort(Port("authproxy"));
    try {
      c.http.Get(Https("good", "/hello"));
      ADD_FAILURE();
    } catch (const EIdHTTPProtocolException& e) {
      EXPECT_EQ(e.ErrorCode, 407);
      EXPECT_EQ(e.ReplyBody, "proxy credentials needed");
    }
    EXPECT_FALSE(c.http.Connected());
  }
  {
    // Sent with the first CONNECT.
    Client c;
    TIdProxyConnectionInfo& proxy = *c.http.ProxyParams();
    proxy.SetProxyServer("127.0.0.1");
    proxy.SetProxyPort(Port("authproxy"));
    proxy.BasicAuthentication = true;
    proxy.ProxyUsername = "pat";
    proxy.ProxyPassword = "open sesame";
    EXPECT_EQ(c.http.Get(Https("good", "/hello")), "hello over TLS");
    EXPECT_EQ(Logged("authproxy"), "CONNECT 127.0.0.1:" + std::to_string(Port("good")));
  }
  {
    // Given when the proxy asks; wrong ones end with the proxy's 407 after AuthRetries attempts.
    Client c;
    c.http.ProxyParams()->SetProxyServer("127.0.0.1");
    c.http.ProxyParams()->SetProxyPort(Port("authproxy"));
    int asked = 0;
    std::string password = "open sesame";
    c.http.OnProxyAuthorization = [&](TObject*, TIdAuthentication* a, bool& handled) {
      ++asked;
      a->Username = "pat";
      a->Password = password;
      handled = true;
    };
    EXPECT_EQ(c.http.Get(Https("good", "/hello")), "hello over TLS");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Logged("authproxy"), "CONNECT 127.0.0.1:" + std::to_string(Port("good")));
    c.http.Disconnect();
    c.http.ProxyParams()->Authentication.reset();
    c.http.ProxyParams()->BasicAuthentication = false;
    c.http.ProxyParams()->ProxyUsername.clear();
    password = "wrong";
    asked = 0;
    try {
      c.http.Get(Https("good", "/hello"));
      ADD_FAILURE();
    } catch (const EIdHTTPProtocolException& e) {
      EXPECT_EQ(e.ErrorCode, 407);
    }
    EXPECT_GE(asked, 1);
    EXPECT_EQ(c.http.ProxyAuthRetryCount, c.http.AuthRetries);
  }
}

TEST_F(TlsPeers, PlainRequestsThroughAProxy) {
  TIdHTTP http;
  http.ReadTimeout = 10000;
  http.ProxyParams()->SetProxyServer("127.0.0.1");
  http.ProxyParams()->SetProxyPort(Port("authproxy"));
  http.ProxyParams()->BasicAuthentication = true;
  http.ProxyParams()->ProxyUsername = "pat";
  http.ProxyParams()->ProxyPassword = "open sesame";
  const std::string url = "http://127.0.0.1:" + std::to_string(Port("plain")) + "/length";
  EXPECT_EQ(http.Get(url), "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(http.Request()->RouteKind, ctProxy);
  EXPECT_EQ(Logged("authproxy"), "GET " + url);
}

TEST_F(TlsPeers, SocksVersionsCarryPlainAndTlsConnections) {
  const std::string plain = "http://localhost:" + std::to_string(Port("plain")) + "/length";
  struct Case {
    TSocksVersion version;
    std::string logged;
  };
  for (const Case& k :
       {Case{svSocks4, "SOCKS4 127.0.0.1"}, Case{svSocks4A, "SOCKS4A localhost"}, Case{svSocks5, "SOCKS5 localhost"}}) {
    Client c;
    c.tls.SocksInfo()->Version = k.version;
    c.tls.SocksInfo()->Host = "127.0.0.1";
    c.tls.SocksInfo()->Port = Port("socks");
    EXPECT_EQ(c.http.Get(plain), "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(Logged("socks"), k.logged + ":" + std::to_string(Port("plain")));
    EXPECT_EQ(c.http.Get(Https("good", "/hello", "localhost")), "hello over TLS");
    EXPECT_EQ(Logged("socks"), k.logged + ":" + std::to_string(Port("good")));
  }
}

TEST_F(TlsPeers, SocksCredentialsAndRefusals) {
  const std::string plain = "http://127.0.0.1:" + std::to_string(Port("plain")) + "/length";
  Client c;
  TIdSocksInfo& socks = *c.tls.SocksInfo();
  socks.Host = "127.0.0.1";
  socks.Port = Port("authsocks");
  socks.Version = svSocks5;
  const auto refusal = [&]() -> std::string {
    try {
      c.http.Get(plain);
    } catch (const EIdSocksError& e) {
      EXPECT_FALSE(c.http.Connected());
      return e.what();
    } catch (const std::exception& e) {
      return std::string("wrong exception: ") + e.what();
    }
    return "accepted";
  };
  EXPECT_EQ(refusal(), "The SOCKS 5 server requires authentication");
  socks.Authentication = saUsernamePassword;
  socks.Username = "sam";
  socks.Password = "wrong";
  EXPECT_EQ(refusal(), "The SOCKS 5 server refused the user name or password");
  socks.Password = "pw5";
  EXPECT_EQ(c.http.Get(plain), "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(Logged("authsocks"), "SOCKS5 127.0.0.1:" + std::to_string(Port("plain")));
  c.http.Disconnect();
  // A target the server cannot reach: its reason is named.
  socks.Port = Port("socks");
  socks.Authentication = saNoAuthentication;
  c.http.ReadTimeout = 10000;
  EXPECT_THROW(c.http.Get("http://127.0.0.1:1/"), EIdSocksError);
  socks.Version = svSocks4;
  EXPECT_THROW(c.http.Get("http://127.0.0.1:1/"), EIdSocksError);
}

}  // namespace
}  // namespace vor
