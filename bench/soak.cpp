// Memory and endurance of calls over the TCP channel, against the sample server running in a child
// process (so the figures are the client's own):
//   BM_LargeBinaryRoundTrip/<compress>  a 64 MiB binary to the server and back (EchoBinary), with
//       compression off (0) and on (1); reports the client's peak resident memory during the call,
//       above what it held before the payload was made, as a multiple of the payload
//       (peak_over_payload), and the absolute peak (VmHWM).
//   BM_TcpChannelSoak/<calls>           calls on one kept-alive channel; reports calls per second
//       and the growth of resident memory from the 10 000th call to the last (rss_growth_KiB).
//   BM_TcpChannelThreads/<threads>      one kept-alive channel per thread, each making the same
//       number of calls; calls per second of all threads together (run unpinned for scaling).
//
// Linux only (fork, /proc/self/status). Run, for example:
//   build/default/bench/bench_soak --benchmark_filter=LargeBinary
//   taskset -c 1 build/default/bench/bench_soak --benchmark_filter='Soak/1000000'
//   build/default/bench/bench_soak --benchmark_filter=Threads
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SampleLibrary.h"
#include "sample/sample_server.h"
#include "vor/channels/remote_service.h"
#include "vor/channels/tcp_channel.h"
#include "vor/remoting/bin_message.h"
#include "vor/remoting/binary_stream.h"
#include "vor/startup.h"

namespace {

using namespace vor;
using vorsample::ISampleService;

constexpr int64_t kPayloadSize = 64 * 1024 * 1024;

uint16_t serverPort = 0;

// A field of /proc/self/status in KiB (VmRSS, VmHWM), 0 when absent.
int64_t StatusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::stoll(line.substr(n + 1));
  }
  return 0;
}

// Starts the peak (VmHWM) again from the current resident size.
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// A client of the sample server: a kept-alive TCP channel, a binary message, a proxy.
struct Client {
  TComponent owner;
  TROBinMessage* message = new TROBinMessage(&owner);
  TROTCPChannel* channel = new TROTCPChannel(&owner);
  TRORemoteService* service = new TRORemoteService(&owner);
  ComPtr<ISampleService> proxy;

  explicit Client(bool compress = true) {
    message->UseCompression = compress;
    channel->SetHost("127.0.0.1");
    channel->SetPort(serverPort);
    channel->KeepAlive = true;
    service->SetMessage(message);
    service->SetChannel(channel);
    proxy = service->CreateProxy<ISampleService>();
  }
  ~Client() { proxy.Reset(); }
};

// Bytes that compress about as well as a typical document (runs and varied text), not a constant.
void FillPayload(uint8_t* p, int64_t n) {
  uint32_t x = 12345;
  for (int64_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    p[i] = static_cast<uint8_t>((i & 64) ? 'a' + ((x >> 16) % 26) : ' ' + (i % 7));
  }
}

