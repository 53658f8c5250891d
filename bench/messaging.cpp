// Message bodies of about 1 MiB, written and read through TROBinMessage, each beside an anchor
// measured in the same run:
//   (a) 256 K Int32 parameters            anchor: memcpy of the same number of bytes
//       and the same values as one Int32 array parameter
//   (b) 10 K structures (a string, a double, a date-time, a nested 4-element Int32 array)
//   (c) one 1 MiB binary
//   compression of body (b) into a message  anchor: zlib's compress2 of the same body
//   inflating it back                      anchor: zlib's uncompress
// Where protobuf is installed, (a) and (b) are also measured through protobuf's generated C++ on
// the same logical records and values (bench/messaging_anchor.proto): the *_Protobuf benchmarks.
// The structure and Int32 benchmarks report items_per_second (records or values per second).
// The counter allocs_per_value is the number of heap allocations per value written or read
// (operator new is counted in this program).
//
// Run pinned to one CPU, for example:  taskset -c 0 build/default/bench/bench_messaging
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "vor/remoting/bin_message.h"
#include "vor/remoting/binary_stream.h"
#include "vor/remoting/complex_types.h"
#include "vor/startup.h"

#if VOR_BENCH_PROTOBUF
#include "messaging_anchor.pb.h"
#endif

namespace {
// Total calls of the replaced operator new across the program; benchmarks read it before and after
// their loops and divide the difference.
std::atomic<int64_t> allocations{0};
}

// The counting operator new below pairs malloc with free; GCC cannot see that the replaced
// operators belong together.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Counts every allocation through this operator, including the default array form, which the
// standard routes here; relaxed ordering suffices since only the total matters. A 0-byte request
// still asks malloc for 1 so a non-null pointer comes back, and failure throws std::bad_alloc.
void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Memory from the operator new above came from malloc, so it is given back with free; the sized
// form below does the same and ignores the size.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using namespace vor;

// 262,144 Int32 values make 1 MiB of raw data; 10,240 records; a 1 MiB binary.
constexpr int kIntCount = 256 * 1024;
constexpr int kRecordCount = 10 * 1024;
constexpr int kBinarySize = 1024 * 1024;

// An Int32 array class, registered in main, used both as the records' nested array and as the
// single array parameter.
class TBenchInts : public TROArrayOf<int32_t> {
  VOR_CLASS(TBenchInts, TROArrayOf<int32_t>)
  using TROArrayOf<int32_t>::TROArrayOf;
};

class TBenchRecord : public TROComplexType {
  VOR_CLASS(TBenchRecord, TROComplexType)
  using TROComplexType::TROComplexType;
  UTF8String Name;
  double Amount = 0;
  TDateTime When;
  // Owned by the record, so deleting a record that ReadParameter created also frees its array.
  std::unique_ptr<TBenchInts> Values;
  VOR_PUBLISHED(VOR_FIELD(Name), VOR_FIELD(Amount), VOR_FIELD(When), VOR_FIELD(Values))
};

std::vector<std::unique_ptr<TBenchRecord>> MakeRecords() {
  std::vector<std::unique_ptr<TBenchRecord>> records;
  for (int i = 0; i < kRecordCount; ++i) {
    auto r = std::make_unique<TBenchRecord>();
    // Pads each name with dots to 47 characters: customer record 100000 with some text is 37
    // characters, so 10 dots follow; 100000 + i stays six digits for all 10,240 records.
    r->Name = "customer record " + std::to_string(100000 + i) + " with some text";
    r->Name.resize(47, '.');
    r->Amount = i * 1.25;
    // Dates step by 1/1440 per record: record 1440 lands on 45001.0.
    r->When = 45000.0 + i / 1440.0;
    r->Values = std::make_unique<TBenchInts>();
    // Record i holds 4i to 4i + 3; record 2 holds 8, 9, 10, 11.
    for (int k = 0; k < 4; ++k) r->Values->Add(i * 4 + k);
    records.push_back(std::move(r));
  }
  return records;
}

