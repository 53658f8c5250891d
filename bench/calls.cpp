// Calls per second of a small call (Sum of two Int32) through a proxy over the TCP channel and the
// HTTP channel, against the sample server in this process, beside anchors that move the same
// request and reply bytes: a raw socket exchanging the same frames (and the same HTTP posts), and
// libcurl posting the same bytes.
//
// Run pinned, e.g. `taskset -c 0 build/default/bench/bench_calls`: client and server then share one
// CPU the same way for ours and the anchors.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <string>

#include "SampleLibrary.h"
#include "sample/sample_server.h"
#include "vor/channels/http_channel.h"
#include "vor/channels/remote_service.h"
#include "vor/channels/tcp_channel.h"
#include "vor/platform/socket.h"
#include "vor/remoting/bin_message.h"
#include "vor/startup.h"

namespace {

using namespace vor;
using vorsample::ISampleService;

// The library and one sample server for the whole run.
struct Fixture {
  // Declared first, so it is constructed before the server and destroyed after it: members are
  // built in declaration order and torn down in reverse.
  StartupGuard library;
  vorsample::TSampleServer server;
  std::string requestBytes;  // a serialized Sum(19, 23) request

  // Starts the server and serializes the request once, so the raw and curl anchors resend these
  // same bytes without serializing inside their timed loops.
  Fixture() {
    vorsample::RegisterClasses();
    server.Start();
    TROBinMessage m;
    m.InitializeRequest(nullptr, vorsample::kLibraryName, vorsample::ISampleService::ServiceName(), "Sum");
    const int32_t a = 19, b = 23;
    WriteParam(m, "A", a);
    WriteParam(m, "B", b);
    m.Finalize();
    TMemoryStream s;
    m.WriteToStream(s);
    requestBytes.assign(s.View());
  }
  ~Fixture() {
    server.Stop();
    vorsample::UnregisterClasses();
  }
};

Fixture& F() {
  static Fixture* f = new Fixture;  // lives to the end of the process
  return *f;
}

// ---- raw socket anchors ----

platform::SocketHandle RawConnect(uint16_t port) {
  platform::SocketHandle s = platform::SocketOpenStream();
  const int one = 1;
  // TCP_NODELAY sends each small frame at once instead of holding it back while an earlier segment
  // is unacknowledged.
  platform::SocketSetOption(s, platform::kIpProtoTcp, platform::kTcpNoDelay, &one, sizeof one);
  // On a failed connect the socket is closed and kInvalidSocket is returned to the caller.
  if (platform::SocketConnect(s, "127.0.0.1", port) != 0) {
    platform::SocketClose(s);
    return platform::kInvalidSocket;
  }
  return s;
}

bool RecvExactly(platform::SocketHandle s, char* p, std::size_t n) {
  // Loops because one receive may return fewer bytes than asked; returns false as soon as a
  // receive reports end of stream or an error (0 or less).
  while (n > 0) {
    const int got = platform::SocketRecv(s, p, static_cast<int>(n));
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

void BM_RawTcpFrames(benchmark::State& state) {
  Fixture& f = F();
  const platform::SocketHandle s = RawConnect(f.server.TcpPort());
  const uint32_t n = static_cast<uint32_t>(f.requestBytes.size());
  // Frames the request with a 4-byte big-endian length: a 300-byte request gets the prefix bytes
  // 0, 0, 1, 44, then the request itself.
  std::string frame{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                    static_cast<char>(n)};
  frame += f.requestBytes;
  // 64 KiB of scratch space for the reply body; each call writes only its first m bytes.
  std::string reply(1 << 16, '\0');
  for (auto _ : state) {
    platform::SocketSend(s, frame.data(), static_cast<int>(frame.size()));
    unsigned char len[4];
    if (!RecvExactly(s, reinterpret_cast<char*>(len), 4)) {
      state.SkipWithError("raw exchange failed");
      break;
    }
    // Rebuilds the reply length from its big-endian prefix, the inverse of the request framing:
    // bytes 0, 0, 1, 44 give 300.
    const std::size_t m = (std::size_t{len[0]} << 24) | (len[1] << 16) | (len[2] << 8) | len[3];
    RecvExactly(s, reply.data(), m);
  }
  platform::SocketClose(s);
  // Each iteration is one full request and reply, so items per second reads as calls per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawTcpFrames)->UseRealTime();

// One HTTP post on a raw socket: a fresh connection per post (like the HTTP channel) or one
// kept-alive connection.
void RawHttp(benchmark::State& state, bool keepAlive) {
  Fixture& f = F();
  // Without keep-alive the post asks the server to close with Connection: close, matching the
  // fresh connection each post gets below.
  const std::string head =
      "POST /bin HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/binary\r\nContent-Length: " +
      std::to_string(f.requestBytes.size()) + (keepAlive ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
  const std::string post = head + f.requestBytes;
  platform::SocketHandle s = platform::kInvalidSocket;
  std::string buf(1 << 16, '\0');
  for (auto _ : state) {
    // Connects lazily: on the first post, and after every close when keepAlive is false; a
    // kept-alive socket is reused across all iterations.
    if (s == platform::kInvalidSocket) s = RawConnect(f.server.HttpPort());
    platform::SocketSend(s, post.data(), static_cast<int>(post.size()));
    // Read the head, then the body by its length.
    std::string got;
    std::size_t headEnd;
    // Receives until the blank line ending the head appears; the buffered data may already hold
    // part or all of the body.
    while ((headEnd = got.find("\r\n\r\n")) == std::string::npos) {
      const int n = platform::SocketRecv(s, buf.data(), static_cast<int>(buf.size()));
      if (n <= 0) break;
      got.append(buf.data(), static_cast<std::size_t>(n));
    }
    const std::size_t lenAt = got.find("Content-Length: ");
    // Skips the 16-character label and parses the digits after it, std::stoul stopping at the CR;
    // a reply with no such header counts as an empty body.
    const std::size_t bodyLen = lenAt == std::string::npos ? 0 : std::stoul(got.substr(lenAt + 16));
    // The full reply is the head, its 4-byte CRLFCRLF terminator and bodyLen body bytes: a head
    // ending at offset 20 with an 8-byte body needs 32 bytes.
    while (got.size() < headEnd + 4 + bodyLen) {
      const int n = platform::SocketRecv(s, buf.data(), static_cast<int>(buf.size()));
      if (n <= 0) break;
      got.append(buf.data(), static_cast<std::size_t>(n));
    }
    if (!keepAlive) {
      platform::SocketClose(s);
      s = platform::kInvalidSocket;
    }
  }
  if (s != platform::kInvalidSocket) platform::SocketClose(s);
  state.SetItemsProcessed(state.iterations());
}
void BM_RawHttpPostFreshConnection(benchmark::State& state) {
  RawHttp(state, false);
}
void BM_RawHttpPostKeptAlive(benchmark::State& state) {
  RawHttp(state, true);
}
BENCHMARK(BM_RawHttpPostFreshConnection)->UseRealTime();
BENCHMARK(BM_RawHttpPostKeptAlive)->UseRealTime();

// ---- curl anchor ----

size_t Discard(char*, size_t size, size_t n, void*) {
  // Tells curl every byte was taken, since returning fewer would fail the transfer; the reply
  // itself is dropped.
  return size * n;
}

void Curl(benchmark::State& state, bool reuse) {
  Fixture& f = F();
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/binary");
  // An empty Expect: header removes that header from curl's request, so no 100-continue exchange
  // is waited for.
  headers = curl_slist_append(headers, "Expect:");
  const std::string url = f.server.HttpUrl();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, f.requestBytes.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(f.requestBytes.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  // Without reuse each perform opens a new connection and closes it afterwards; with reuse the
  // easy handle keeps its connection between performs.
  if (!reuse) {
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  }
  for (auto _ : state) {
    if (curl_easy_perform(curl) != CURLE_OK) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  state.SetItemsProcessed(state.iterations());
}
void BM_CurlPostFreshConnection(benchmark::State& state) {
  Curl(state, false);
}
void BM_CurlPostKeptAlive(benchmark::State& state) {
  Curl(state, true);
}
BENCHMARK(BM_CurlPostFreshConnection)->UseRealTime();
BENCHMARK(BM_CurlPostKeptAlive)->UseRealTime();

// ---- ours: a proxy over the channels ----

void ProxyCalls(benchmark::State& state, TROTransportChannel* channel) {
  Fixture& f = F();
  (void)f;
  // The message and service take owner at construction and the channel is added to its components,
  // so all three are grouped under owner for this run.
  TComponent owner;
  auto* message = new TROBinMessage(&owner);
  auto* service = new TRORemoteService(&owner);
  owner.InsertComponent(channel);
  service->SetMessage(message);
  service->SetChannel(channel);
  ComPtr<ISampleService> proxy = service->CreateProxy<ISampleService>();
  for (auto _ : state) {
    // Every call must return 19 + 23 = 42; any other sum stops the benchmark with an error.
    if (proxy->Sum(19, 23) != 42) {
      state.SkipWithError("wrong result");
      break;
    }
  }
  // Releases the proxy before owner and the components under it go out of scope.
  proxy.Reset();
  state.SetItemsProcessed(state.iterations());
}

void BM_TcpChannelKeepAlive(benchmark::State& state) {
  auto* tcp = new TROTCPChannel();
  tcp->SetHost("127.0.0.1");
  tcp->SetPort(F().server.TcpPort());
  // Keeps one TCP connection across calls, the counterpart of the single socket in
  // BM_RawTcpFrames.
  tcp->KeepAlive = true;
  ProxyCalls(state, tcp);
}
BENCHMARK(BM_TcpChannelKeepAlive)->UseRealTime();

void BM_HttpChannel(benchmark::State& state) {
  auto* http = new TROHTTPChannel();
  http->SetTargetURL(F().server.HttpUrl());
  ProxyCalls(state, http);
}
BENCHMARK(BM_HttpChannel)->UseRealTime();

void BM_HttpChannelKeepAlive(benchmark::State& state) {
  auto* http = new TROHTTPChannel();
  http->SetTargetURL(F().server.HttpUrl());
  http->KeepAlive = true;
  ProxyCalls(state, http);
}
BENCHMARK(BM_HttpChannelKeepAlive)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // libcurl's global setup runs before any curl_easy_init in the anchors, and its cleanup runs
  // after all benchmarks end.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Builds the fixture (library start, server start, request serialization) before any benchmark
  // runs, so none of that falls inside a measurement.
  F();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
