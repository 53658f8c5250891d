// Core stream costs beside memcpy: appending small values to a TMemoryStream (what the serializer
// does per value) and copying between memory streams.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "vor/core/stream.h"

namespace {

constexpr int64_t kBytes = 1 << 20;

void BM_Memcpy1MiB(benchmark::State& state) {
  std::vector<char> src(kBytes, 'x'), dst(kBytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kBytes);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_Memcpy1MiB);

void BM_MemoryStreamWrite4ByteValues(benchmark::State& state) {
  vor::TMemoryStream s;
  s.Reserve(kBytes);
  for (auto _ : state) {
    s.SetPosition(0);
    for (int32_t i = 0; i < kBytes / 4; ++i) s.Write(&i, 4);
    benchmark::DoNotOptimize(s.Memory());
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_MemoryStreamWrite4ByteValues);

void BM_MemoryStreamGrowFromEmpty(benchmark::State& state) {
  for (auto _ : state) {
    vor::TMemoryStream s;
    for (int32_t i = 0; i < kBytes / 4; ++i) s.Write(&i, 4);
    benchmark::DoNotOptimize(s.Memory());
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_MemoryStreamGrowFromEmpty);

void BM_MemoryStreamCopyFrom1MiB(benchmark::State& state) {
  vor::TMemoryStream src, dst;
  src.SetSize(kBytes);
  dst.Reserve(kBytes);
  for (auto _ : state) {
    dst.SetPosition(0);
    src.SetPosition(0);
    dst.CopyFrom(src, kBytes);
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_MemoryStreamCopyFrom1MiB);

}  // namespace

BENCHMARK_MAIN();