const std::vector<std::unique_ptr<TBenchRecord>>& Records() {
  // Built once on first use and shared by every structure benchmark and the protobuf anchors, so
  // all of them measure the same values.
  static const auto records = MakeRecords();
  return records;
}

// The message whose body holds the values, written once; the readers parse a copy of it.
void WriteInts(TROBinMessage& m) {
  m.InitializeRequest(nullptr, "BenchLibrary", "IBench", "Ints");
  // One WriteParameter per value, the per-parameter cost set against the single array write of
  // BM_WriteInt32Array.
  for (int32_t i = 0; i < kIntCount; ++i) m.WriteParameter("V", TypeInfoOf<int32_t>(), &i, {});
}

void WriteRecords(TROBinMessage& m) {
  m.InitializeRequest(nullptr, "BenchLibrary", "IBench", "Records");
  for (const auto& r : Records()) {
    TBenchRecord* p = r.get();
    // WriteParameter takes the address of the pointer, since the type info describes a
    // TBenchRecord* value.
    m.WriteParameter("R", TypeInfoOf<TBenchRecord*>(), &p, {});
  }
}

TROBinaryMemoryStream& BinaryValue() {
  static TROBinaryMemoryStream* value = [] {
    auto* s = new TROBinaryMemoryStream;
    s->SetSize(kBinarySize);
    // Byte i is (i × 131 + (i >> 9)) truncated to 8 bits, so the binary holds varied bytes rather
    // than zeros.
    for (int i = 0; i < kBinarySize; ++i) s->Memory()[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    return s;
  }();
  return *value;
}

void WriteBinary(TROBinMessage& m) {
  m.InitializeRequest(nullptr, "BenchLibrary", "IBench", "Binary");
  TROBinaryMemoryStream* p = &BinaryValue();
  m.WriteParameter("B", TypeInfoOf<TROBinaryMemoryStream*>(), &p, {});
}

// An uncompressed message with the given body writer, as bytes.
template <class Fill>
std::string MessageBytes(Fill fill) {
  TROBinMessage m;
  // Compression is turned off so the read benchmarks parse a plain body; BM_CompressMessage leaves
  // the setting as it is.
  m.UseCompression = false;
  fill(m);
  TMemoryStream out;
  m.WriteToStream(out);
  return std::string(out.View());
}

int64_t BodySize(const std::string& message) {
  // The message length less a fixed 28 bytes, used as the body's size in the read benchmarks' byte
  // rates.
  return static_cast<int64_t>(message.size()) - 28;
}

void ReportAllocations(benchmark::State& state, int64_t before, int64_t valuesPerIteration) {
  // Allocations since before, averaged per value: 262,144 allocations over one pass of 262,144
  // values report 1.0.
  const int64_t n = allocations.load() - before;
  state.counters["allocs_per_value"] =
      static_cast<double>(n) / static_cast<double>(state.iterations() * valuesPerIteration);
}

// ---- anchors ----

void BM_Memcpy_1MiB(benchmark::State& state) {
  std::vector<char> src(static_cast<std::size_t>(state.range(0)), 'x');
  std::vector<char> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    // ClobberMemory makes the copied bytes count as written, so the copy cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Memcpy_1MiB)->Arg(kBinarySize);

// ---- (a) Int32 parameters ----

void BM_WriteInt32Params(benchmark::State& state) {
  TROBinMessage m;
  int64_t bytes = 0;
  // A first pass outside the timing lets the body stream reach its final size, so the counted
  // allocations cover only repeated writes.
  WriteInts(m);  // warm-up
  const int64_t before = allocations.load();
  for (auto _ : state) {
    WriteInts(m);
    // Bytes per pass come from the body size after the last pass.
    bytes = m.Body()->Size();
  }
  ReportAllocations(state, before, kIntCount);
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * kIntCount);
}
BENCHMARK(BM_WriteInt32Params);

void BM_ReadInt32Params(benchmark::State& state) {
  const std::string bytes = MessageBytes(WriteInts);
  TROBinMessage m;
  TMemoryStream in;
  in.LoadFromString(bytes);
  m.ReadFromStream(in);
  // Parsed once; start is the body position after that read, and each pass rewinds to it to reread
  // the same 262,144 values.
  const int64_t start = m.Body()->Position();
  int64_t sum = 0;
  const int64_t before = allocations.load();
  for (auto _ : state) {
    m.Body()->SetPosition(start);
    for (int i = 0; i < kIntCount; ++i) {
      int32_t v;
      m.ReadParameter("V", TypeInfoOf<int32_t>(), &v, {});
      // Summing the values keeps the reads from being optimized away.
      sum += v;
    }
  }
  benchmark::DoNotOptimize(sum);
  ReportAllocations(state, before, kIntCount);
  state.SetBytesProcessed(state.iterations() * BodySize(bytes));
  state.SetItemsProcessed(state.iterations() * kIntCount);
}
BENCHMARK(BM_ReadInt32Params);

// The same values as one Int32 array parameter: the counterpart of the protobuf anchor's one
// repeated field.
void BM_WriteInt32Array(benchmark::State& state) {
  TBenchInts values;
  // Reserving first builds the array without regrowth; the loop then times only writing the one
  // array parameter.
  values.Reserve(kIntCount);
  for (int32_t i = 0; i < kIntCount; ++i) values.Add(i);
  TBenchInts* p = &values;
  TROBinMessage m;
  int64_t bytes = 0;
  const int64_t before = allocations.load();
  for (auto _ : state) {
    m.InitializeRequest(nullptr, "BenchLibrary", "IBench", "IntArray");
    m.WriteParameter("A", TypeInfoOf<TBenchInts*>(), &p, {});
    bytes = m.Body()->Size();
  }
  ReportAllocations(state, before, kIntCount);
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * kIntCount);
}
BENCHMARK(BM_WriteInt32Array);

