// The network client beside its anchors, in one run:
// - round trips of a 64-byte length-prefixed frame on one kept-alive loopback connection against an
//   echo peer: TIdTCPClient (WriteStreamData / ReadStreamData) beside a raw-socket ping-pong of
//   the same 68 bytes;
// - posts of 64 bytes and of 1 MiB, a fresh connection per post, to a local HTTP peer: TIdHTTP
//   beside libcurl.
// Run pinned, e.g. `taskset -c 0 build/default/bench/bench_net`; compare the ratios.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "http_posts.h"
#include "vor/core/stream.h"
#include "vor/net/http.h"
#include "vor/net/tcp_client.h"
#include "vor/platform/socket.h"
#include "vor/startup.h"

namespace {

namespace ps = vor::platform;

// A listener on 127.0.0.1 whose accepted connections are served one at a time on a thread.
class Peer {
 public:
  // Binds to port 0 so the system picks a free port, which SocketLocalAddress then reads back into
  // port_. The accept loop calls serve_ on its own thread, so one connection is served to the end
  // before the next is accepted.
  explicit Peer(void (*serve)(ps::SocketHandle)) : serve_(serve) {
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
        // The 50 ms wait lets the loop recheck stop_; a blocking accept would keep the
        // destructor's join waiting forever.
        if (ps::SocketWaitReadable(listener_, 50) <= 0) continue;
        const ps::SocketHandle s = ps::SocketAccept(listener_);
        if (s != ps::kInvalidSocket) serve_(s);
      }
    });
  }
  // The join waits for any serve_ still running, and Echo returns only once its client closes.
  // Clients must therefore close before the Peer is destroyed; locals declared after it are
  // destroyed first.
  ~Peer() {
    stop_ = true;
    thread_.join();
    ps::SocketClose(listener_);
  }
  int Port() const { return port_; }

 private:
  void (*serve_)(ps::SocketHandle);
  ps::SocketHandle listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Sends each received chunk back, looping over partial sends, until the client closes its end or a
// receive fails.
void Echo(ps::SocketHandle s) {
  char buf[65536];
  for (;;) {
    const int n = ps::SocketRecv(s, buf, sizeof buf);
    if (n <= 0) break;
    for (int sent = 0; sent < n;) {
      const int k = ps::SocketSend(s, buf + sent, n - sent);
      if (k <= 0) break;
      sent += k;
    }
  }
  ps::SocketClose(s);
}

// Reads one HTTP request (head and Content-Length body), answers "ok" and closes.
void HttpOnce(ps::SocketHandle s) {
  std::string in;
  char buf[65536];
  std::size_t headEnd = std::string::npos, need = 0;
  for (;;) {
    const int n = ps::SocketRecv(s, buf, sizeof buf);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
    if (headEnd == std::string::npos) {
      headEnd = in.find("\r\n\r\n");
      if (headEnd == std::string::npos) continue;
      std::string lower = in.substr(0, headEnd);
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const std::size_t at = lower.find("content-length:");
      // The total to read is the head, its four-byte blank line and the body. For example, a blank
      // line found at index 100 with a Content-Length of 64 gives need = 168. Without the header
      // the body counts as 0.
      need = headEnd + 4 + (at == std::string::npos ? 0 : std::stoul(lower.substr(at + 15)));
    }
    if (in.size() >= need) break;
  }
  // sizeof minus one leaves the terminating NUL out of the 40 bytes sent.
  static const char kReply[] = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
  ps::SocketSend(s, kReply, sizeof kReply - 1);
  // Closes the sending side first, then drains what the client still sends until it closes or
  // stays silent for 1 s. On common TCP stacks, closing with unread data turns the close into a
  // reset that can cut off the reply.
  ps::SocketShutdown(s, ps::kShutSend);
  while (ps::SocketWaitReadable(s, 1000) > 0 && ps::SocketRecv(s, buf, sizeof buf) > 0) {
  }
  ps::SocketClose(s);
}

void BM_FrameRoundTrip_Ours(benchmark::State& state) {
  Peer peer(Echo);
  vor::TIdTCPClient client;
  client.Connect("127.0.0.1", peer.Port());
  vor::TMemoryStream request, reply;
  request.SetSize(64);
  for (auto _ : state) {
    client.WriteStreamData(request, true, true);
    // Emptying the stream leaves only this reply in it, so the size check expects exactly 64.
    reply.SetSize(0);
    client.ReadStreamData(reply);
    if (reply.Size() != 64) state.SkipWithError("short reply");
  }
  client.Disconnect();
  state.counters["round_trips/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FrameRoundTrip_RawSocket(benchmark::State& state) {
  Peer peer(Echo);
  const ps::SocketHandle s = ps::SocketOpenStream();
  ps::SocketConnect(s, "127.0.0.1", static_cast<uint16_t>(peer.Port()));
  // A four-byte big-endian length of 64 followed by 64 zero bytes, 68 in all, as the opening
  // comment describes.
  char frame[68] = {0, 0, 0, 64};
  char in[68];
  for (auto _ : state) {
    ps::SocketSend(s, frame, sizeof frame);
    int got = 0;
    // A receive may return fewer than 68 bytes, so it repeats until the whole echo has arrived.
    while (got < 68) {
      const int n = ps::SocketRecv(s, in + got, 68 - got);
      if (n <= 0) break;
      got += n;
    }
    benchmark::DoNotOptimize(in);
  }
  // Shutting down sending lets Echo's receive return 0, so it returns and the Peer's join can
  // finish.
  ps::SocketShutdown(s, ps::kShutSend);
  ps::SocketClose(s);
  state.counters["round_trips/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Post_Ours(benchmark::State& state) {
  Peer peer(HttpOnce);
  vor::TIdHTTP http;
  vorbench::PostWithOurs(state, http, "http://127.0.0.1:" + std::to_string(peer.Port()) + "/bin", [] {});
}

void BM_Post_Curl(benchmark::State& state) {
  Peer peer(HttpOnce);
  vorbench::PostWithCurl(state, "http://127.0.0.1:" + std::to_string(peer.Port()) + "/bin");
}

// Real time counts the waits on the peer thread and the kernel, which the calling thread's CPU
// time would miss.
BENCHMARK(BM_FrameRoundTrip_Ours)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_FrameRoundTrip_RawSocket)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Post_Ours)->Arg(64)->Arg(1 << 20)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Post_Curl)->Arg(64)->Arg(1 << 20)->MinTime(1.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  vor::StartupGuard library;
  // curl's global setup runs once, before any benchmark thread starts, and is undone only after
  // all benchmarks have finished.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
