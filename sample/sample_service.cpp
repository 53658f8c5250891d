#include "sample/sample_service.h"

#include <cstring>
#include <string>

#include "sample/sample_types.h"
#include "vor/platform/clock.h"
#include "vor/remoting/bin_message.h"
#include "vor/remoting/binary_stream.h"

namespace vorsample {
namespace {

using vor::ReadParam;
using vor::TROBinMessage;
using vor::WriteParam;

template <class T>
void Echo(TROBinMessage& in, TROBinMessage& out) {
  T value{};
  ReadParam(in, "Value", value);
  WriteParam(out, "Result", value);
}

template <class T>
void EchoObject(TROBinMessage& in, TROBinMessage& out) {
  T* value = nullptr;
  ReadParam(in, "Value", value);
  std::unique_ptr<T> owned(value);
  WriteParam(out, "Result", value);
}

void Dispatch(const std::string& op, TROBinMessage& in, TROBinMessage& out) {
  if (op == "Ping") {
    WriteParam(out, "Result", UTF8String("pong"));
  } else if (op == "Sum") {
    int32_t a = 0, b = 0;
    ReadParam(in, "A", a);
    ReadParam(in, "B", b);
    const int32_t r = static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    WriteParam(out, "Result", r);
  } else if (op == "EchoInt64") {
    Echo<int64_t>(in, out);
  } else if (op == "EchoDouble") {
    Echo<double>(in, out);
  } else if (op == "EchoCurrency") {
    Echo<Currency>(in, out);
  } else if (op == "EchoDateTime") {
    Echo<TDateTime>(in, out);
  } else if (op == "EchoAnsiString") {
    Echo<std::string>(in, out);
  } else if (op == "EchoUtf8String") {
    Echo<UTF8String>(in, out);
  } else if (op == "EchoWideString") {
    Echo<WideString>(in, out);
  } else if (op == "EchoBoolean") {
    Echo<bool>(in, out);
  } else if (op == "EchoVariant") {
    Echo<Variant>(in, out);
  } else if (op == "EchoXml") {
    Echo<ComPtr<vor::IXMLNode>>(in, out);
  } else if (op == "EchoGuid") {
    Echo<vor::Guid>(in, out);
  } else if (op == "EchoDecimal") {
    Echo<Decimal>(in, out);
  } else if (op == "EchoColor") {
    Echo<TSampleColor>(in, out);
  } else if (op == "EchoBinary") {
    EchoObject<vor::TROBinaryMemoryStream>(in, out);
  } else if (op == "EchoPerson") {
    EchoObject<Person>(in, out);
  } else if (op == "EchoIntegerArray") {
    EchoObject<TIntegerArray>(in, out);
  } else if (op == "MakePeople") {
    int32_t count = 0;
    ReadParam(in, "Count", count);
    if (count < 0 || count > 100000) throw ESampleFailure::CreateFmt("Count %d is out of range", count);
    TPersonArray people;
    for (int32_t i = 0; i < count; ++i) {
      auto p = std::make_unique<Person>();
      p->Name = "Person " + std::to_string(i);
      p->Age = 20 + i % 50;
      p->Score = i * 0.5;
      p->Favorite = static_cast<TSampleColor>(i % 3);
      p->Tags = std::make_unique<TIntegerArray>();
      p->Tags->Add(i);
      people.Add(std::move(p));
    }
    TPersonArray* result = &people;
    WriteParam(out, "Result", result);
  } else if (op == "Swap") {
    UTF8String a, b;
    ReadParam(in, "A", a);
    ReadParam(in, "B", b);
    WriteParam(out, "A", b);
    WriteParam(out, "B", a);
  } else if (op == "Divide") {
    int32_t a = 0, b = 0;
    ReadParam(in, "A", a);
    ReadParam(in, "B", b);
    if (b == 0) throw ESampleError::CreateFmt("Division of %d by zero", a);
    const int32_t q = (a == INT32_MIN && b == -1) ? INT32_MIN : a / b;
    const int32_t r = (a == INT32_MIN && b == -1) ? 0 : a % b;
    WriteParam(out, "Result", q);
    WriteParam(out, "Remainder", r);
  } else if (op == "RaiseRegistered") {
    int32_t code = 0;
    UTF8String text;
    ReadParam(in, "Code", code);
    ReadParam(in, "Text", text);
    ESampleError e(text);
    e.Code = code;
    throw e;
  } else if (op == "RaiseUnregistered") {
    UTF8String text;
    ReadParam(in, "Text", text);
    throw ESampleFailure(text);
  } else if (op == "Slow") {
    int32_t ms = 0;
    ReadParam(in, "Milliseconds", ms);
    if (ms > 0) vor::platform::Sleep(static_cast<uint32_t>(ms > 60000 ? 60000 : ms));
    WriteParam(out, "Result", ms);
  } else {
    throw vor::EROUnknownItem::CreateFmt("Unknown operation \"%s\"", op);
  }
}

}  // namespace

TReplyKind TSampleService::Handle(vor::TStream& request, vor::TStream& reply) {
  ++calls_;
  const std::string head = [&] {
    std::string h(9, '\0');
    request.SetPosition(0);
    h.resize(static_cast<std::size_t>(request.Read(h.data(), 9)));
    request.SetPosition(0);
    return h;
  }();
  if (head == "PROBE") {
    reply.WriteString("PROBEDOK");
    return TReplyKind::Plain;
  }
  if (head == "RODL") {
    reply.WriteString(SampleDescription());
    return TReplyKind::Plain;
  }
  TROBinMessage out;
  try {
    TROBinMessage in;
    in.ReadFromStream(request);
    const std::string service = in.GetInterfaceName();
    if (service != kServiceName && service != "BaseService") {
      throw vor::EROUnknownItem::CreateFmt("Unknown service \"%s\"", service);
    }
    out.SetClientID(in.GetClientID());
    out.InitializeResponse(nullptr, kLibraryName, service, in.GetMessageName() + "Response");
    Dispatch(in.GetMessageName(), in, out);
    out.WriteToStream(reply);
    return TReplyKind::Message;
  } catch (const vor::Exception& e) {
    reply.SetSize(0);
    reply.SetPosition(0);
    out.WriteException(reply, e);
    return TReplyKind::ExceptionMessage;
  } catch (const std::exception& e) {
    reply.SetSize(0);
    reply.SetPosition(0);
    out.WriteException(reply, vor::Exception(e.what()));
    return TReplyKind::ExceptionMessage;
  }
}

}  // namespace vorsample
