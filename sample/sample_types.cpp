/*
 * Implements the client half of SampleLibrary: a deep-copying Assign for Person, the
 * ISampleService proxy, the library's XML service description and the registration of its classes.
 * Each proxy method makes one RemoteCall with the library name, the operation name and two
 * lambdas. The first lambda writes the in and in-out parameters into the request message by name.
 * The second reads Result and the out and in-out parameters from the reply into locals or caller
 * references captured by reference, which is how values leave the method. The parameter names
 * written and read match the Parameter names the description gives each operation.
 * RegisterSampleClasses adds five entries and UnregisterSampleClasses removes the same five in
 * reverse order.
 */
#include "sample/sample_types.h"

#include "vor/channels/remote_service.h"
#include "vor/remoting/binary_stream.h"

namespace vorsample {

using vor::IROMessage;
using vor::ReadParam;
using vor::WriteParam;

// Copies field by field only when source is a Person; a null source or any other class is handed
// to the base class's Assign instead.
void Person::Assign(const vor::TPersistent* source) {
  // The null check comes before As<Person>() so a null source never gets dereferenced; other stays
  // null whenever the source cannot be viewed as a Person.
  const auto* other = source ? source->As<Person>() : nullptr;
  if (!other) {
    // Returning here skips every field copy, so a non-Person source changes none of Person's own
    // fields.
    vor::TROComplexType::Assign(source);
    return;
  }
  Name = other->Name;
  Age = other->Age;
  Born = other->Born;
  Score = other->Score;
  Favorite = other->Favorite;
  // Tags is owned through a unique_ptr, so it cannot be shared. A fresh array is built and filled
  // element by element; for example, source Tags {3, 5} gives this Person a new array with
  // ElementCount 2 holding 3 and 5.
  if (other->Tags) {
    Tags = std::make_unique<TIntegerArray>();
    for (int32_t i = 0; i < other->Tags->ElementCount(); ++i) Tags->Add((*other->Tags)[i]);
  } else {
    // A source without Tags leaves this Person with none too, rather than keeping a stale array
    // from before the Assign.
    Tags.reset();
  }
}

// ---- proxy: one RemoteCall per operation ----

#define VOR_SAMPLE_ECHO(Op, T, Arg)                                               \
  T TSampleService_Proxy::Op(Arg Value) {                                         \
    T result{};                                                                   \
    RemoteCall(                                                                   \
        kLibraryName, #Op, [&](IROMessage& m) { WriteParam(m, "Value", Value); }, \
        [&](IROMessage& m) { ReadParam(m, "Result", result); });                  \
    return result;                                                                \
  }

// Each line expands to a method that writes its argument as "Value" and returns whatever the reply
// carries as "Result". The result is value-initialized (0, false, empty) before the call. For
// example, EchoInt64(5) sends Value=5 and returns the Int64 the server put under Result.
VOR_SAMPLE_ECHO(EchoInt64, int64_t, int64_t)
VOR_SAMPLE_ECHO(EchoDouble, double, double)
VOR_SAMPLE_ECHO(EchoCurrency, Currency, Currency)
VOR_SAMPLE_ECHO(EchoDateTime, TDateTime, TDateTime)
VOR_SAMPLE_ECHO(EchoAnsiString, std::string, const std::string&)
VOR_SAMPLE_ECHO(EchoUtf8String, UTF8String, const UTF8String&)
VOR_SAMPLE_ECHO(EchoWideString, WideString, const WideString&)
VOR_SAMPLE_ECHO(EchoBoolean, bool, bool)
VOR_SAMPLE_ECHO(EchoVariant, Variant, const Variant&)
VOR_SAMPLE_ECHO(EchoXml, ComPtr<vor::IXMLNode>, const ComPtr<vor::IXMLNode>&)
VOR_SAMPLE_ECHO(EchoGuid, vor::Guid, const vor::Guid&)
VOR_SAMPLE_ECHO(EchoDecimal, Decimal, const Decimal&)
VOR_SAMPLE_ECHO(EchoColor, TSampleColor, TSampleColor)
#undef VOR_SAMPLE_ECHO

// Object-valued echoes: the reply's object belongs to the caller.
#define VOR_SAMPLE_ECHO_OBJECT(Op, T)                                             \
  std::unique_ptr<T> TSampleService_Proxy::Op(T* Value) {                         \
    T* result = nullptr;                                                          \
    RemoteCall(                                                                   \
        kLibraryName, #Op, [&](IROMessage& m) { WriteParam(m, "Value", Value); }, \
        [&](IROMessage& m) { ReadParam(m, "Result", result); });                  \
    return std::unique_ptr<T>(result);                                            \
  }

VOR_SAMPLE_ECHO_OBJECT(EchoBinary, vor::TROBinaryMemoryStream)
VOR_SAMPLE_ECHO_OBJECT(EchoPerson, Person)
VOR_SAMPLE_ECHO_OBJECT(EchoIntegerArray, TIntegerArray)
#undef VOR_SAMPLE_ECHO_OBJECT

UTF8String TSampleService_Proxy::Ping() {
  // Ping has no inputs, so its writer lambda adds nothing and only Result is read from the reply.
  UTF8String result;
  RemoteCall(
      kLibraryName, "Ping", [](IROMessage&) {}, [&](IROMessage& m) { ReadParam(m, "Result", result); });
  return result;
}

// A and B are both In parameters and Result is the only output, matching Sum in the description.
int32_t TSampleService_Proxy::Sum(int32_t A, int32_t B) {
  int32_t result = 0;
  RemoteCall(
      kLibraryName, "Sum",
      [&](IROMessage& m) {
        WriteParam(m, "A", A);
        WriteParam(m, "B", B);
      },
      [&](IROMessage& m) { ReadParam(m, "Result", result); });
  return result;
}

// The reply is read into a raw pointer and wrapped in a unique_ptr, so the returned array belongs
// to the caller. If the read leaves result untouched, the caller gets an empty pointer.
std::unique_ptr<TPersonArray> TSampleService_Proxy::MakePeople(int32_t Count) {
  TPersonArray* result = nullptr;
  RemoteCall(
      kLibraryName, "MakePeople", [&](IROMessage& m) { WriteParam(m, "Count", Count); },
      [&](IROMessage& m) { ReadParam(m, "Result", result); });
  return std::unique_ptr<TPersonArray>(result);
}

// A and B are InOut: both are sent, then the caller's own strings are overwritten from the reply
// through the captured references. The caller therefore sees the server's values once the method
// returns.
void TSampleService_Proxy::Swap(UTF8String& A, UTF8String& B) {
  RemoteCall(
      kLibraryName, "Swap",
      [&](IROMessage& m) {
        WriteParam(m, "A", A);
        WriteParam(m, "B", B);
      },
      [&](IROMessage& m) {
        ReadParam(m, "A", A);
        ReadParam(m, "B", B);
      });
}

// Remainder is an Out parameter, so it is only read from the reply and never written into the
// request; Result travels as the return value.
int32_t TSampleService_Proxy::Divide(int32_t A, int32_t B, int32_t& Remainder) {
  int32_t result = 0;
  RemoteCall(
      kLibraryName, "Divide",
      [&](IROMessage& m) {
        WriteParam(m, "A", A);
        WriteParam(m, "B", B);
      },
      [&](IROMessage& m) {
        ReadParam(m, "Result", result);
        ReadParam(m, "Remainder", Remainder);
      });
  return result;
}

// The operation has no outputs, so the reader lambda is empty. ESampleError, the exception this
// operation is named after, is registered with a Code field in RegisterSampleClasses below.
void TSampleService_Proxy::RaiseRegistered(int32_t Code, const UTF8String& Text) {
  RemoteCall(
      kLibraryName, "RaiseRegistered",
      [&](IROMessage& m) {
        WriteParam(m, "Code", Code);
        WriteParam(m, "Text", Text);
      },
      [](IROMessage&) {});
}

// Only Text is sent. ESampleFailure appears in neither RegisterSampleClasses nor
// UnregisterSampleClasses.
void TSampleService_Proxy::RaiseUnregistered(const UTF8String& Text) {
  RemoteCall(
      kLibraryName, "RaiseUnregistered", [&](IROMessage& m) { WriteParam(m, "Text", Text); }, [](IROMessage&) {});
}

// Milliseconds is sent as an Integer and Result read back; the method blocks for as long as
// RemoteCall takes.
int32_t TSampleService_Proxy::Slow(int32_t Milliseconds) {
  int32_t result = 0;
  RemoteCall(
      kLibraryName, "Slow", [&](IROMessage& m) { WriteParam(m, "Milliseconds", Milliseconds); },
      [&](IROMessage& m) { ReadParam(m, "Result", result); });
  return result;
}

// ---- description ----

const std::string& SampleDescription() {
  // A function-local static is built once, on first call, with initialization the language makes
  // thread-safe. The returned reference stays valid for the rest of the program. SampleService
  // names BaseService as its Ancestor, so Ping comes from there. Its interface UID is the same
  // string as ISampleService's VOR_IID. Every Parameter name and flag here matches what the proxy
  // methods write and read.
  static const std::string text = R"(<?xml version="1.0" encoding="utf-8"?>
<Library Name="SampleLibrary" UID="{0B4C7E21-5A9D-4F36-8C1E-2D7F60A93B58}">
  <Services>
    <Service Name="BaseService" UID="{1C5D8F32-6BAE-4047-9D2F-3E8071BA4C69}">
      <Interfaces><Interface Name="Default" UID="{2D6E9043-7CBF-4158-AE30-4F9182CB5D7A}"><Operations>
        <Operation Name="Ping"><Parameters>
          <Parameter Name="Result" DataType="Utf8String" Flag="Result"/>
        </Parameters></Operation>
      </Operations></Interface></Interfaces>
    </Service>
    <Service Name="SampleService" UID="{6D2B9C41-0E7F-4A38-B5C2-91A4E3F70D16}" Ancestor="BaseService">
      <Interfaces><Interface Name="Default" UID="{6D2B9C41-0E7F-4A38-B5C2-91A4E3F70D16}"><Operations>
        <Operation Name="Sum"><Parameters>
          <Parameter Name="A" DataType="Integer" Flag="In"/>
          <Parameter Name="B" DataType="Integer" Flag="In"/>
          <Parameter Name="Result" DataType="Integer" Flag="Result"/>
        </Parameters></Operation>
        <Operation Name="EchoInt64"><Parameters><Parameter Name="Value" DataType="Int64" Flag="In"/><Parameter Name="Result" DataType="Int64" Flag="Result"/></Parameters></Operation>
        <Operation Name="EchoDouble"><Parameters><Parameter Name="Value" DataType="Double" Flag="In"/><Parameter Name="Result" DataType="Double" Flag="Result"/></Parameters></Operation>
        <Operation Name="EchoCurrency"><Parameters><Parameter Name="Value" DataType="Currency" Flag="In"/><Parameter Name="Result" DataType="Currency" Flag="Result"/></Parameters></Operation>
        <Operation Name="EchoDateTime"><Parameters><Parameter Name="Value" DataType="DateTime" Flag="In"/><Parameter Name="Result" DataType="DateTime" Flag="Result"/></Parameters></Operation>
        <Operation Name="EchoAnsiString"><Parameters><Parameter Name="Value" DataType="AnsiString" Flag="In"/><Parameter Name="Result" DataType="AnsiString" Flag="Result"/></Parameters></Operation>
        <Operation Name="EchoUtf8String"><Parameters><Parameter Name="Value" DataType="Utf8String" Flag="In"/><Parameter Name="Result" DataType="Utf8String" Flag="Result"/></Parameters></Operation>
        <Operation Name="EchoWideString"><Parameters><Parameter Name="Value" DataType="WideString" Flag="In"/><Parameter Name="Result" DataType="WideString" Flag="Result"/></Parameters></Operation>
        <Operation Name="EchoBoolean"><Parameters><Parameter Name="Value" DataType="Boolean" Flag="In"/><Parameter Name="Result" DataType="Boolean" Flag="Result"/></Parameters></Operation>
        <Operation Name="EchoVariant"><Parameters><Parameter Name="Value" DataType="Variant" Flag="In"/><Parameter Name="Result" DataType="Variant" Flag="Result"/></Parameters></Operation>
        <Operation Name="EchoXml"><Parameters><Parameter Name="Value" DataType="Xml" Flag="In"/><Parameter Name="Result" DataType="Xml" Flag="Result"/></Parameters></Operation>
        <Operation Name="EchoGuid"><Parameters><Parameter Name="Value" DataType="Guid" Flag="In"/><Parameter Name="Result" DataType="Guid" Flag="Result"/></Parameters></Operation>
        <Operation Name="EchoDecimal"><Parameters><Parameter Name="Value" DataType="Decimal" Flag="In"/><Parameter Name="Result" DataType="Decimal" Flag="Result"/></Parameters></Operation>
        <Operation Name="EchoBinary"><Parameters><Parameter Name="Value" DataType="Binary" Flag="In"/><Parameter Name="Result" DataType="Binary" Flag="Result"/></Parameters></Operation>
        <Operation Name="EchoColor"><Parameters><Parameter Name="Value" DataType="Color" Flag="In"/><Parameter Name="Result" DataType="Color" Flag="Result"/></Parameters></Operation>
        <Operation Name="EchoPerson"><Parameters><Parameter Name="Value" DataType="Person" Flag="In"/><Parameter Name="Result" DataType="Person" Flag="Result"/></Parameters></Operation>
        <Operation Name="EchoIntegerArray"><Parameters><Parameter Name="Value" DataType="IntegerArray" Flag="In"/><Parameter Name="Result" DataType="IntegerArray" Flag="Result"/></Parameters></Operation>
        <Operation Name="MakePeople"><Parameters>
          <Parameter Name="Count" DataType="Integer" Flag="In"/>
          <Parameter Name="Result" DataType="PersonArray" Flag="Result"/>
        </Parameters></Operation>
        <Operation Name="Swap"><Parameters>
          <Parameter Name="A" DataType="Utf8String" Flag="InOut"/>
          <Parameter Name="B" DataType="Utf8String" Flag="InOut"/>
        </Parameters></Operation>
        <Operation Name="Divide"><Parameters>
          <Parameter Name="A" DataType="Integer" Flag="In"/>
          <Parameter Name="B" DataType="Integer" Flag="In"/>
          <Parameter Name="Remainder" DataType="Integer" Flag="Out"/>
          <Parameter Name="Result" DataType="Integer" Flag="Result"/>
        </Parameters></Operation>
        <Operation Name="RaiseRegistered"><Parameters>
          <Parameter Name="Code" DataType="Integer" Flag="In"/>
          <Parameter Name="Text" DataType="Utf8String" Flag="In"/>
        </Parameters></Operation>
        <Operation Name="RaiseUnregistered"><Parameters>
          <Parameter Name="Text" DataType="Utf8String" Flag="In"/>
        </Parameters></Operation>
        <Operation Name="Slow"><Parameters>
          <Parameter Name="Milliseconds" DataType="Integer" Flag="In"/>
          <Parameter Name="Result" DataType="Integer" Flag="Result"/>
        </Parameters></Operation>
      </Operations></Interface></Interfaces>
    </Service>
  </Services>
  <Structs>
    <Struct Name="Person" UID="{7E3CAD52-1F80-4B49-C6D3-A2B5F4081E27}"><Elements>
      <Element Name="Name" DataType="Utf8String"/>
      <Element Name="Age" DataType="Integer"/>
      <Element Name="Born" DataType="DateTime"/>
      <Element Name="Score" DataType="Double"/>
      <Element Name="Favorite" DataType="Color"/>
      <Element Name="Tags" DataType="IntegerArray"/>
    </Elements></Struct>
  </Structs>
  <Arrays>
    <Array Name="IntegerArray" UID="{8F4DBE63-2091-4C5A-D7E4-B3C605192F38}"><ElementType DataType="Integer"/></Array>
    <Array Name="PersonArray" UID="{905ECF74-31A2-4D6B-E8F5-C4D7162A3049}"><ElementType DataType="Person"/></Array>
  </Arrays>
  <Enums>
    <Enum Name="Color" UID="{A16FD085-42B3-4E7C-F906-D5E8273B415A}"><EnumValues>
      <EnumValue Name="Red"/><EnumValue Name="Green"/><EnumValue Name="Blue"/>
    </EnumValues></Enum>
  </Enums>
  <Exceptions>
    <Exception Name="ESampleError" UID="{B270E196-53C4-4F8D-0A17-E6F9384C526B}"><Elements>
      <Element Name="Code" DataType="Integer"/>
    </Elements></Exception>
  </Exceptions>
</Library>
)";
  return text;
}

// ---- registration ----

void RegisterSampleClasses() {
  // The three structure and array classes go in as complex types and ESampleError as an exception
  // class. AddProxyClass then ties ISampleService::IID to TSampleService_Proxy.
  vor::AddComplexTypeClass(&TIntegerArray::StaticClass());
  vor::AddComplexTypeClass(&Person::StaticClass());
  vor::AddComplexTypeClass(&TPersonArray::StaticClass());
  vor::AddExceptionClass(&ESampleError::StaticClass());
  vor::AddProxyClass<TSampleService_Proxy>(ISampleService::IID);
}

// Removal runs in exactly the reverse order of RegisterSampleClasses, proxy first and
// TIntegerArray last.
void UnregisterSampleClasses() {
  vor::RemoveProxyClass(ISampleService::IID);
  vor::RemoveExceptionClass(&ESampleError::StaticClass());
  vor::RemoveComplexTypeClass(&TPersonArray::StaticClass());
  vor::RemoveComplexTypeClass(&Person::StaticClass());
  vor::RemoveComplexTypeClass(&TIntegerArray::StaticClass());
}

}  // namespace vorsample