// ---- (b) structures ----

void BM_WriteStructures(benchmark::State& state) {
  TROBinMessage m;
  int64_t bytes = 0;
  // Warm-up pass as for the Int32 writes; it also builds Records() before allocations are counted.
  WriteRecords(m);
  const int64_t before = allocations.load();
  for (auto _ : state) {
    WriteRecords(m);
    bytes = m.Body()->Size();
  }
  // Values per structure: the structure, its three fields, the array and its four elements.
  ReportAllocations(state, before, kRecordCount * 9);
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * kRecordCount);
}
BENCHMARK(BM_WriteStructures);

void BM_ReadStructures(benchmark::State& state) {
  const std::string bytes = MessageBytes(WriteRecords);
  TROBinMessage m;
  TMemoryStream in;
  in.LoadFromString(bytes);
  m.ReadFromStream(in);
  const int64_t start = m.Body()->Position();
  double total = 0;
  const int64_t before = allocations.load();
  for (auto _ : state) {
    m.Body()->SetPosition(start);
    for (int i = 0; i < kRecordCount; ++i) {
      TBenchRecord* r = nullptr;
      // ReadParameter creates a new record and stores its pointer in r; the benchmark owns it and
      // deletes it each time.
      m.ReadParameter("R", TypeInfoOf<TBenchRecord*>(), &r, {});
      total += r->Amount;
      delete r;
    }
  }
  benchmark::DoNotOptimize(total);
  // Each structure read creates its objects (the structure, its string, the array object and the
  // array's storage: 4 allocations); the remaining values allocate nothing.
  ReportAllocations(state, before, kRecordCount * 9);
  // The same allocation count per record instead of per value: 4 allocations per record give
  // allocs_per_structure 4.0 and allocs_per_value 4 / 9, about 0.44.
  state.counters["allocs_per_structure"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations() * kRecordCount);
  state.SetBytesProcessed(state.iterations() * BodySize(bytes));
  state.SetItemsProcessed(state.iterations() * kRecordCount);
}
BENCHMARK(BM_ReadStructures);

