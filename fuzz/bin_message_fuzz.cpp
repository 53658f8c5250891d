// libFuzzer target: a reply as it arrives from a server, parsed by TROBinMessage and read as a
// sequence of values of every kind. Any outcome but a clean parse or a vor::Exception is a bug
// (a crash, a sanitizer report, a hang, or memory growing without bound).
//
// Build: cmake --preset fuzz && cmake --build --preset fuzz; smoke run: ctest --preset fuzz. Fuzz
// longer (new inputs land in the first folder, not among the seeds):
// build/fuzz/bin_message_fuzz -max_len=4096 build/fuzz/fuzz/bin_message/corpus fuzz/corpus/bin_message
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "vor/core/variant.h"
#include "vor/remoting/bin_message.h"
#include "vor/remoting/binary_stream.h"
#include "vor/remoting/complex_types.h"
#include "vor/startup.h"

namespace {

using namespace vor;

class TFuzzInts : public TROArrayOf<int32_t> {
  VOR_CLASS(TFuzzInts, TROArrayOf<int32_t>)
  using TROArrayOf<int32_t>::TROArrayOf;
};

class TFuzzNode : public TROComplexType {
  VOR_CLASS(TFuzzNode, TROComplexType)
  using TROComplexType::TROComplexType;
  UTF8String Name;
  WideString Wide;
  Variant Any;
  Decimal Amount;
  Guid Id;
  std::unique_ptr<TFuzzInts> Values;
  std::unique_ptr<TFuzzNode> Next;
  std::unique_ptr<TROBinaryMemoryStream> Blob;
  ComPtr<IXMLNode> Xml;
  VOR_PUBLISHED(VOR_FIELD(Name), VOR_FIELD(Wide), VOR_FIELD(Any), VOR_FIELD(Amount), VOR_FIELD(Id), VOR_FIELD(Values),
                VOR_FIELD(Next), VOR_FIELD(Blob), VOR_FIELD(Xml))
};

class TFuzzNodes : public TROObjectArrayOf<TFuzzNode> {
  VOR_CLASS(TFuzzNodes, TROObjectArrayOf<TFuzzNode>)
  using TROObjectArrayOf<TFuzzNode>::TROObjectArrayOf;
};

bool Init() {
  Startup();
  AddComplexTypeClass(&TFuzzInts::StaticClass());
  AddComplexTypeClass(&TFuzzNode::StaticClass());
  AddComplexTypeClass(&TFuzzNodes::StaticClass());
  return true;
}

template <class T>
void Read(TROBinMessage& m, T& value) {
  m.ReadParameter("v", TypeInfoOf<T>(), &value, {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Init();
  (void)started;
  TROBinMessage m;
  m.MaxDecompressedSize = 1 << 20;
  TROMessageEnvelope envelope;
  envelope.SetEnvelopeMarker("e");
  m.GetEnvelopes()->Add()->SetEnvelope(&envelope);
  auto in = std::make_unique<TMemoryStream>();
  in->LoadFromString(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    bool freeStream = true;
    m.ReadFromStream(in.get(), freeStream);
    if (!freeStream) in.release();
    int32_t i32;
    int64_t i64;
    double d;
    UTF8String s;
    WideString w;
    Variant v;
    Decimal dec;
    Guid g;
    ComPtr<IXMLNode> xml;
    TFuzzNode* node = nullptr;
    TFuzzNodes* nodes = nullptr;
    TROBinaryMemoryStream* blob = nullptr;
    std::unique_ptr<TFuzzNode> ownNode;
    std::unique_ptr<TFuzzNodes> ownNodes;
    std::unique_ptr<TROBinaryMemoryStream> ownBlob;
    for (int round = 0; round < 4; ++round) {
      Read(m, i32);
      Read(m, s);
      Read(m, node);  // a structure read replaces the held one
      if (node != ownNode.get()) ownNode.reset(node);
      Read(m, v);
      Read(m, nodes);  // an array read refills the held one in place
      if (nodes != ownNodes.get()) ownNodes.reset(nodes);
      Read(m, w);
      Read(m, i64);
      Read(m, blob);
      if (blob != ownBlob.get()) ownBlob.reset(blob);
      Read(m, d);
      Read(m, dec);
      Read(m, g);
      Read(m, xml);
    }
  } catch (const vor::Exception&) {
  }
  return 0;
}
