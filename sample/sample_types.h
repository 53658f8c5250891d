// The sample service: the types, interface, proxy and description shared by the sample server
// (`vor serve`), the demo, the end-to-end tests and the benchmarks.
//
// SampleLibrary holds two services. BaseService has Ping; SampleService descends from it and has
// one operation per data type of the wire format (Echo*), structures and arrays, in-out and out
// parameters, a registered and an unregistered server exception and a slow operation.
//
// Contract:
// - SampleDescription() is the library's service description document (UTF-8 XML), the one the
//   server answers "RODL" with.
// - RegisterSampleClasses() registers the structures and arrays as complex types, ESampleError as
//   an exception class and the proxy for ISampleService's GUID; call it after vor::Startup() on
//   either side (UnregisterSampleClasses undoes it). ESampleFailure is deliberately never
//   registered, so it reaches clients as EROUnregisteredServerException.
// - TSampleService_Proxy is what a generated proxy looks like: one RemoteCall per operation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vor/core/interfaces.h"
#include "vor/core/types.h"
#include "vor/core/variant.h"
#include "vor/remoting/complex_types.h"
#include "vor/remoting/proxy.h"
#include "vor/remoting/ro_exceptions.h"
#include "vor/remoting/stream_serializer.h"

namespace vorsample {

using vor::ComPtr;
using vor::Currency;
using vor::Decimal;
using vor::TDateTime;
using vor::UTF8String;
using vor::Variant;
using vor::WideString;

inline constexpr const char* kLibraryName = "SampleLibrary";
inline constexpr const char* kServiceName = "SampleService";

VOR_ENUM(TSampleColor, uint8_t, scRed, scGreen, scBlue)

class TIntegerArray : public vor::TROArrayOf<int32_t> {
  VOR_CLASS(TIntegerArray, vor::TROArrayOf<int32_t>)
  using vor::TROArrayOf<int32_t>::TROArrayOf;
};

// A structure's class name travels on the wire, so it is the name the description gives it.
class Person : public vor::TROComplexType {
  VOR_CLASS(Person, vor::TROComplexType)
  using vor::TROComplexType::TROComplexType;
  UTF8String Name;
  int32_t Age = 0;
  TDateTime Born;
  double Score = 0;
  TSampleColor Favorite = scRed;
  std::unique_ptr<TIntegerArray> Tags;
  VOR_PUBLISHED(VOR_FIELD(Name), VOR_FIELD(Age), VOR_FIELD(Born), VOR_FIELD(Score), VOR_FIELD(Favorite),
                VOR_FIELD(Tags))
  void Assign(const vor::TPersistent* source) override;
};

class TPersonArray : public vor::TROObjectArrayOf<Person> {
  VOR_CLASS(TPersonArray, vor::TROObjectArrayOf<Person>)
  using vor::TROObjectArrayOf<Person>::TROObjectArrayOf;
};

// Registered on clients: arrives as itself, with its Code.
class ESampleError : public vor::EROException {
  VOR_EXCEPTION(ESampleError, vor::EROException)
  using vor::EROException::EROException;
  int32_t Code = 0;
  VOR_PUBLISHED(VOR_FIELD(Code, 0))
};

// Never registered on clients.
VOR_DECLARE_EXCEPTION(ESampleFailure, vor::EROException);

struct ISampleService : vor::IInterface {
  VOR_IID("{6D2B9C41-0E7F-4A38-B5C2-91A4E3F70D16}")
  static constexpr const char* InterfaceName() { return "ISampleService"; }

