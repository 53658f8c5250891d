// TROMessage: the message base of a remote call, and the registries of message and channel
// classes.
//
// A message is started by a proxy (Initialize), filled with parameters (WriteParameter, through
// the serializer it owns), serialised by a channel (WriteToStream), parsed from the reply
// (ReadFromStream), read back (ReadParameter) and released (ReleaseBody). Concrete formats
// (TROBinMessage) supply the serializer, the byte layout and the exception-reply reader.
//
// Lifetime: a message placed as a component (owned, or held by whoever created it) is never freed
// through IROMessage reference counting; a clone made by CreateRefCountedClone frees itself when
// its last reference goes. The count is changed atomically.
//
// Construction: C++ constructors do not dispatch to descendants, so a concrete message class
// calls SetDefaults() at the end of its own constructor (that is where CreateSerializer runs).
//
// Server exceptions: ProcessServerException builds the exception a reply carries
// (CreateException → CreateServerException, which looks the class up in the exception-class
// registry), offers it to OnServerException and raises it unless the handler cleared
// RaiseException.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vor/core/exceptions.h"
#include "vor/core/guid.h"
#include "vor/core/stream.h"
#include "vor/remoting/envelopes.h"
#include "vor/remoting/interfaces.h"
#include "vor/remoting/ro_component.h"
#include "vor/remoting/rodl_reader.h"
#include "vor/remoting/serializer.h"
#include "vor/remoting/value_kinds.h"

namespace vor {

class TROMessage;

using TStreamOperation = std::function<void(TStream& aStream)>;
using TROInitializeMessageEvent = std::function<void(
    TROMessage* Sender, IROTransport* aTransport, const std::string& anInterfaceName, const std::string& aMessageName)>;
using TROFinalizeMessageEvent = std::function<void(TROMessage* Sender)>;
using TROWriteMessageParameterEvent =
    std::function<void(TROMessage* Sender, std::string_view aName, const TTypeInfo* aTypeInfo, const void* DataRef,
                       TParamAttributes Attributes)>;
using TROReadMessageParameterEvent = TROWriteMessageParameterEvent;
using TROWriteExceptionEvent = std::function<void(TROMessage* Sender, TStream& aStream, const Exception& E)>;
using TROServerExceptionEvent = std::function<void(Exception& anException, bool& RaiseException)>;

class TROMessage : public TROComponent, public IROMessage, public IROMessageCloneable, public IROServiceDescription {
  VOR_CLASS(TROMessage, TROComponent)
  explicit TROMessage(TComponent* aOwner = nullptr);
  ~TROMessage() override;

  // A new message of class aClass (a TROMessage descendant) without owner, with aSource's
  // settings, that frees itself when its last IROMessage reference is released. Hold it in a
  // ComPtr right away.
  static TROMessage* CreateRefCountedClone(const TClass& aClass, TROMessage* aSource);
  bool IsRefCounted() const { return refCounted_; }

  // ---- IInterface: reference counting as described at the top ----
  HResult QueryInterface(const TGUID& iid, void** obj) override;
  int32_t _AddRef() override;
  int32_t _Release() override;

  // ---- IROMessage ----
  void Initialize(IROTransport* aTransport, const std::string& anInterfaceName, const std::string& aMessageName,
                  TROMessageKind aKind) override;
  void InitializeMessage(IROTransport* aTransport, const std::string& aLibraryName, const std::string& anInterfaceName,
                         const std::string& aMessageName, TROMessageKind aKind) override;
  void InitializeRequest(IROTransport* aTransport, const std::string& aLibraryName, const std::string& anInterfaceName,
                         const std::string& aMessageName) override;
  void InitializeResponse(IROTransport* aTransport, const std::string& aLibraryName, const std::string& anInterfaceName,
                          const std::string& aMessageName) override;
  void InitializeEvent(IROTransport* aTransport, const std::string& aLibraryName, const std::string& anInterfaceName,
                       const std::string& aMessageName) override;
  void PrepareRead(IROTransport* aTransport) override;
  void Finalize() override;
  TGUID GetClientID() override { return ClientID; }
  void SetClientID(const TGUID& aValue) override { ClientID = aValue; }
  void WriteParameter(std::string_view aName, const TTypeInfo* aTypeInfo, const void* DataRef,
                      TParamAttributes Attributes) override;
  void ReadParameter(std::string_view aName, const TTypeInfo* aTypeInfo, void* DataRef,
                     TParamAttributes Attributes) override;
  std::string GetInterfaceName() override { return interfaceName_; }
  std::string GetMessageName() override { return messageName_; }
  void SetInterfaceName(const std::string& aValue) override { interfaceName_ = aValue; }
  void SetMessageName(const std::string& aValue) override { messageName_ = aValue; }
  // Base part: OnWriteToStream, then the outgoing envelopes, over the whole of aStream.
  void WriteToStream(TStream& aStream) override;
  // Base part: the incoming envelopes, then OnReadFromStream.
  void ReadFromStream(TStream& aStream) override;
  // Base: FreeStream := True and the one-argument form.
  void ReadFromStream(TStream* aStream, bool& FreeStream) override;
  // Base part: OnWriteException, then the OnWriteToStream step.
  void WriteException(TStream& aStream, const Exception& E) override;
  int32_t ReservedQuery() override { return 0; }
  void ReleaseBody() override {}
  void ReservedOperation(void*, void*, int32_t) override {}
  void CallCompleted(IROTransport*) override {}
  void ReplyReceived(IROTransport*) override {}

