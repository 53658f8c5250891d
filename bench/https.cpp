// HTTPS posts of 64 bytes, a fresh connection (and TLS handshake) per post, to a local TLS server
// (OpenSSL, on a thread of this program, one connection at a time; certificates made by
// tests/tls_peers/make_certs.sh): TIdHTTP with TIdSSLIOHandlerSocket beside libcurl making the same
// posts, both verifying the server against the test CA, both keeping the loaded trust store and
// both free to resume TLS sessions.
// Run pinned, e.g. `taskset -c 0,1 build/default/bench/bench_https`; compare the posts/s.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "http_posts.h"
#include "vor/core/stream.h"
#include "vor/net/http.h"
#include "vor/net/ssl_io_handler.h"
#include "vor/platform/socket.h"
#include "vor/startup.h"

namespace {

namespace ps = vor::platform;

std::string g_pki;  // directory of the test certificates, with a trailing '/'

// Reads one request (head and Content-Length body) over TLS, answers "ok" and closes.
void ServeOne(SSL_CTX* ctx, ps::SocketHandle s) {
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, static_cast<int>(s));
  if (SSL_accept(ssl) == 1) {
    std::string in;
    char buf[16384];
    std::size_t headEnd = std::string::npos, need = 0;
    for (;;) {
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) break;
      in.append(buf, static_cast<std::size_t>(n));
      if (headEnd == std::string::npos) {
        headEnd = in.find("\r\n\r\n");
        if (headEnd == std::string::npos) continue;
        std::string lower = in.substr(0, headEnd);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t at = lower.find("content-length:");
        need = headEnd + 4 + (at == std::string::npos ? 0 : std::stoul(lower.substr(at + 15)));
      }
      if (in.size() >= need) break;
    }
    static const char kReply[] = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
    SSL_write(ssl, kReply, sizeof kReply - 1);
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  ERR_clear_error();
  ps::SocketShutdown(s, ps::kShutSend);
  char buf[4096];
  while (ps::SocketWaitReadable(s, 1000) > 0 && ps::SocketRecv(s, buf, sizeof buf) > 0) {
  }
  ps::SocketClose(s);
}

class TlsServer {
 public:
  TlsServer() {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_use_certificate_chain_file(ctx_, (g_pki + "server.pem").c_str());
    SSL_CTX_use_PrivateKey_file(ctx_, (g_pki + "server.key").c_str(), SSL_FILETYPE_PEM);
    ps::SocketStartupFailure failure;
    ps::SocketStartup(failure);
    listener_ = ps::SocketOpenStream();
    const int one = 1;
    ps::SocketSetOption(listener_, ps::kSolSocket, ps::kSoReuseAddr, &one, sizeof one);
    ps::SocketBind(listener_, "127.0.0.1", 0);
    ps::SocketListen(listener_, 128);
    std::string ip;
    ps::SocketLocalAddress(listener_, ip, port_);
    thread_ = std::thread([this] {
      while (!stop_) {
        if (ps::SocketWaitReadable(listener_, 50) <= 0) continue;
        const ps::SocketHandle s = ps::SocketAccept(listener_);
        if (s != ps::kInvalidSocket) ServeOne(ctx_, s);
      }
    });
  }
  ~TlsServer() {
    stop_ = true;
    thread_.join();
    ps::SocketClose(listener_);
    SSL_CTX_free(ctx_);
  }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/bin"; }

 private:
  SSL_CTX* ctx_;
  ps::SocketHandle listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_HttpsPost_Ours(benchmark::State& state) {
  TlsServer server;
  vor::TIdHTTP http;
  vor::TIdSSLIOHandlerSocket tls;
  tls.CAFile = g_pki + "ca.pem";
  http.SetIOHandler(&tls);
  int64_t resumed = 0;
  vorbench::PostWithOurs(state, http, server.Url(), [&] { resumed += tls.SessionResumed() ? 1 : 0; });
  state.counters["resumed"] = static_cast<double>(resumed) / static_cast<double>(state.iterations());
}

void BM_HttpsPost_Curl(benchmark::State& state) {
  TlsServer server;
  vorbench::PostWithCurl(state, server.Url(), g_pki + "ca.pem");
}

BENCHMARK(BM_HttpsPost_Ours)->Arg(64)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_HttpsPost_Curl)->Arg(64)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char dir[] = "/tmp/vor-bench-https-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  g_pki = std::string(dir) + "/";
  const std::string make = "sh " VOR_SOURCE_DIR "/tests/tls_peers/make_certs.sh " + g_pki + " >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) return 1;
  vor::StartupGuard library;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  curl_global_cleanup();
  std::system(("rm -rf " + g_pki).c_str());
  return 0;
}