  virtual UTF8String Ping() = 0;
  virtual int32_t Sum(int32_t A, int32_t B) = 0;
  virtual int64_t EchoInt64(int64_t Value) = 0;
  virtual double EchoDouble(double Value) = 0;
  virtual Currency EchoCurrency(Currency Value) = 0;
  virtual TDateTime EchoDateTime(TDateTime Value) = 0;
  virtual std::string EchoAnsiString(const std::string& Value) = 0;
  virtual UTF8String EchoUtf8String(const UTF8String& Value) = 0;
  virtual WideString EchoWideString(const WideString& Value) = 0;
  virtual bool EchoBoolean(bool Value) = 0;
  virtual Variant EchoVariant(const Variant& Value) = 0;
  virtual ComPtr<vor::IXMLNode> EchoXml(const ComPtr<vor::IXMLNode>& Value) = 0;
  virtual vor::Guid EchoGuid(const vor::Guid& Value) = 0;
  virtual Decimal EchoDecimal(const Decimal& Value) = 0;
  virtual std::unique_ptr<vor::TROBinaryMemoryStream> EchoBinary(vor::TROBinaryMemoryStream* Value) = 0;
  virtual TSampleColor EchoColor(TSampleColor Value) = 0;
  virtual std::unique_ptr<Person> EchoPerson(Person* Value) = 0;
  virtual std::unique_ptr<TIntegerArray> EchoIntegerArray(TIntegerArray* Value) = 0;
  virtual std::unique_ptr<TPersonArray> MakePeople(int32_t Count) = 0;
  virtual void Swap(UTF8String& A, UTF8String& B) = 0;
  virtual int32_t Divide(int32_t A, int32_t B, int32_t& Remainder) = 0;
  virtual void RaiseRegistered(int32_t Code, const UTF8String& Text) = 0;
  virtual void RaiseUnregistered(const UTF8String& Text) = 0;
  virtual int32_t Slow(int32_t Milliseconds) = 0;

 protected:
  ~ISampleService() = default;
};

class TSampleService_Proxy : public vor::TROProxy, public ISampleService {
  VOR_CLASS(TSampleService_Proxy, vor::TROProxy)
  using vor::TROProxy::TROProxy;

  vor::HResult QueryInterface(const vor::TGUID& iid, void** obj) override {
    return vor::QueryInterfaceFor<TSampleService_Proxy, ISampleService>(this, iid, obj);
  }
  int32_t _AddRef() override { return vor::TROProxy::_AddRef(); }
  int32_t _Release() override { return vor::TROProxy::_Release(); }
  std::string GetInterfaceName() const override { return kServiceName; }

  UTF8String Ping() override;
  int32_t Sum(int32_t A, int32_t B) override;
  int64_t EchoInt64(int64_t Value) override;
  double EchoDouble(double Value) override;
  Currency EchoCurrency(Currency Value) override;
  TDateTime EchoDateTime(TDateTime Value) override;
  std::string EchoAnsiString(const std::string& Value) override;
  UTF8String EchoUtf8String(const UTF8String& Value) override;
  WideString EchoWideString(const WideString& Value) override;
  bool EchoBoolean(bool Value) override;
  Variant EchoVariant(const Variant& Value) override;
  ComPtr<vor::IXMLNode> EchoXml(const ComPtr<vor::IXMLNode>& Value) override;
  vor::Guid EchoGuid(const vor::Guid& Value) override;
  Decimal EchoDecimal(const Decimal& Value) override;
  std::unique_ptr<vor::TROBinaryMemoryStream> EchoBinary(vor::TROBinaryMemoryStream* Value) override;
  TSampleColor EchoColor(TSampleColor Value) override;
  std::unique_ptr<Person> EchoPerson(Person* Value) override;
  std::unique_ptr<TIntegerArray> EchoIntegerArray(TIntegerArray* Value) override;
  std::unique_ptr<TPersonArray> MakePeople(int32_t Count) override;
  void Swap(UTF8String& A, UTF8String& B) override;
  int32_t Divide(int32_t A, int32_t B, int32_t& Remainder) override;
  void RaiseRegistered(int32_t Code, const UTF8String& Text) override;
  void RaiseUnregistered(const UTF8String& Text) override;
  int32_t Slow(int32_t Milliseconds) override;
};

// The service description document of SampleLibrary.
const std::string& SampleDescription();

void RegisterSampleClasses();
void UnregisterSampleClasses();

}  // namespace vorsample