void BM_LargeBinaryRoundTrip(benchmark::State& state) {
  const bool compress = state.range(0) != 0;
  int64_t peakOver = 0;
  int64_t peak = 0;
  for (auto _ : state) {
    Client client(compress);
    if (client.proxy->Sum(1, 2) != 3) {  // connected, message and serializer made
      state.SkipWithError("call failed");
      break;
    }
    malloc_trim(0);
    const int64_t before = StatusKiB("VmRSS");
    ResetPeak();
    {
      auto payload = std::make_unique<TROBinaryMemoryStream>();
      payload->SetSize(kPayloadSize);
      FillPayload(payload->Memory(), kPayloadSize);
      std::unique_ptr<TROBinaryMemoryStream> echoed = client.proxy->EchoBinary(payload.get());
      if (!echoed || echoed->Size() != kPayloadSize ||
          std::memcmp(echoed->Memory(), payload->Memory(), static_cast<std::size_t>(kPayloadSize)) != 0) {
        state.SkipWithError("the binary came back different");
        break;
      }
    }
    peak = StatusKiB("VmHWM");
    peakOver = peak - before;
  }
  state.counters["peak_over_payload"] = static_cast<double>(peakOver) * 1024.0 / static_cast<double>(kPayloadSize);
  state.counters["VmHWM_MiB"] = static_cast<double>(peak) / 1024.0;
  state.SetBytesProcessed(state.iterations() * kPayloadSize * 2);
}
BENCHMARK(BM_LargeBinaryRoundTrip)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TcpChannelSoak(benchmark::State& state) {
  const int64_t calls = state.range(0);
  constexpr int64_t kWarmUp = 10000;
  int64_t rssAfterWarmUp = 0;
  int64_t rssAtEnd = 0;
  for (auto _ : state) {
    Client client;
    const auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < calls; ++i) {
      if (i == kWarmUp) rssAfterWarmUp = StatusKiB("VmRSS");
      const auto a = static_cast<int32_t>(i & 0xFFFF);
      if (client.proxy->Sum(a, 7) != a + 7) {
        state.SkipWithError("wrong result");
        break;
      }
    }
    rssAtEnd = StatusKiB("VmRSS");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["calls_per_second"] = benchmark::Counter(
      static_cast<double>(calls) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (calls > kWarmUp) state.counters["rss_growth_KiB"] = static_cast<double>(rssAtEnd - rssAfterWarmUp);
  state.counters["VmRSS_MiB"] = static_cast<double>(rssAtEnd) / 1024.0;
}
BENCHMARK(BM_TcpChannelSoak)->Arg(20000)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TcpChannelThreads(benchmark::State& state) {
  const auto threads = static_cast<int>(state.range(0));
  constexpr int kCallsPerThread = 40000;
  for (auto _ : state) {
    std::vector<std::unique_ptr<Client>> clients;
    for (int t = 0; t < threads; ++t) {
      clients.push_back(std::make_unique<Client>());
      clients.back()->proxy->Sum(0, 0);  // connected before the clock starts
    }
    std::vector<bool> failed(static_cast<std::size_t>(threads), false);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        Client& c = *clients[static_cast<std::size_t>(t)];
        for (int i = 0; i < kCallsPerThread; ++i) {
          if (c.proxy->Sum(i, t) != i + t) {
            failed[static_cast<std::size_t>(t)] = true;
            return;
          }
        }
      });
    }
    for (auto& w : workers) w.join();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    for (bool f : failed) {
      if (f) state.SkipWithError("wrong result");
    }
  }
  state.SetItemsProcessed(state.iterations() * threads * kCallsPerThread);
}
BENCHMARK(BM_TcpChannelThreads)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The server process: serves until the benchmark process closes its end of the pipe.
[[noreturn]] void RunServer(int portPipe, int lifePipe) {
  {
    StartupGuard library;
    vorsample::RegisterClasses();
    vorsample::TSampleServerOptions options;
    options.EnableHttp = false;
    vorsample::TSampleServer server(options);
    server.Start();
    const uint16_t port = server.TcpPort();
    if (write(portPipe, &port, sizeof port) != static_cast<ssize_t>(sizeof port)) _exit(1);
    close(portPipe);
    char c;
    while (read(lifePipe, &c, 1) > 0) {
    }
    server.Stop();
    vorsample::UnregisterClasses();
  }
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  // The server is forked first, while this process has no threads.
  int portPipe[2];
  int lifePipe[2];
  if (pipe(portPipe) != 0 || pipe(lifePipe) != 0) return 1;
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    close(portPipe[0]);
    close(lifePipe[1]);
    RunServer(portPipe[1], lifePipe[0]);
  }
  close(portPipe[1]);
  close(lifePipe[0]);
  if (read(portPipe[0], &serverPort, sizeof serverPort) != static_cast<ssize_t>(sizeof serverPort)) {
    std::fprintf(stderr, "the sample server did not start\n");
    return 1;
  }
  close(portPipe[0]);

  int rc = 0;
  {
    StartupGuard library;
    vorsample::RegisterClasses();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
      rc = 1;
    } else {
      benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    vorsample::UnregisterClasses();
  }
  close(lifePipe[1]);
  waitpid(child, nullptr, 0);
  return rc;
}
