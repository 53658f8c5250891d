/*
 * Implements the remote-call message as a component: typed reads and writes go straight to the
 * owned serializer, while WriteToStream and ReadFromStream wrap the body in the envelope chain and
 * fire the stream handlers around it. SetDefaults creates the serializer, a random ClientID and
 * the envelope collection, which Assign, the parameter methods and the envelope processing then
 * use. Component links to the description reader and to assigned envelopes let Notification clear
 * pointers when those components go away. Reference counting deletes only clones made through
 * CreateRefCountedClone. Process-wide lists record message classes in insertion order and channel
 * classes sorted by name.
 */
#include "vor/remoting/message.h"

#include <algorithm>

#include "vor/core/registry.h"
#include "vor/core/streaming.h"
#include "vor/core/strings.h"
#include "vor/remoting/module_resources.h"
#include "vor/remoting/ro_exceptions.h"
#include "vor/text/format.h"

namespace vor {

TROMessage::TROMessage(TComponent* aOwner) : TROComponent(aOwner) {}

TROMessage::~TROMessage() {
  // Unlinking first stops the reader from notifying a message that is being destroyed.
  SetRODLReader(nullptr);
  envelopes_.reset();
  serializer_.reset();
}

void TROMessage::SetDefaults() {
  AddServerExceptionPrefix = true;
  serializer_ = CreateSerializer();
  // A new GUID on every call, so two messages never share a ClientID unless it is copied.
  ClientID = TGUID::NewGuid();
  envelopes_ = std::make_unique<TROMessageEnvelopeCollection>(this);
}

TROMessage* TROMessage::CreateRefCountedClone(const TClass& aClass, TROMessage* aSource) {
  if (!aClass.InheritsFrom(TROMessage::StaticClass())) {
    throw EROException::CreateFmt("Class \"%s\" is not a message class", aClass.ClassName());
  }
  // The clone has aClass's dynamic type and gets the source's settings through Assign, not its
  // parameters or content.
  std::unique_ptr<TROMessage> clone = aClass.Create<TROMessage>();
  clone->Assign(aSource);
  // Only objects marked here are deleted by _Release at zero; other messages belong to their owner
  // and just count.
  clone->refCounted_ = true;
  return clone.release();
}

// ---- IInterface ----

HResult TROMessage::QueryInterface(const TGUID& iid, void** obj) {
  return QueryInterfaceFor<TROMessage, IROMessage, IROMessageCloneable, IROServiceDescription>(this, iid, obj);
}

int32_t TROMessage::_AddRef() {
  return ++refCount_;
}

int32_t TROMessage::_Release() {
  const int32_t n = --refCount_;
  // A component message whose count reaches zero stays alive; its owner frees it.
  if (n == 0 && refCounted_) delete this;
  return n;
}

// ---- the call steps ----

void TROMessage::Initialize(IROTransport* aTransport, const std::string& anInterfaceName,
                            const std::string& aMessageName, TROMessageKind) {
  // The handler fires before the names are stored, so during the call the message still carries
  // the previous names; the kind is not used.
  if (OnInitializeMessage) OnInitializeMessage(this, aTransport, anInterfaceName, aMessageName);
  interfaceName_ = anInterfaceName;
  messageName_ = aMessageName;
}

// The library name is dropped; only transport, names and kind go on.
void TROMessage::InitializeMessage(IROTransport* aTransport, const std::string&, const std::string& anInterfaceName,
                                   const std::string& aMessageName, TROMessageKind aKind) {
  Initialize(aTransport, anInterfaceName, aMessageName, aKind);
}

void TROMessage::InitializeRequest(IROTransport* aTransport, const std::string& aLibraryName,
                                   const std::string& anInterfaceName, const std::string& aMessageName) {
  InitializeMessage(aTransport, aLibraryName, anInterfaceName, aMessageName, mkRequest);
}

void TROMessage::InitializeResponse(IROTransport* aTransport, const std::string& aLibraryName,
                                    const std::string& anInterfaceName, const std::string& aMessageName) {
  InitializeMessage(aTransport, aLibraryName, anInterfaceName, aMessageName, mkResponse);
}

void TROMessage::InitializeEvent(IROTransport* aTransport, const std::string& aLibraryName,
                                 const std::string& anInterfaceName, const std::string& aMessageName) {
  InitializeMessage(aTransport, aLibraryName, anInterfaceName, aMessageName, mkEvent);
}

void TROMessage::PrepareRead(IROTransport*) {}

void TROMessage::Finalize() {
  if (OnFinalizeMessage) OnFinalizeMessage(this);
}

namespace {

// A parameter written with the handler told first, apart from WriteParameter: without a handler,
// WriteParameter then hands the value on without a frame of its own.
[[gnu::noinline]] void WriteTellingHandler(TROMessage* aMessage, std::string_view aName, const TTypeInfo* aTypeInfo,
                                           const void* DataRef, TParamAttributes Attributes) {
  // The handler is told before the value is written; the function is kept out of line by the
  // attribute, so WriteParameter's handler-less path holds just the direct write.
  aMessage->OnWriteMessageParameter(aMessage, aName, aTypeInfo, DataRef, Attributes);
  aMessage->Serializer().Write(aName, aTypeInfo, DataRef, -1);
}

}  // namespace

void TROMessage::WriteParameter(std::string_view aName, const TTypeInfo* aTypeInfo, const void* DataRef,
                                TParamAttributes Attributes) {
  if (OnWriteMessageParameter) [[unlikely]] {
    WriteTellingHandler(this, aName, aTypeInfo, DataRef, Attributes);
    return;
  }
  serializer_->Write(aName, aTypeInfo, DataRef, -1);
}

void TROMessage::ReadParameter(std::string_view aName, const TTypeInfo* aTypeInfo, void* DataRef,
                               TParamAttributes Attributes) {
  // Reading is the reverse order of writing: the value is filled first, so the handler sees the
  // read result in DataRef.
  serializer_->Read(aName, aTypeInfo, DataRef, -1);
  if (OnReadMessageParameter) OnReadMessageParameter(this, aName, aTypeInfo, DataRef, Attributes);
}

void TROMessage::FireWriteToStream(TStream& aStream) {
  if (OnWriteToStream) {
    // Rewinds before the handler so the body is written from the start of the stream.
    aStream.SetPosition(0);
    OnWriteToStream(aStream);
  }
}

// The handler writes the body, then the envelopes rework the whole stream from position 0; with
// items A and B the stream ends as Frame(B)+Frame(A)+body, left at 0.
void TROMessage::WriteToStream(TStream& aStream) {
  FireWriteToStream(aStream);
  aStream.SetPosition(0);
  ProcessOutgoingEnvelopes(*this, aStream);
  aStream.SetPosition(0);
}

void TROMessage::ReadFromStream(TStream& aStream) {
  aStream.SetPosition(0);
  // Frames are removed in place before the handler parses, so OnReadFromStream sees only the body,
  // from position 0.
  ProcessIncomingEnvelopes(*this, aStream);
  aStream.SetPosition(0);
  if (OnReadFromStream) OnReadFromStream(aStream);
  aStream.SetPosition(0);
}

void TROMessage::ReadFromStream(TStream* aStream, bool& FreeStream) {
  // This message never takes the stream over; the caller always frees it.
  FreeStream = true;
  ReadFromStream(*aStream);
}

void TROMessage::WriteException(TStream& aStream, const Exception& E) {
  // The exception handler writes first, then the stream handler runs from position 0; no envelopes
  // are applied here, unlike WriteToStream.
  if (OnWriteException) OnWriteException(this, aStream, E);
  FireWriteToStream(aStream);
}

// ---- server exceptions ----

std::unique_ptr<Exception> TROMessage::CreateServerException(const std::string& aClassName,
                                                             const std::string& aMessage) {
  // A registered class yields an instance of that class with the plain prefix; otherwise the class
  // name goes into the text, e.g. EFoo with "bad" gives "An exception of type EFoo was raised on
  // the server: bad".
  if (const TClass* cls = FindExceptionClass(aClassName)) {
    std::unique_ptr<Exception> e = cls->Create<Exception>();
    e->SetMessage(AddServerExceptionPrefix ? Format("An exception was raised on the server: %s", aMessage) : aMessage);
    return e;
  }
  return std::make_unique<EROUnregisteredServerException>(
      AddServerExceptionPrefix ? Format("An exception of type %s was raised on the server: %s", aClassName, aMessage)
                               : aMessage);
}

void TROMessage::ProcessServerException() {
  std::unique_ptr<Exception> e = CreateException();
  // No exception from CreateException means the reply carried none, and nothing happens.
  if (!e) return;
  bool raiseException = true;
  // The handler may clear raiseException to swallow the server error.
  if (OnServerException) OnServerException(*e, raiseException);
  if (raiseException) e->Raise();
}

// ---- typed values, forwarded to the serializer ----

#define VOR_FORWARD_WRITER(Name, WriteParams, WriteArgs, ReadParams, ReadArgs) \
  void TROMessage::Write##Name WriteParams {                                   \
    serializer_->Write##Name WriteArgs;                                        \
  }
