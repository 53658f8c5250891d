// The remote-call interfaces: the message's face (IROMessage and its two companions) and the
// channel's faces (IROTransport, IROChannel and the transport-specific ones).
//
// These are COM-shaped interfaces (vor/core/interfaces.h): the order of the operations below is
// their slot order and must not change. Messages implement IROMessage; channels implement
// IROTransport, IROChannel and, as they can, IROMetadataReader, IROAsyncExceptionSink,
// IROSocketTransport, IROHostPortTransport and IROWebTransport.
//
// Conventions of the signatures:
// - Interface arguments are plain pointers that the callee does not keep beyond the call unless it
//   takes its own reference (ComPtr); a null transport is allowed wherever one is passed.
// - Value references ("DataRef") are the address of a value of the described type; class-typed
//   values travel as object pointers (TObject*, TStream*, Exception*), read back through a
//   reference to the pointer, which the reader replaces with a new object (structures, binaries)
//   or fills in place (arrays, exceptions). The caller owns what it receives.
// - A stream handed over with ReadFromStream(aStream, FreeStream) must be heap-allocated; see
//   that operation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vor/core/interfaces.h"
#include "vor/core/typeinfo.h"
#include "vor/core/types.h"
#include "vor/remoting/value_kinds.h"

namespace vor {

class Exception;
class TObject;
class TStream;
class Variant;
class TROBinaryMemoryStream;
class TROServerLocator;  // a channel's alternative server (transport channels)
class TRODLLibrary;      // a parsed service description (service-description model)

// The kind of message being started; the binary format maps it to its header's message type.
enum TROMessageKind : uint8_t { mkRequest = 0, mkResponse = 1, mkEvent = 4 };

// Passed with each parameter to the parameter events only.
VOR_ENUM(TParamAttribute, uint8_t, paIsDateTime, paIsArrayElement)
using TParamAttributes = TSet<TParamAttribute>;

// The channel's face towards messages and events.
struct IROTransport : IInterface {
  VOR_IID("{56FA09B9-FFC8-4432-80E3-BF78E5E7DF33}")
  static constexpr const char* InterfaceName() { return "IROTransport"; }
  // The object that carries the transport (the socket channels answer themselves).
  virtual TObject* TransportObject() = 0;

 protected:
  ~IROTransport() = default;
};

struct IROMessage;

// The channel's face towards proxies.
struct IROChannel : IROTransport {
  VOR_IID("{EDFA0CF3-3265-46C9-AC5C-14C3CACF2721}")
  static constexpr const char* InterfaceName() { return "IROChannel"; }
  // Fires the locator-assignment event and applies the locator (anException may be null).
  virtual void AssignServerLocator(TROServerLocator* aLocator, Exception* anException) = 0;
  virtual bool ProbeServer(TROServerLocator* aLocator) = 0;
  virtual void ProbeAllServers() = 0;
  // Moves all bytes of aRequest (from position 0) to the server and fills aResponse with the
  // reply, leaving it at position 0.
  virtual void Dispatch(TStream* aRequest, TStream* aResponse) = 0;
  // Serialises the message, exchanges it and leaves the reply parsed into the same message.
  virtual void Dispatch(IROMessage* aMessage) = 0;
  virtual void BeforeMessageDispatch(IROMessage* aMessage) = 0;

 protected:
  ~IROChannel() = default;
};

// Fetching the server's service description through a channel.
struct IROMetadataReader : IInterface {
  VOR_IID("{526269B5-FAB2-45A2-A2E6-8CBFF317BC98}")
  static constexpr const char* InterfaceName() { return "IROMetadataReader"; }
  // The description document as the server sends it; on failure aStream is left empty.
  virtual void ReadServiceDescription(std::unique_ptr<TROBinaryMemoryStream>& aStream) = 0;
  // The parsed description, or none when the document cannot be parsed.
  virtual void ReadServiceLibrary(std::unique_ptr<TRODLLibrary>& aLibrary) = 0;

