// The HTTP client against servers nobody here wrote: Python's http.server with the handler in
// http_peer.py, and nginx serving static files. Each server runs on 127.0.0.1 on a free port for
// the duration of its test suite and is stopped after it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/net_peers/child_process.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/temp_dir.h"
#include "vor/core/stream.h"
#include "vor/net/exceptions.h"
#include "vor/net/http.h"

namespace vor {
namespace {

// A single connect with a 1000 ms limit; any std::exception is read as "not listening yet", so
// NginxPeer can poll with it while nginx starts.
bool CanConnect(int port) {
  try {
    TIdTCPClient probe;
    probe.Connect("127.0.0.1", port, 1000);
    probe.Disconnect();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

class PythonPeer : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    server_ = new vortest::ChildProcess({python, std::string(VOR_SOURCE_DIR) + "/tests/net_peers/http_peer.py"});
    // The script's first line of output is taken as its port. If ReadLine times out and returns
    // "", port_ stays 0 and every test in the suite skips.
    const std::string line = server_->ReadLine();
    port_ = line.empty() ? 0 : std::stoi(line);
  }
  static void TearDownTestSuite() {
    // Deleting the process sends SIGTERM and waits up to 100 × 20 ms = 2 s, then sends SIGKILL and
    // reaps the child.
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (port_ == 0) GTEST_SKIP() << "python3 did not start";
  }
  static std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  static vortest::ChildProcess* server_;
  static int port_;
};
vortest::ChildProcess* PythonPeer::server_ = nullptr;
int PythonPeer::port_ = 0;

// The same client reads bodies framed by Content-Length, by an empty body, by chunked encoding, by
// connection close (1000 × 26 = 26000 bytes) and after a 100 Continue.
TEST_F(PythonPeer, BodiesFramedEveryWay) {
  TIdHTTP http;
  http.ReadTimeout = 5000;
  EXPECT_EQ(http.Get(Url("/length")), "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(http.Get(Url("/empty")), "");
  EXPECT_EQ(http.Get(Url("/chunked")), "abcdefghijklmnopqrstuvwxyz" + std::string(300, '!'));
  std::string all;
  for (int i = 0; i < 1000; ++i) all += "abcdefghijklmnopqrstuvwxyz";
  EXPECT_EQ(http.Get(Url("/close")), all);
  EXPECT_EQ(http.Get(Url("/continue")), "after continue");
  EXPECT_EQ(http.StatusCode(), 200);
}

TEST_F(PythonPeer, PostsEchoAndServerFailures) {
  TIdHTTP http;
  TMemoryStream source, reply;
  std::string payload;
  // Because 7 shares no factor with 256, i*7 truncated to char cycles through all 256 byte values,
  // zero included, across the 70000 bytes.
  for (int i = 0; i < 70000; ++i) payload += static_cast<char>(i * 7);
  source.WriteString(payload);
  http.Post(Url("/echo"), source, reply);
  EXPECT_EQ(reply.View(), payload);
  EXPECT_EQ(http.Response()->ContentType, "application/octet-stream");
  TMemoryStream small, failReply;
  small.WriteString("boom");
  try {
    // A 500 reply raises EIdHTTPProtocolException that carries both the status code and the
    // server's body.
    http.Post(Url("/fail"), small, failReply);
    ADD_FAILURE();
  } catch (const EIdHTTPProtocolException& e) {
    EXPECT_EQ(e.ErrorCode, 500);
    EXPECT_EQ(e.ReplyBody, "server says: boom");
    // Characters 8 to 11 of the message must be " 500", as they are in a status line such as
    // "HTTP/1.1 500 ...".
    EXPECT_EQ(std::string(e.what()).substr(8, 4), " 500");
  }
  for (int code : {404, 503}) {
    try {
      http.Get(Url("/status/" + std::to_string(code)));
      ADD_FAILURE();
    } catch (const EIdHTTPProtocolException& e) {
      EXPECT_EQ(e.ErrorCode, code);
      EXPECT_EQ(e.ReplyBody, "status " + std::to_string(code));
    }
  }
}

TEST_F(PythonPeer, RedirectChainsAndLoops) {
  TIdHTTP http;
  // Without HandleRedirects a redirect reply raises; with it set, the five hops are followed to
  // the final body.
  EXPECT_THROW(http.Get(Url("/redirect/3")), EIdHTTPProtocolException);
  http.HandleRedirects = true;
  EXPECT_EQ(http.Get(Url("/redirect/5")), "arrived");
  TMemoryStream reply;
  // A redirect loop ends without raising: the call keeps the last 302 reply, with an empty body
  // and a Location that points back at itself.
  http.Get(Url("/loop"), reply);
  EXPECT_EQ(reply.Size(), 0);
  EXPECT_EQ(http.StatusCode(), 302);
  EXPECT_EQ(http.Response()->Location, "/loop");
}

TEST_F(PythonPeer, BasicChallenges) {
  TIdHTTP http;
  try {
    http.Get(Url("/auth"));
    ADD_FAILURE();
  } catch (const EIdHTTPProtocolException& e) {
    EXPECT_EQ(e.ErrorCode, 401);
    EXPECT_EQ(e.ReplyBody, "who are you?");
  }
  int asked = 0;
  http.OnAuthorization = [&](TObject*, TIdAuthentication* a, bool& handled) {
    ++asked;
    a->Username = "user";
    a->Password = "secret";
    handled = true;
  };
  // Without in-process retries the accepted challenge ends the call; the next call answers it.
  TMemoryStream first;
  // With a handler set but hoInProcessAuth off, the call returns the 401 reply and its body
  // without raising, and the next call sends the credentials.
  http.Get(Url("/auth"), first);
  EXPECT_EQ(http.StatusCode(), 401);
  EXPECT_EQ(first.View(), "who are you?");
  EXPECT_EQ(http.Get(Url("/auth")), "welcome");
  TIdHTTP inProcess;
  inProcess.HTTPOptions.Include(hoInProcessAuth);
  // The copied handler still increments the same asked counter by reference, so asked ends at 2:
  // once for http and once for inProcess.
  inProcess.OnAuthorization = http.OnAuthorization;
  EXPECT_EQ(inProcess.Get(Url("/auth")), "welcome");
  EXPECT_EQ(asked, 2);
  // Wrong credentials: the fourth refusal in one call raises.
  TIdHTTP wrong;
  wrong.HTTPOptions.Include(hoInProcessAuth);
  wrong.OnAuthorization = [](TObject*, TIdAuthentication* a, bool& handled) {
    a->Username = "user";
    a->Password = "wrong";
    handled = true;
  };
  EXPECT_THROW(wrong.Get(Url("/auth")), EIdHTTPProtocolException);
  // Three retries with the wrong password end in the exception, leaving AuthRetryCount at 3.
  EXPECT_EQ(wrong.AuthRetryCount, 3);
}

// The cookies of one path come in no fixed order; longer paths come first.
std::string SortedWithinPath(const std::string& header, std::size_t firstOfRootPath) {
  // The header is split on "; ", the parts from index firstOfRootPath onward are sorted, and the
  // result is rejoined; for example, "plain=1; dom=4; aged=7" with 0 gives "aged=7; dom=4;
  // plain=1".
  std::vector<std::string> parts;
  for (std::size_t start = 0; start < header.size();) {
    const std::size_t end = header.find("; ", start);
    parts.push_back(header.substr(start, end == std::string::npos ? std::string::npos : end - start));
    // end + 2 steps over the "; " separator; once no separator is left, start jumps to the end of
    // the header and the loop stops.
    start = end == std::string::npos ? header.size() : end + 2;
  }
  // An index past the last part leaves the order as it came.
  if (firstOfRootPath <= parts.size())
    std::sort(parts.begin() + static_cast<std::ptrdiff_t>(firstOfRootPath), parts.end());
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "; ") + p;
  return out;
}

TEST_F(PythonPeer, CookiesWithPathsDomainsAndExpiry) {
  TIdHTTP http;
  http.Get(Url("/cookies/set"));
  // The client creates and owns a cookie manager of its own on first use, because none was set.
  ASSERT_NE(http.CookieManager(), nullptr);
  EXPECT_TRUE(http.OwnsCookieManager());
  // On the deeper path the scoped cookie comes first, so sorting starts at index 1; on
  // /cookies/echo it is absent and sorting starts at 0.
  EXPECT_EQ(SortedWithinPath(http.Get(Url("/cookies/deep/echo")), 1), "scoped=2; aged=7; dom=4; plain=1");
  EXPECT_EQ(SortedWithinPath(http.Get(Url("/cookies/echo")), 0), "aged=7; dom=4; plain=1");
  // A shared manager keeps the cookies for another client.
  TIdCookieManager shared;
  TIdHTTP a, b;
  a.SetCookieManager(&shared);
  b.SetCookieManager(&shared);
  a.Get(Url("/cookies/set"));
  EXPECT_EQ(SortedWithinPath(b.Get(Url("/cookies/echo")), 0), "aged=7; dom=4; plain=1");
}

class NginxPeer : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without an nginx binary, dir_ stays null and port_ stays 0, so SetUp skips every test.
    if (access("/usr/sbin/nginx", X_OK) != 0) return;
    dir_ = new vortest::TempDir;
    port_ = vortest::UnusedPort();
    const std::string d = dir_->Path();
    std::string binary;
    for (int i = 0; i < 100000; ++i) binary += static_cast<char>((i * 31) ^ (i >> 8));
    mkdir((d + "www").c_str(), 0755);
    mkdir((d + "tmp").c_str(), 0755);
    dir_->Write("www/file.bin", binary);
    // The config keeps nginx in the foreground as a single process, puts its pid, logs and every
    // temp path inside the temporary directory, and listens only on loopback.
    dir_->Write("nginx.conf", "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + d +
                                  "nginx.pid;\nerror_log " + d +
                                  "error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
                                  "  client_body_temp_path " +
                                  d + "tmp/body;\n  proxy_temp_path " + d +
                                  "tmp/proxy;\n"
                                  "  fastcgi_temp_path " +
                                  d + "tmp/fcgi;\n  uwsgi_temp_path " + d +
                                  "tmp/uwsgi;\n"
                                  "  scgi_temp_path " +
                                  d + "tmp/scgi;\n  server {\n    listen 127.0.0.1:" + std::to_string(port_) +
                                  ";\n    root " + d + "www;\n  }\n}\n");
    server_ = new vortest::ChildProcess({"/usr/sbin/nginx", "-p", d, "-c", d + "nginx.conf", "-e", d + "error.log"});
    // nginx prints no ready line, so the port is polled up to 100 × 50 ms = 5 s instead.
    for (int i = 0; i < 100 && !CanConnect(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!CanConnect(port_)) port_ = 0;
    expected_ = binary;
  }
  // The server is stopped before its directory is deleted, because nginx keeps its files there.
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (port_ == 0) GTEST_SKIP() << "nginx did not start";
  }
  static std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  static vortest::ChildProcess* server_;
  static vortest::TempDir* dir_;
  static int port_;
  static std::string expected_;
};
vortest::ChildProcess* NginxPeer::server_ = nullptr;
vortest::TempDir* NginxPeer::dir_ = nullptr;
int NginxPeer::port_ = 0;
std::string NginxPeer::expected_;

