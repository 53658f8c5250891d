/*
 * Answers the sample service's requests. Handle checks the request for the two plain probe texts
 * and otherwise passes it through TSampleService_Invoker to one shared TSampleServiceImpl. Most of
 * its methods echo their argument; the rest build lists, swap, divide, sleep or raise registered
 * and unregistered exceptions. The invoker's result decides whether the reply is a normal message
 * or an exception message.
 */
#include "sample/sample_service.h"

#include <climits>
#include <string>

#include "SampleLibrary.h"
#include "vor/platform/clock.h"
#include "vor/remoting/bin_message.h"
#include "vor/remoting/binary_stream.h"

namespace vorsample {
namespace {

using vor::ComPtr;
using vor::Currency;
using vor::Decimal;
using vor::TDateTime;
using vor::UTF8String;
using vor::Variant;
using vor::WideString;

// Not in the description and never registered on clients: it reaches them as
// EROUnregisteredServerException.
VOR_DECLARE_EXCEPTION(ESampleFailure, vor::EROException);

// Builds a new object and fills it with Assign from the argument; null gives null.
template <class T>
std::unique_ptr<T> Copy(const T* value) {
  if (!value) return nullptr;
  auto copy = std::make_unique<T>();
  copy->Assign(value);
  return copy;
}

class TSampleServiceImpl : public TSampleService_Impl {
 public:
  UTF8String Ping() override { return "pong"; }
  int32_t Sum(int32_t A, int32_t B) override {
    // Adds as unsigned so overflow wraps instead of being undefined: 2147483647 + 1 gives
    // -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(A) + static_cast<uint32_t>(B));
  }
  int64_t EchoInt64(int64_t Value) override { return Value; }
  double EchoDouble(double Value) override { return Value; }
  Currency EchoCurrency(Currency Value) override { return Value; }
  TDateTime EchoDateTime(TDateTime Value) override { return Value; }
  std::string EchoAnsiString(const std::string& Value) override { return Value; }
  UTF8String EchoUtf8String(const UTF8String& Value) override { return Value; }
  WideString EchoWideString(const WideString& Value) override { return Value; }
  bool EchoBoolean(bool Value) override { return Value; }
  Variant EchoVariant(const Variant& Value) override { return Value; }
  ComPtr<vor::IXMLNode> EchoXml(const ComPtr<vor::IXMLNode>& Value) override { return Value; }
  vor::Guid EchoGuid(const vor::Guid& Value) override { return Value; }
  Decimal EchoDecimal(const Decimal& Value) override { return Value; }
  std::unique_ptr<vor::TROBinaryMemoryStream> EchoBinary(vor::TROBinaryMemoryStream* Value) override {
    // Builds a new stream from the argument's contents; null gives null.
    return Value ? std::make_unique<vor::TROBinaryMemoryStream>(Value->ToString()) : nullptr;
  }
  Color EchoColor(Color Value) override { return Value; }
  std::unique_ptr<Person> EchoPerson(Person* Value) override { return Copy(Value); }
  std::unique_ptr<IntegerArray> EchoIntegerArray(IntegerArray* Value) override { return Copy(Value); }
  std::unique_ptr<PersonArray> MakePeople(int32_t Count) override {
    // Bounds the list size; -1 or 100001 raises ESampleFailure instead of building anything.
    if (Count < 0 || Count > 100000) throw ESampleFailure::CreateFmt("Count %d is out of range", Count);
    auto people = std::make_unique<PersonArray>();
    for (int32_t i = 0; i < Count; ++i) {
      auto p = std::make_unique<Person>();
      p->Name = "Person " + std::to_string(i);
      // For i = 52: Name "Person 52", Age 22, Score 26.0, Favorite the color with value 1, Tags
      // {52}.
      p->Age = 20 + i % 50;
      p->Score = i * 0.5;
      p->Favorite = static_cast<Color>(i % 3);
      p->Tags = std::make_unique<IntegerArray>();
      p->Tags->Add(i);
      people->Add(std::move(p));
    }
    return people;
  }
  void Swap(UTF8String& A, UTF8String& B) override { std::swap(A, B); }
  int32_t Divide(int32_t A, int32_t B, int32_t& Remainder) override {
    if (B == 0) throw ESampleError::CreateFmt("Division of %d by zero", A);
    // INT32_MIN / -1 overflows int32, so it answers INT32_MIN with remainder 0. Otherwise C++
    // truncates toward zero: -7 / 2 gives -3 with remainder -1.
    Remainder = (A == INT32_MIN && B == -1) ? 0 : A % B;
    return (A == INT32_MIN && B == -1) ? INT32_MIN : A / B;
  }
  void RaiseRegistered(int32_t Code, const UTF8String& Text) override {
    ESampleError e(Text);
    e.Code = Code;
    throw e;
  }
  void RaiseUnregistered(const UTF8String& Text) override { throw ESampleFailure(Text); }
  int32_t Slow(int32_t Milliseconds) override {
    // The sleep is capped at 60 s and skipped for values of zero or less, but the value asked for
    // is returned unchanged: 90000 sleeps 60000 ms and answers 90000.
    if (Milliseconds > 0) vor::platform::Sleep(static_cast<uint32_t>(Milliseconds > 60000 ? 60000 : Milliseconds));
    return Milliseconds;
  }
};

}  // namespace

// Reads up to 9 bytes and rewinds, so the invoker still sees the whole request. A shorter request
// gives a shorter head, so a probe matches only when the request is exactly that text: "PROBE"
// matches, "PROBEX" does not.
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
    reply.WriteString(ServiceDescription());
    return TReplyKind::Plain;
  }
  // The implementation keeps no state, so one serves every thread.
  static TSampleServiceImpl impl;
  // New message objects on each call, so concurrent connection threads share only impl.
  vor::TROBinMessage in, out;
  return TSampleService_Invoker::Process(impl, in, out, request, reply) ? TReplyKind::Message
                                                                        : TReplyKind::ExceptionMessage;
}

}  // namespace vorsample
