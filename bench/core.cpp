// Core stream costs beside memcpy: appending small values to a TMemoryStream (what the serializer
// does per value) and copying between memory streams. Name registry lookups (class names read
// from messages) beside a std::unordered_map of the same names.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "vor/core/registry.h"
#include "vor/core/stream.h"

namespace {

// 1 MiB, 1,048,576 bytes; the write loops store kBytes / 4 = 262,144 Int32 values to fill it.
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
    // Rewinding over the reserved buffer makes each pass overwrite the same 1 MiB, so no pass
    // grows the stream.
    s.SetPosition(0);
    for (int32_t i = 0; i < kBytes / 4; ++i) s.Write(&i, 4);
    benchmark::DoNotOptimize(s.Memory());
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_MemoryStreamWrite4ByteValues);

void BM_MemoryStreamGrowFromEmpty(benchmark::State& state) {
  // A new stream per pass, so every growth from empty to 1 MiB is timed, unlike the reserved
  // stream above.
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
    // Both positions are rewound so each pass copies from offset 0 into offset 0.
    dst.SetPosition(0);
    src.SetPosition(0);
    dst.CopyFrom(src, kBytes);
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_MemoryStreamCopyFrom1MiB);

// Lookups of every name, in mixed case, in a registry of state.range(0) names.
std::vector<std::string> RegistryNames(int64_t count) {
  std::vector<std::string> names;
  // Gives names such as TServiceStructure0 and TServiceStructure7919 (i = 1); for i = 13, 13 ×
  // 7919 = 102,947 wraps to 2,944.
  for (int64_t i = 0; i < count; ++i) names.push_back("TServiceStructure" + std::to_string(i * 7919 % 100003));
  return names;
}

void BM_NameRegistryFind(benchmark::State& state) {
  const std::vector<std::string> names = RegistryNames(state.range(0));
  vor::TNameRegistry<int> registry;
  for (std::size_t i = 0; i < names.size(); ++i) registry.Append(names[i], static_cast<int>(i));
  std::vector<std::string> asked = names;
  // Index 1 holds the S of Service, so TServiceStructure0 is asked as TserviceStructure0; Find's
  // result is dereferenced, so every lookup must match.
  for (std::string& n : asked) n[1] = 's';  // another case than the one registered
  int64_t sum = 0;
  for (auto _ : state) {
    for (const std::string& n : asked) sum += *registry.Find(n);
  }
  benchmark::DoNotOptimize(sum);
  // Items are lookups: range(0) per pass, for example 1000 per pass with Arg(1000).
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NameRegistryFind)->Arg(10)->Arg(1000);

void BM_UnorderedMapFindAnchor(benchmark::State& state) {
  const std::vector<std::string> names = RegistryNames(state.range(0));
  std::unordered_map<std::string, int> map;
  for (std::size_t i = 0; i < names.size(); ++i) map.emplace(names[i], static_cast<int>(i));
  int64_t sum = 0;
  for (auto _ : state) {
    // The anchor looks up the names exactly as inserted, because std::unordered_map compares them
    // case-sensitively.
    for (const std::string& n : names) sum += map.find(n)->second;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UnorderedMapFindAnchor)->Arg(10)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