TEST_F(NginxPeer, StaticFileOverOneKeptConnection) {
  TIdHTTP http;
  for (int i = 0; i < 3; ++i) {
    TMemoryStream reply;
    http.Get(Url("/file.bin"), reply);
    EXPECT_EQ(reply.View(), expected_);
    // All three fetches of the 100000-byte file run on one connection, which stays open after
    // each.
    EXPECT_TRUE(http.Connected());
  }
  EXPECT_NE(http.Response()->Server.find("nginx"), std::string::npos);
  // A positive LastModified shows the client parsed nginx's Last-Modified date.
  EXPECT_GT(http.Response()->LastModified.Value, 0.0);
}

TEST_F(NginxPeer, NotFoundCarriesItsPage) {
  TIdHTTP http;
  try {
    http.Get(Url("/missing.html"));
    ADD_FAILURE();
  } catch (const EIdHTTPProtocolException& e) {
    EXPECT_EQ(e.ErrorCode, 404);
    EXPECT_NE(e.ReplyBody.find("404 Not Found"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("404 Not Found"), std::string::npos);
  }
  // The connection survives the error reply and serves the next request.
  TMemoryStream reply;
  // After the 404 reply, the same client still fetches the full file.
  http.Get(Url("/file.bin"), reply);
  EXPECT_EQ(reply.Size(), static_cast<int64_t>(expected_.size()));
}

}  // namespace
}  // namespace vor