 protected:
  ~IROMetadataReader() = default;
};

// The interface of asynchronous callers; nothing in the library implements it, it is only passed
// through IROAsyncExceptionSink.
struct IROAsyncInterface : IInterface {
  VOR_IID("{6A3E4F52-0C1B-4D7E-9B25-31D8C0F6A7E4}")
  static constexpr const char* InterfaceName() { return "IROAsyncInterface"; }

 protected:
  ~IROAsyncInterface() = default;
};

struct IROAsyncExceptionSink : IInterface {
  VOR_IID("{E3CC33A6-46CD-4A56-AB1A-8BC2DAA461CB}")
  static constexpr const char* InterfaceName() { return "IROAsyncExceptionSink"; }
  virtual void TriggerAsyncException(IROAsyncInterface* Async, Exception& anException) = 0;

 protected:
  ~IROAsyncExceptionSink() = default;
};

struct IROSocketTransport : IROTransport {
  VOR_IID("{C80E773D-B8A8-4E0D-9B49-2668EFC1E27F}")
  static constexpr const char* InterfaceName() { return "IROSocketTransport"; }
  // The address of the connected peer, or empty text.
  virtual std::string PeerAddress() = 0;

 protected:
  ~IROSocketTransport() = default;
};

// A channel whose target is a host and a port.
struct IROHostPortTransport : IROSocketTransport {
  VOR_IID("{C9C7136B-5F54-4134-BEA4-65F95088D97B}")
  static constexpr const char* InterfaceName() { return "IROHostPortTransport"; }
  virtual std::string GetHost() = 0;
  virtual int32_t GetPort() = 0;
  virtual void SetHost(const std::string& aValue) = 0;
  virtual void SetPort(int32_t aValue) = 0;

 protected:
  ~IROHostPortTransport() = default;
};

// A channel whose target is a URL (HTTP). Messages set the content type and the user agent
// through it; the last five members describe the server side of an exchange and do nothing on a
// client channel.
struct IROWebTransport : IROSocketTransport {
  VOR_IID("{AD51DB69-993F-49C1-9F3B-4C678A95007D}")
  static constexpr const char* InterfaceName() { return "IROWebTransport"; }
  virtual void SetRequestHeader(const std::string& aName, const std::string& aValue) = 0;
  virtual std::string GetRequestHeader(const std::string& aName) = 0;
  virtual std::string GetContentType() = 0;
  virtual void SetContentType(const std::string& aValue) = 0;
  virtual std::string GetUserAgent() = 0;
  virtual void SetUserAgent(const std::string& aValue) = 0;
  virtual std::string GetTargetURL() = 0;
  virtual void SetTargetURL(const std::string& aValue) = 0;
  virtual void SetResponseHeader(const std::string& aName, const std::string& aValue) = 0;
  virtual std::string GetQueryString() = 0;
  virtual std::string GetPathInfo() = 0;
  virtual std::string GetLocation() = 0;
  virtual std::string GetQueryParameter(int32_t anIndex) = 0;

 protected:
  ~IROWebTransport() = default;
};

// The user agent and content types that messages set through IROWebTransport.
inline constexpr const char* kDefaultUserAgent = "VorIrudore SDK";
inline constexpr const char* kBinaryContentType = "application/binary";
inline constexpr const char* kServiceDescriptionContentType = "text/xml; charset=\"utf-8\"";

// The message: started by a proxy, filled with parameters, serialised by the channel, parsed from
// the reply, read back by the proxy. One message object carries one call at a time.
struct IROMessage : IInterface {
  VOR_IID("{092FB8BE-5FC4-48CB-BB50-623465168B98}")
  static constexpr const char* InterfaceName() { return "IROMessage"; }