#define VOR_FORWARD_READER(Name, WriteParams, WriteArgs, ReadParams, ReadArgs) \
  void TROMessage::Read##Name ReadParams {                                     \
    serializer_->Read##Name ReadArgs;                                          \
  }
// Expands the value-kind list into one forwarding writer and one forwarding reader per kind, in
// the list's order.
VOR_MESSAGE_VALUE_KINDS(VOR_FORWARD_WRITER)
VOR_MESSAGE_VALUE_KINDS(VOR_FORWARD_READER)
#undef VOR_FORWARD_WRITER
#undef VOR_FORWARD_READER

// ---- cloning, service description ----

ComPtr<IROMessage> TROMessage::Clone() {
  // The clone has this message's dynamic class.
  return ComPtr<IROMessage>(CreateRefCountedClone(*ClassType(), this));
}

void TROMessage::GetServiceDescription(TStream& aStream, IROTransport* aTransport, std::string& aContentType) {
  // A linked reader supplies the description; otherwise the module resource does, and its absence
  // raises.
  if (rodlReader_) {
    rodlReader_->CopyDescription(aStream);
  } else {
    const std::optional<std::string> blob = FindModuleResource(kRODLResourceName);
    if (!blob) throw EROException::CreateFmt("Resource %s not found", kRODLResourceName);
    aStream.WriteString(*blob);
  }
  // Only a web transport gets the content type and user agent; a null or other transport is
  // skipped, while aContentType is set in every case.
  if (ComPtr<IROWebTransport> web; aTransport && Supports(aTransport, web)) {
    web->SetContentType(kServiceDescriptionContentType);
    web->SetUserAgent(kDefaultUserAgent);
  }
  aContentType = kServiceDescriptionContentType;
}

