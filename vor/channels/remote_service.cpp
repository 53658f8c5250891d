/*
 * Holds three parts that serve remote calls. TROStrings is a case-insensitive list of strings
 * handed out as IROStrings. A process-wide registry maps interface GUIDs to proxy factories.
 * TRORemoteService links a message and a channel and, asked for an interface it lacks, builds the
 * registered proxy over them. It can also fetch and cache the server's RODL library to list a
 * service's operations.
 */
#include "vor/channels/remote_service.h"

#include <algorithm>

#include "vor/core/registry.h"
#include "vor/core/strings.h"
#include "vor/remoting/binary_stream.h"
#include "vor/remoting/ro_exceptions.h"
#include "vor/remoting/rodl_library.h"

namespace vor {

// ---------------------------------------------------------------------------------------------
// TROStrings

HResult TROStrings::QueryInterface(const TGUID& iid, void** obj) {
  return QueryInterfaceFor<TROStrings, IROStrings>(this, iid, obj);
}

// Throws EListError for an index outside 0 to size-1 and returns the checked index as a size_t
// otherwise.
std::size_t TROStrings::Checked(int32_t Index) const {
  if (Index < 0 || static_cast<std::size_t>(Index) >= strings_.size()) {
    throw EListError::CreateFmt("List index out of bounds (%d)", Index);
  }
  return static_cast<std::size_t>(Index);
}

int32_t TROStrings::Add(const std::string& S) {
  strings_.push_back(S);
  // Returns the new string's index, which is the old count; a list of 3 gives 3.
  return static_cast<int32_t>(strings_.size() - 1);
}

void TROStrings::Insert(int32_t Index, const std::string& S) {
  // Unlike Checked, this accepts Index == size, which appends at the end.
  if (Index < 0 || static_cast<std::size_t>(Index) > strings_.size()) {
    throw EListError::CreateFmt("List index out of bounds (%d)", Index);
  }
  strings_.insert(strings_.begin() + Index, S);
}

void TROStrings::Delete(int32_t Index) {
  strings_.erase(strings_.begin() + static_cast<std::ptrdiff_t>(Checked(Index)));
}

int32_t TROStrings::IndexOf(const std::string& S) {
  for (std::size_t i = 0; i < strings_.size(); ++i) {
    // The comparison ignores letter case, so "Sum" matches "SUM"; it returns the first match, or
    // -1 when there is none.
    if (SameText(strings_[i], S)) return static_cast<int32_t>(i);
  }
  return -1;
}

void TROStrings::Sort() {
  // A stable sort, so strings that differ only in letter case keep their order.
  std::stable_sort(strings_.begin(), strings_.end(),
                   [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
}

std::string TROStrings::GetText() {
  std::string text;
  for (const std::string& s : strings_) {
    text += s;
    // Every string, the last included, ends in "\r\n": {"a","b"} gives "a\r\nb\r\n", and an empty
    // list gives "".
    text += "\r\n";
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// Proxy class registry

namespace {

// Keyed by the interface GUID's text form; the first class added for an interface stays.
struct TProxyRegistryTag;
TNameRegistry<TROProxyClass>& Proxies() {
  return ProcessRegistry<TProxyRegistryTag, TROProxyClass>();
}

}  // namespace

void AddProxyClass(const TGUID& IID, const TClass* aProxyClass, TROProxyFactory aFactory) {
  // A null class or factory is ignored without an error.
  if (!aProxyClass || !aFactory) return;
  Proxies().Insert(IID.ToString(), TROProxyClass{aProxyClass, aFactory});
}

void RemoveProxyClass(const TGUID& IID) {
  Proxies().RemoveName(IID.ToString());
}

TROProxyClass FindProxyClass(const TGUID& IID) {
  // An interface with no registered proxy yields an empty TROProxyClass, which converts to false.
  return Proxies().Find(IID.ToString()).value_or(TROProxyClass{});
}

void ClearProxyClasses() {
  Proxies().Clear();
}

// ---------------------------------------------------------------------------------------------
// TRORemoteService

TRORemoteService::TRORemoteService(TComponent* aOwner) : TROComponent(aOwner) {}

TRORemoteService::~TRORemoteService() {
  // Clearing both through the setters unlinks them before the service goes away.
  SetMessage(nullptr);
  SetChannel(nullptr);
}

HResult TRORemoteService::QueryInterface(const TGUID& iid, void** obj) {
  // The component's own interfaces come first; the proxy registry is only consulted when they do
  // not match.
  const HResult own = TROComponent::QueryInterface(iid, obj);
  if (own == hr::Ok) return own;
  const TROProxyClass proxyClass = FindProxyClass(iid);
  if (!proxyClass) return own;
  // Raises when the channel or message is missing; a proxy may still be built without a service
  // name.
  CheckProperties(false);
  TROProxy* proxy = proxyClass.Create(ComPtr<IROMessage>(static_cast<IROMessage*>(message_)),
                                      ComPtr<IROChannel>(static_cast<IROChannel*>(channel_)));
  // Held while it is asked for the interface: a proxy without it is freed here.
  ComPtr<IInterface> hold(static_cast<IInterface*>(proxy));
  // If the proxy does not provide iid, hold's release at return frees it and the failing result is
  // passed back.
  return proxy->QueryInterface(iid, obj);
}

void TRORemoteService::RaiseNoProxyClass(std::string_view interfaceName, const TGUID& iid) {
  // The interface name is put before the GUID when given, otherwise the GUID text stands alone.
  const std::string name = interfaceName.empty() ? iid.ToString() : std::string(interfaceName) + " " + iid.ToString();
  throw EROException::CreateFmt(
      "No proxy class is registered for interface %s: register one with AddProxyClass (a generated or "
      "hand-written proxy) before CreateProxy",
      name);
}

void TRORemoteService::CheckProperties(bool aNeedServiceName) {
  // The channel is checked, and its own properties validated, before the message is even looked
  // at.
  if (!channel_) throw EROException::CreateFmt("%s.Channel must be assigned.", Name());
  channel_->CheckProperties();
  if (!message_) throw EROException::CreateFmt("%s.Message must be assigned.", Name());
  message_->CheckProperties();
  if (aNeedServiceName && serviceName_.empty()) {
    throw EROException::CreateFmt("%s.ServiceName must be specified.", Name());
  }
}

TRODLLibrary* TRORemoteService::GetRODLLibrary() {
  // A cached library is returned as is; otherwise any old library is dropped and a new one is read
  // through the channel's IROMetadataReader.
  if (cacheRODL_ && rodl_) return rodl_.get();
  rodl_.reset();
  CheckProperties(false);
  auto reader = ComPtr<IROMetadataReader>::QueryFrom(channel_);
  if (!reader) throw Exception("Channel does not support IROMetadataReader");
  reader->ReadServiceLibrary(rodl_);
  return rodl_.get();
}

void TRORemoteService::GetServiceMethods(ComPtr<IROStrings>& aList) {
  // A new empty list is assigned first, so a caller whose call then throws still holds an empty
  // list.
  aList = ComPtr<IROStrings>(static_cast<IROStrings*>(new TROStrings));
  const TRODLLibrary* library = GetRODLLibrary();
  if (!library) throw EROException("Library could not retrieved from server");
  if (!library->FindService(serviceName_)) {
    throw EROException::CreateFmt("Service \"%s\" not found in library", serviceName_);
  }
  // Operation names are added as the library lists them, then sorted without regard to letter
  // case.
  for (const std::string& name : library->ServiceOperationNames(serviceName_)) aList->Add(name);
  aList->Sort();
}

void TRORemoteService::Assign(const TPersistent* Source) {
  // From another remote service all four properties are copied through their setters, so links are
  // updated; any other source goes to the base.
  if (const auto* src = Source ? Source->As<TRORemoteService>() : nullptr) {
    SetCacheRODL(src->cacheRODL_);
    SetChannel(src->channel_);
    SetMessage(src->message_);
    SetServiceName(src->serviceName_);
    return;
  }
  TROComponent::Assign(Source);
}

void TRORemoteService::SetMessage(TROMessage* aValue) {
  if (aValue == message_) return;
  // Unlinks the old message and links the new one, so this service hears of its removal through
  // Notification.
  if (message_) Unlink(message_);
  message_ = aValue;
  if (message_) Link(message_);
}

void TRORemoteService::SetChannel(TROTransportChannel* aValue) {
  if (aValue == channel_) return;
  if (channel_) Unlink(channel_);
  channel_ = aValue;
  if (channel_) Link(channel_);
}

void TRORemoteService::SetServiceName(const std::string& aValue) {
  serviceName_ = Trim(aValue);
}

void TRORemoteService::SetCacheRODL(bool aValue) {
  cacheRODL_ = aValue;
  // Turning caching off also drops the cached library, so the next GetRODLLibrary reads it again.
  if (!aValue) rodl_.reset();
}

void TRORemoteService::Notification(TComponent* aComponent, TOperation Operation) {
  TROComponent::Notification(aComponent, Operation);
  if (Operation != opRemove) return;
  // A removed component is only forgotten, not unlinked, since it is already going away.
  if (aComponent == message_) message_ = nullptr;
  if (aComponent == channel_) channel_ = nullptr;
}

}  // namespace vor
