// The channels over TLS and proxies: `vor call` (in-process) reaches the sample server through nginx
// serving HTTPS in front of it (a CA and server certificate made by the openssl command), directly
// and through a Python CONNECT proxy; the TCP channel reaches it through a Python SOCKS server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "SampleLibrary.h"
#include "sample/sample_server.h"
#include "tests/net_peers/child_process.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/temp_dir.h"
#include "tools/vor/call.h"
#include "vor/net/tcp_client.h"

namespace vortool {
namespace {

bool CanConnect(int port) {
  try {
    vor::TIdTCPClient probe;
    probe.Connect("127.0.0.1", port, 1000);
    probe.Disconnect();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

class HttpsFront : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    vorsample::RegisterClasses();
    if (access("/usr/sbin/nginx", X_OK) != 0) return;
    dir_ = new vortest::TempDir;
    const std::string d = dir_->Path();
    const std::string script = std::string(VOR_SOURCE_DIR) + "/tests/tls_peers/make_certs.sh";
    if (std::system(("sh " + script + " " + d + " >/dev/null 2>&1").c_str()) != 0) return;
    server_ = new vorsample::TSampleServer;
    server_->Start();
    port_ = vortest::UnusedPort();
    expiredPort_ = vortest::UnusedPort();
    mkdir((d + "tmp").c_str(), 0755);
    dir_->Write("nginx.conf", "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + d +
                                  "nginx.pid;\nerror_log " + d +
                                  "error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
                                  "  client_body_temp_path " +
                                  d + "tmp/body;\n  proxy_temp_path " + d + "tmp/proxy;\n  fastcgi_temp_path " + d +
                                  "tmp/fcgi;\n  uwsgi_temp_path " + d + "tmp/uwsgi;\n  scgi_temp_path " + d +
                                  "tmp/scgi;\n  server {\n    listen 127.0.0.1:" + std::to_string(port_) +
                                  " ssl;\n    ssl_certificate " + d + "server.pem;\n    ssl_certificate_key " + d +
                                  "server.key;\n    ssl_protocols TLSv1.2 TLSv1.3;\n    location / {\n"
                                  "      proxy_pass http://127.0.0.1:" +
                                  std::to_string(server_->HttpPort()) +
                                  ";\n    }\n    location = /hello.txt {\n      return 200 \"hello from nginx\";\n"
                                  "    }\n  }\n  server {\n    listen 127.0.0.1:" +
                                  std::to_string(expiredPort_) + " ssl;\n    ssl_certificate " + d +
                                  "expired.pem;\n    ssl_certificate_key " + d +
                                  "expired.key;\n    location / {\n      return 200 \"stale\";\n    }\n  }\n}\n");
    nginx_ = new vortest::ChildProcess({"/usr/sbin/nginx", "-p", d, "-c", d + "nginx.conf", "-e", d + "error.log"});
    for (int i = 0; i < 100 && !CanConnect(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!CanConnect(port_)) port_ = 0;
    const std::string peers = std::string(VOR_SOURCE_DIR) + "/tests/tls_peers/peers.py";
    proxy_ = new vortest::ChildProcess({"/usr/bin/python3", peers, "proxy", "--auth", "ann:pw"});
    const std::string proxyPort = proxy_->ReadLine();
    socks_ = new vortest::ChildProcess({"/usr/bin/python3", peers, "socks", "--auth", "bob:pw"});
    const std::string socksPort = socks_->ReadLine();
    if (proxyPort.empty() || socksPort.empty()) {
      port_ = 0;
      return;
    }
    proxyPort_ = std::stoi(proxyPort);
    socksPort_ = std::stoi(socksPort);
  }
  static void TearDownTestSuite() {
    delete proxy_;
    proxy_ = nullptr;
    delete socks_;
    socks_ = nullptr;
    delete nginx_;
    nginx_ = nullptr;
    if (server_) server_->Stop();
    delete server_;
    server_ = nullptr;
    delete dir_;
    dir_ = nullptr;
    vorsample::UnregisterClasses();
  }
  void SetUp() override {
    if (port_ == 0) GTEST_SKIP() << "nginx did not start";
  }

  struct Outcome {
    int code;
    std::string out;
    std::string err;
  };
  static Outcome Call(CallOptions o) {
    o.Indent = -1;
    o.TimeoutMs = 10000;
    std::istringstream in;
    std::ostringstream out, err;
    const int code = RunCall(o, in, out, err);
    return {code, out.str(), err.str()};
  }
  static CallOptions Divide(const std::string& host) {
    CallOptions o;
    o.Url = "https://" + host + ":" + std::to_string(port_) + "/bin";
    o.Target = "SampleService.Divide";
    o.Json = R"({"A":17,"B":5})";
    return o;
  }

  static vortest::TempDir* dir_;
  static vorsample::TSampleServer* server_;
  static vortest::ChildProcess* nginx_;
  static vortest::ChildProcess* proxy_;
  static vortest::ChildProcess* socks_;
  static int port_;
  static int expiredPort_;
  static int proxyPort_;
  static int socksPort_;
};
vortest::TempDir* HttpsFront::dir_ = nullptr;
vorsample::TSampleServer* HttpsFront::server_ = nullptr;
vortest::ChildProcess* HttpsFront::nginx_ = nullptr;
vortest::ChildProcess* HttpsFront::proxy_ = nullptr;
vortest::ChildProcess* HttpsFront::socks_ = nullptr;
int HttpsFront::port_ = 0;
int HttpsFront::expiredPort_ = 0;
int HttpsFront::proxyPort_ = 0;
int HttpsFront::socksPort_ = 0;

TEST_F(HttpsFront, CallsTheSampleServerWithVerificationOn) {
  for (const std::string host : {"localhost", "127.0.0.1"}) {
    CallOptions o = Divide(host);
    o.Net.CaCert = dir_->File("ca.pem");
    const Outcome r = Call(o);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, R"({"Result":3,"Remainder":2})"
                     "\n");
  }
}

TEST_F(HttpsFront, RefusesWhatItCannotVerify) {
  // The system's store does not know the test CA; --insecure is the explicit way around it.
  const Outcome untrusted = Call(Divide("localhost"));
  EXPECT_EQ(untrusted.code, 1);
  EXPECT_NE(untrusted.err.find("not trusted"), std::string::npos) << untrusted.err;
  CallOptions insecure = Divide("localhost");
  insecure.Net.Insecure = true;
  EXPECT_EQ(Call(insecure).code, 0);
  // TLS options without an https URL are a wrong command line.
  CallOptions plain = Divide("localhost");
  plain.Url = "http://127.0.0.1:" + std::to_string(server_->HttpPort()) + "/bin";
  plain.Net.CaCert = dir_->File("ca.pem");
  EXPECT_EQ(Call(plain).code, 2);
  CallOptions tcp = Divide("localhost");
  tcp.Url = "tcp://127.0.0.1:" + std::to_string(server_->TcpPort());
  tcp.Net.Proxy = "http://127.0.0.1:1";
  const Outcome wrongProxy = Call(tcp);
  EXPECT_EQ(wrongProxy.code, 2);
  EXPECT_NE(wrongProxy.err.find("SOCKS"), std::string::npos) << wrongProxy.err;
}

// Runs `vor get`; its exit code and what it wrote to stdout and stderr together.
std::pair<int, std::string> RunVor(const std::string& args) {
  const std::string command = std::string(VOR_BINARY_DIR) + "/tools/vor get " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(HttpsFront, VorGetAgainstNginx) {
  const std::string ca = " --cacert " + dir_->File("ca.pem");
  const std::string url = " https://localhost:" + std::to_string(port_) + "/hello.txt";
  EXPECT_EQ(RunVor(ca + url), std::make_pair(0, std::string("hello from nginx")));
  const auto untrusted = RunVor(url);
  EXPECT_EQ(untrusted.first, 1);
  EXPECT_NE(untrusted.second.find("not trusted"), std::string::npos) << untrusted.second;
  EXPECT_EQ(RunVor("-k" + url), std::make_pair(0, std::string("hello from nginx")));
  const auto expired = RunVor(ca + " https://localhost:" + std::to_string(expiredPort_) + "/");
  EXPECT_EQ(expired.first, 1);
  EXPECT_NE(expired.second.find("expired"), std::string::npos) << expired.second;
}

// Whether `peer` logs `line` among its next lines (each call of the description and of the
// operation makes its own connection).
bool Logs(vortest::ChildProcess& peer, const std::string& line) {
  for (int i = 0; i < 4; ++i) {
    const std::string got = peer.ReadLine(5000);
    if (got == line) return true;
    if (got.empty()) return false;
  }
  return false;
}

TEST_F(HttpsFront, ThroughProxies) {
  const std::string answer = R"({"Result":3,"Remainder":2})"
                             "\n";
  CallOptions o = Divide("localhost");
  o.Net.CaCert = dir_->File("ca.pem");
  o.Net.Proxy = "http://127.0.0.1:" + std::to_string(proxyPort_);
  const Outcome refused = Call(o);
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("407"), std::string::npos) << refused.err;
  o.Net.ProxyUser = "ann:pw";
  Outcome r = Call(o);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, answer);
  EXPECT_TRUE(Logs(*proxy_, "CONNECT localhost:" + std::to_string(port_)));

  // The TCP channel through SOCKS 5 with credentials in the proxy URL, and the HTTPS front too.
  CallOptions tcp = Divide("localhost");
  tcp.Url = "tcp://127.0.0.1:" + std::to_string(server_->TcpPort());
  tcp.Net.Proxy = "socks5://bob:pw@127.0.0.1:" + std::to_string(socksPort_);
  r = Call(tcp);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, answer);
  EXPECT_TRUE(Logs(*socks_, "SOCKS5 127.0.0.1:" + std::to_string(server_->TcpPort())));
  CallOptions overSocks = Divide("localhost");
  overSocks.Net.CaCert = dir_->File("ca.pem");
  overSocks.Net.Proxy = "socks5://127.0.0.1:" + std::to_string(socksPort_);
  overSocks.Net.ProxyUser = "bob:pw";
  r = Call(overSocks);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Logs(*socks_, "SOCKS5 localhost:" + std::to_string(port_)));
  tcp.Net.Proxy = "socks5://bob:nope@127.0.0.1:" + std::to_string(socksPort_);
  r = Call(tcp);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("refused the user name or password"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vortool