void TROMessage::GetServiceDescription(TStream& aStream, std::string& aContentType) {
  GetServiceDescription(aStream, nullptr, aContentType);
}

// ---- settings ----

void TROMessage::Assign(const TPersistent* Source) {
  // A null source changes nothing; the source must be of this message's class or a descendant.
  if (!Source) return;
  if (!Source->InheritsFrom(*ClassType())) {
    throw EROException::CreateFmt("Cannot Assign a %s t a %s", ClassName(), Source->ClassName());
  }
  const auto* src = static_cast<const TROMessage*>(Source);
  AddServerExceptionPrefix = src->AddServerExceptionPrefix;
  // Copies the items into this message's own collection; ClientID, names and serializer state stay
  // as they are.
  if (src->envelopes_) envelopes_->Assign(src->envelopes_.get());
  OnInitializeMessage = src->OnInitializeMessage;
  OnFinalizeMessage = src->OnFinalizeMessage;
  OnWriteMessageParameter = src->OnWriteMessageParameter;
  OnReadMessageParameter = src->OnReadMessageParameter;
  OnServerException = src->OnServerException;
  OnWriteException = src->OnWriteException;
  OnWriteToStream = src->OnWriteToStream;
  OnReadFromStream = src->OnReadFromStream;
  OnBeforeProcessOutgoingEnvelopes = src->OnBeforeProcessOutgoingEnvelopes;
  OnAfterProcessOutgoingEnvelopes = src->OnAfterProcessOutgoingEnvelopes;
  OnBeforeProcessIncomingEnvelopes = src->OnBeforeProcessIncomingEnvelopes;
  OnAfterProcessIncomingEnvelopes = src->OnAfterProcessIncomingEnvelopes;
  // Goes through SetRODLReader so the shared reader is linked and its removal is heard.
  SetRODLReader(src->rodlReader_);
}