  // The typed writers and readers of vor/remoting/value_kinds.h, forwarded to the serializer.
  VOR_MESSAGE_VALUE_KINDS(VOR_VALUE_KIND_OVERRIDE_WRITER)
  VOR_MESSAGE_VALUE_KINDS(VOR_VALUE_KIND_OVERRIDE_READER)

  // ---- IROMessageCloneable / IROServiceDescription ----
  ComPtr<IROMessage> Clone() override;
  // The linked RODLReader's description, else the module resource "RODLFILE" (EROException
  // "Resource RODLFILE not found" when there is none); sets the web transport's content type and
  // user agent when aTransport is an HTTP channel.
  void GetServiceDescription(TStream& aStream, IROTransport* aTransport, std::string& aContentType) override;
  void GetServiceDescription(TStream& aStream, std::string& aContentType) override;

  // ---- operations of the message class ----
  virtual void SetDefaults();
  virtual std::unique_ptr<TROSerializer> CreateSerializer() = 0;
  // Reads the exception an exception reply carries; none when there is nothing to raise.
  virtual std::unique_ptr<Exception> CreateException() = 0;
  virtual bool LooksLikeMessage(const void* aBuffer, int64_t aLength) = 0;
  // Checks the settings before a call (does nothing in the base).
  virtual void CheckProperties() {}
  std::unique_ptr<Exception> CreateServerException(const std::string& aClassName, const std::string& aMessage);
  void ProcessServerException();

  // Copies the settings (not the content, names or ClientID) from another message of this class.
  // A missing source does nothing; another class raises EROException "Cannot Assign a %s t a %s".
  void Assign(const TPersistent* Source) override;

  TROSerializer& Serializer() const { return *serializer_; }
  TROMessageEnvelopeCollection* GetEnvelopes() const { return envelopes_.get(); }
  void SetEnvelopes(TROMessageEnvelopeCollection* aValue);
  TROCustomRODLReader* GetRODLReader() const { return rodlReader_; }
  void SetRODLReader(TROCustomRODLReader* aValue);

  TGUID ClientID;
  bool AddServerExceptionPrefix = true;

  TROInitializeMessageEvent OnInitializeMessage;
  TROFinalizeMessageEvent OnFinalizeMessage;
  TROWriteMessageParameterEvent OnWriteMessageParameter;
  TROReadMessageParameterEvent OnReadMessageParameter;
  TROServerExceptionEvent OnServerException;
  TROWriteExceptionEvent OnWriteException;
  TStreamOperation OnWriteToStream;
  TStreamOperation OnReadFromStream;
  TStreamOperation OnBeforeProcessOutgoingEnvelopes;
  TStreamOperation OnAfterProcessOutgoingEnvelopes;
  TStreamOperation OnBeforeProcessIncomingEnvelopes;
  TStreamOperation OnAfterProcessIncomingEnvelopes;

  VOR_PUBLISHED(VOR_FIELD(AddServerExceptionPrefix, true), VOR_PROPERTY(Envelopes, GetEnvelopes, SetEnvelopes),
                VOR_PROPERTY(RODLReader, GetRODLReader, SetRODLReader), VOR_EVENT(OnInitializeMessage),
                VOR_EVENT(OnFinalizeMessage), VOR_EVENT(OnWriteMessageParameter), VOR_EVENT(OnReadMessageParameter),
                VOR_EVENT(OnServerException), VOR_EVENT(OnWriteException), VOR_EVENT(OnWriteToStream),
                VOR_EVENT(OnReadFromStream), VOR_EVENT(OnBeforeProcessOutgoingEnvelopes),
                VOR_EVENT(OnAfterProcessOutgoingEnvelopes), VOR_EVENT(OnBeforeProcessIncomingEnvelopes),
                VOR_EVENT(OnAfterProcessIncomingEnvelopes))

 protected:
  void Notification(TComponent* aComponent, TOperation Operation) override;
  void SetSerializer(std::unique_ptr<TROSerializer> aSerializer) { serializer_ = std::move(aSerializer); }
  // The OnWriteToStream step of WriteToStream.
  void FireWriteToStream(TStream& aStream);

 private:
  friend class TROMessageEnvelopeItem;
  void EnvelopeAssigned(TROMessageEnvelope* anEnvelope);

  std::unique_ptr<TROSerializer> serializer_;
  std::string messageName_;
  std::string interfaceName_;
  std::atomic<int32_t> refCount_{0};
  bool refCounted_ = false;
  TROCustomRODLReader* rodlReader_ = nullptr;
  std::unique_ptr<TROMessageEnvelopeCollection> envelopes_;
};

// Message classes (a plain list); adding also registers the class with component streaming.
void AddMessageClass(const TClass* aClass);
std::vector<const TClass*> MessageClasses();
// Channel classes: kept sorted by name, one per name; adding a name already present does nothing.
// Both operations also (un)register the class with component streaming.
void AddChannelClass(const TClass* aClass);
void RemoveChannelClass(const TClass* aClass);
std::vector<const TClass*> ChannelClasses();
void ClearMessageAndChannelClasses();

}  // namespace vor