  virtual void Initialize(IROTransport* aTransport, const std::string& anInterfaceName, const std::string& aMessageName,
                          TROMessageKind aKind) = 0;
  // Initialize with the same values; the library name is not kept.
  virtual void InitializeMessage(IROTransport* aTransport, const std::string& aLibraryName,
                                 const std::string& anInterfaceName, const std::string& aMessageName,
                                 TROMessageKind aKind) = 0;
  virtual void InitializeRequest(IROTransport* aTransport, const std::string& aLibraryName,
                                 const std::string& anInterfaceName, const std::string& aMessageName) = 0;
  virtual void InitializeResponse(IROTransport* aTransport, const std::string& aLibraryName,
                                  const std::string& anInterfaceName, const std::string& aMessageName) = 0;
  virtual void InitializeEvent(IROTransport* aTransport, const std::string& aLibraryName,
                               const std::string& anInterfaceName, const std::string& aMessageName) = 0;
  virtual void PrepareRead(IROTransport* aTransport) = 0;
  virtual void Finalize() = 0;
  virtual TGUID GetClientID() = 0;
  virtual void SetClientID(const TGUID& aValue) = 0;
  virtual void WriteParameter(std::string_view aName, const TTypeInfo* aTypeInfo, const void* DataRef,
                              TParamAttributes Attributes) = 0;
  virtual void ReadParameter(std::string_view aName, const TTypeInfo* aTypeInfo, void* DataRef,
                             TParamAttributes Attributes) = 0;
  virtual std::string GetInterfaceName() = 0;
  virtual std::string GetMessageName() = 0;
  virtual void SetInterfaceName(const std::string& aValue) = 0;
  virtual void SetMessageName(const std::string& aValue) = 0;
  // Serialises the message into aStream (at its position; envelopes then rework the whole stream).
  virtual void WriteToStream(TStream& aStream) = 0;
  // Parses a received message; the caller keeps aStream.
  virtual void ReadFromStream(TStream& aStream) = 0;
  // Parses a received message and may take aStream over: on return FreeStream tells whether the
  // caller still has to free it. When the call raises, the stream always stays the caller's
  // (FreeStream is True), whatever the message did with it before failing.
  virtual void ReadFromStream(TStream* aStream, bool& FreeStream) = 0;
  // Serialises E as an exception reply into aStream.
  virtual void WriteException(TStream& aStream, const Exception& E) = 0;
  virtual int32_t ReservedQuery() = 0;  // answers 0
  virtual void ReleaseBody() = 0;
  virtual void ReservedOperation(void* aFirst, void* aSecond, int32_t aThird) = 0;  // does nothing
  virtual void CallCompleted(IROTransport* aTransport) = 0;
  virtual void ReplyReceived(IROTransport* aTransport) = 0;

  // The serializer's typed writers, then its readers (see vor/remoting/serializer.h); the
  // signatures and the order are those of the list in vor/remoting/value_kinds.h.
  VOR_MESSAGE_VALUE_KINDS(VOR_VALUE_KIND_PURE_WRITER)
  VOR_MESSAGE_VALUE_KINDS(VOR_VALUE_KIND_PURE_READER)

 protected:
  ~IROMessage() = default;
};

// Cloning a message: a reference-counted copy of its settings (not of its content).
struct IROMessageCloneable : IInterface {
  VOR_IID("{4AA33660-25B7-4794-A978-CB791640475D}")
  static constexpr const char* InterfaceName() { return "IROMessageCloneable"; }
  virtual ComPtr<IROMessage> Clone() = 0;

 protected:
  ~IROMessageCloneable() = default;
};

// The service description a message component can hand out.
struct IROServiceDescription : IInterface {
  VOR_IID("{83ED3A44-DA4B-4F4E-884A-DDF5E726A2C1}")
  static constexpr const char* InterfaceName() { return "IROServiceDescription"; }
  virtual void GetServiceDescription(TStream& aStream, IROTransport* aTransport, std::string& aContentType) = 0;
  virtual void GetServiceDescription(TStream& aStream, std::string& aContentType) = 0;

 protected:
  ~IROServiceDescription() = default;
};

}  // namespace vor