void TROMessage::SetEnvelopes(TROMessageEnvelopeCollection* aValue) {
  // Copies the items rather than adopting the collection; passing the own collection is a no-op.
  if (aValue != envelopes_.get()) envelopes_->Assign(aValue);
}

void TROMessage::SetRODLReader(TROCustomRODLReader* aValue) {
  if (aValue == rodlReader_) return;
  // The old reader is unlinked before the pointer changes, so it no longer notifies this message.
  if (rodlReader_) Unlink(rodlReader_);
  rodlReader_ = nullptr;
  // A reader already being destroyed is not linked and leaves the pointer null.
  if (aValue && !aValue->ComponentState().Contains(csDestroying)) {
    Link(aValue);
    rodlReader_ = aValue;
  }
}

void TROMessage::EnvelopeAssigned(TROMessageEnvelope* anEnvelope) {
  // Linking makes Notification fire when the envelope is freed, which clears the items that point
  // to it.
  if (anEnvelope && !ComponentState().Contains(csDestroying) && !anEnvelope->ComponentState().Contains(csDestroying)) {
    Link(anEnvelope);
  }
}

void TROMessage::Notification(TComponent* aComponent, TOperation Operation) {
  TROComponent::Notification(aComponent, Operation);
  // Only removals matter; the reader pointer and every item pointing at the component are cleared,
  // which disables those items.
  if (Operation != opRemove || !aComponent) return;
  if (aComponent == rodlReader_) rodlReader_ = nullptr;
  if (envelopes_) {
    for (int i = 0; i < envelopes_->Count(); ++i) {
      TROMessageEnvelopeItem* item = envelopes_->Items(i);
      if (item->envelope_ == aComponent) item->envelope_ = nullptr;
    }
  }
}

// ---- class registries ----

namespace {

struct TMessageClassTag;
struct TChannelClassTag;
// Message classes keep the order they were added in.
TNameRegistry<const TClass*>& MessageClassList() {
  return ProcessRegistry<TMessageClassTag, const TClass*>();
}
TNameRegistry<const TClass*>& ChannelClassList() {
  // Channel classes are kept ordered by name.
  return ProcessRegistry<TChannelClassTag, const TClass*, TRegistryOrder::ByName>();
}

}  // namespace

void AddMessageClass(const TClass* aClass) {
  // A null class is ignored; a valid one is also registered for streaming.
  if (!aClass) return;
  MessageClassList().Append(aClass->ClassName(), aClass);
  RegisterClass(aClass);
}

std::vector<const TClass*> MessageClasses() {
  return MessageClassList().Values();
}

// Channel classes stay sorted by name; a second class of a name already there is ignored.
void AddChannelClass(const TClass* aClass) {
  if (!aClass) return;
  // Insert refuses a name already present, so the duplicate is not registered a second time.
  if (!ChannelClassList().Insert(aClass->ClassName(), aClass)) return;
  RegisterClass(aClass);
}

void RemoveChannelClass(const TClass* aClass) {
  if (!aClass) return;
  // The class leaves the name list and the streaming registration.
  ChannelClassList().RemoveValue(aClass, true);
  UnRegisterClass(aClass);
}

std::vector<const TClass*> ChannelClasses() {
  return ChannelClassList().Values();
}

void ClearMessageAndChannelClasses() {
  // Only the two lists are emptied; classes stay registered for streaming.
  MessageClassList().Clear();
  ChannelClassList().Clear();
}

}  // namespace vor