#if VOR_BENCH_PROTOBUF
// ---- the same records and values through protobuf ----

const vorbench::Records& ProtobufRecords() {
  static const vorbench::Records* records = [] {
    auto* out = new vorbench::Records;
    for (const auto& r : Records()) {
      vorbench::Record* p = out->add_records();
      p->set_name(r->Name);
      p->set_amount(r->Amount);
      p->set_when(static_cast<double>(r->When));
      // Copies the four nested Int32 values, so each protobuf record carries the same data as its
      // TBenchRecord.
      for (int32_t k = 0; k < r->Values->ElementCount(); ++k) p->add_values((*r->Values)[k]);
    }
    return out;
  }();
  return *records;
}

const vorbench::Ints& ProtobufInts() {
  static const vorbench::Ints* ints = [] {
    auto* out = new vorbench::Ints;
    // Values 0 to 262,143, the same values WriteInts writes.
    for (int32_t i = 0; i < kIntCount; ++i) out->add_values(i);
    return out;
  }();
  return *ints;
}

void BM_WriteInt32Params_Protobuf(benchmark::State& state) {
  const vorbench::Ints& ints = ProtobufInts();
  std::string out;
  for (auto _ : state) {
    // out is reused across passes; the byte rate uses the size of the last serialization.
    ints.SerializeToString(&out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
  state.SetItemsProcessed(state.iterations() * kIntCount);
}
BENCHMARK(BM_WriteInt32Params_Protobuf);

void BM_ReadInt32Params_Protobuf(benchmark::State& state) {
  const std::string bytes = ProtobufInts().SerializeAsString();
  int64_t sum = 0;
  for (auto _ : state) {
    // A fresh message per pass, so each parse builds it from scratch; a failed parse stops the
    // benchmark.
    vorbench::Ints ints;
    if (!ints.ParseFromString(bytes)) {
      state.SkipWithError("parse failed");
      break;
    }
    for (int32_t v : ints.values()) sum += v;
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.SetItemsProcessed(state.iterations() * kIntCount);
}
BENCHMARK(BM_ReadInt32Params_Protobuf);

void BM_WriteStructures_Protobuf(benchmark::State& state) {
  const vorbench::Records& records = ProtobufRecords();
  std::string out;
  for (auto _ : state) {
    records.SerializeToString(&out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
  state.SetItemsProcessed(state.iterations() * kRecordCount);
}
BENCHMARK(BM_WriteStructures_Protobuf);

void BM_ReadStructures_Protobuf(benchmark::State& state) {
  const std::string bytes = ProtobufRecords().SerializeAsString();
  double total = 0;
  for (auto _ : state) {
    vorbench::Records records;
    if (!records.ParseFromString(bytes)) {
      state.SkipWithError("parse failed");
      break;
    }
    for (const auto& r : records.records()) total += r.amount();
  }
  benchmark::DoNotOptimize(total);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.SetItemsProcessed(state.iterations() * kRecordCount);
}
BENCHMARK(BM_ReadStructures_Protobuf);
#endif

// ---- (c) one binary ----

void BM_WriteBinary1MiB(benchmark::State& state) {
  TROBinMessage m;
  // Each pass rewrites the request with the one 1 MiB binary parameter.
  for (auto _ : state) WriteBinary(m);
  state.SetBytesProcessed(state.iterations() * kBinarySize);
}
BENCHMARK(BM_WriteBinary1MiB);

void BM_ReadBinary1MiB(benchmark::State& state) {
  const std::string bytes = MessageBytes(WriteBinary);
  TROBinMessage m;
  TMemoryStream in;
  in.LoadFromString(bytes);
  m.ReadFromStream(in);
  const int64_t start = m.Body()->Position();
  for (auto _ : state) {
    m.Body()->SetPosition(start);
    TROBinaryMemoryStream* b = nullptr;
    // Reading creates a new binary stream, owned here and deleted after each pass.
    m.ReadParameter("B", TypeInfoOf<TROBinaryMemoryStream*>(), &b, {});
    benchmark::DoNotOptimize(b->Memory());
    delete b;
  }
  state.SetBytesProcessed(state.iterations() * kBinarySize);
}
BENCHMARK(BM_ReadBinary1MiB);

// ---- compression of body (b) ----

void BM_CompressMessage(benchmark::State& state) {
  TROBinMessage m;
  WriteRecords(m);
  const int64_t bodySize = m.Body()->Size();
  TMemoryStream out;
  for (auto _ : state) {
    out.SetSize(0);
    // Unlike MessageBytes, UseCompression is left as it is, so each pass writes the message with
    // that setting into an emptied out.
    m.WriteToStream(out);
  }
  // Ratio of the body size to the written size less the same 28 bytes: a 1 MiB body written as
  // 262,172 bytes gives 4.0.
  state.counters["ratio"] = static_cast<double>(bodySize) / static_cast<double>(out.Size() - 28);
  state.SetBytesProcessed(state.iterations() * bodySize);
}
BENCHMARK(BM_CompressMessage)->Unit(benchmark::kMillisecond);

void BM_Compress2Anchor(benchmark::State& state) {
  TROBinMessage m;
  WriteRecords(m);
  // The anchor compresses the same body bytes, so the two ratios compare directly.
  const std::string body = m.Body()->ReadAllFromStart();
  std::vector<Bytef> out(compressBound(static_cast<uLong>(body.size())));
  uLongf n = 0;
  for (auto _ : state) {
    // compress2 overwrites n with the compressed length, so n is reset to the buffer capacity
    // before every pass; the ratio uses the last pass's n.
    n = static_cast<uLongf>(out.size());
    compress2(out.data(), &n, reinterpret_cast<const Bytef*>(body.data()), body.size(), Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["ratio"] = static_cast<double>(body.size()) / static_cast<double>(n);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_Compress2Anchor)->Unit(benchmark::kMillisecond);

void BM_InflateMessage(benchmark::State& state) {
  TROBinMessage writer;
  WriteRecords(writer);
  const int64_t bodySize = writer.Body()->Size();
  TMemoryStream packed;
  // Written once with the message's compression setting; each pass then reads it back into m.
  writer.WriteToStream(packed);
  TROBinMessage m;
  for (auto _ : state) m.ReadFromStream(packed);
  state.SetBytesProcessed(state.iterations() * bodySize);
}
BENCHMARK(BM_InflateMessage)->Unit(benchmark::kMillisecond);

void BM_UncompressAnchor(benchmark::State& state) {
  TROBinMessage m;
  WriteRecords(m);
  const std::string body = m.Body()->ReadAllFromStart();
  std::vector<Bytef> packed(compressBound(static_cast<uLong>(body.size())));
  uLongf n = static_cast<uLongf>(packed.size());
  // Compressed once outside the timing; n holds the compressed length given to every uncompress.
  compress2(packed.data(), &n, reinterpret_cast<const Bytef*>(body.data()), body.size(), Z_DEFAULT_COMPRESSION);
  std::vector<Bytef> out(body.size());
  for (auto _ : state) {
    // uncompress likewise overwrites outSize with the inflated length, so it starts at the full
    // capacity each pass.
    uLongf outSize = static_cast<uLongf>(out.size());
    uncompress(out.data(), &outSize, packed.data(), n);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_UncompressAnchor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vor::Startup();
  // Both classes are registered after Startup and before any benchmark runs, ahead of the reads
  // that produce TBenchRecord and TBenchInts objects.
  vor::AddComplexTypeClass(&TBenchRecord::StaticClass());
  vor::AddComplexTypeClass(&TBenchInts::StaticClass());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Library shutdown follows benchmark::Shutdown, once no benchmark uses the message classes.
  vor::Shutdown();
  return 0;
}
