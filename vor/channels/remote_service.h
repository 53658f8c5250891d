// TRORemoteService: hands out proxies for one remote service, and lists its operations from the
// server's service description. Also the process-wide proxy class registry and IROStrings.
//
// Obtaining a proxy: QueryInterface(IID) answers the component's own interfaces first; otherwise it
// looks IID up in the proxy class registry. An unregistered IID fails with hr::NoInterface and raises
// nothing, whatever the links. A registered one needs both links (CheckProperties raises
// "<Name>.Channel must be assigned." / "<Name>.Message must be assigned." otherwise, and asks the
// channel and the message to check themselves), then the proxy is created with the message's
// IROMessage and the channel's IROChannel and queried for IID. The caller's reference is the only
// one: the proxy lives as long as it. Proxies share the service's message and channel, which must
// outlive them (components are freed by their owners, not by references).
//
// Links: Message and Channel are linked, not owned; destroying either clears the property.
//
// The service description: GetRODLLibrary fetches it through the channel's IROMetadataReader (a
// channel without it raises Exception "Channel does not support IROMetadataReader"); the library
// returned stays owned by the service and is valid until the next GetRODLLibrary (which refetches
// unless CacheRODL is set and one is cached), until CacheRODL is switched off, or until the service
// goes. GetServiceMethods lists the operation names of ServiceName and its ancestors, sorted.
//
// The proxy class registry maps interface GUIDs (text form, upper case) to proxy classes with a
// factory each; the first class registered for a GUID stays. It is locked, so registering while
// other threads obtain proxies is safe.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vor/channels/transport_channel.h"
#include "vor/remoting/message.h"
#include "vor/remoting/proxy.h"

namespace vor {

class TRODLLibrary;

// A reference-counted list of strings.
struct IROStrings : IInterface {
  VOR_IID("{A96F7741-E9C4-4055-BF38-185B6063380C}")
  static constexpr const char* InterfaceName() { return "IROStrings"; }
  // Appends S; answers its index.
  virtual int32_t Add(const std::string& S) = 0;
  virtual int32_t Count() = 0;
  // EListError "List index out of bounds (%d)" outside 0..Count-1.
  virtual std::string Get(int32_t Index) = 0;
  virtual void Put(int32_t Index, const std::string& S) = 0;
  virtual void Insert(int32_t Index, const std::string& S) = 0;
  virtual void Delete(int32_t Index) = 0;
  virtual void Clear() = 0;
  // Index of the first string equal to S without regard to ASCII case, or -1.
  virtual int32_t IndexOf(const std::string& S) = 0;
  // Sorts without regard to ASCII case (stable: equal strings keep their order).
  virtual void Sort() = 0;
  // The strings, each followed by CR LF.
  virtual std::string GetText() = 0;
  virtual std::vector<std::string> ToVector() = 0;

 protected:
  ~IROStrings() = default;
};

class TROStrings : public TInterfacedObject, public IROStrings {
  VOR_CLASS(TROStrings, TInterfacedObject)
  TROStrings() = default;

  HResult QueryInterface(const TGUID& iid, void** obj) override;
  int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TInterfacedObject::_Release(); }

  int32_t Add(const std::string& S) override;
  int32_t Count() override { return static_cast<int32_t>(strings_.size()); }
  std::string Get(int32_t Index) override { return strings_[Checked(Index)]; }
  void Put(int32_t Index, const std::string& S) override { strings_[Checked(Index)] = S; }
  void Insert(int32_t Index, const std::string& S) override;
  void Delete(int32_t Index) override;
  void Clear() override { strings_.clear(); }
  int32_t IndexOf(const std::string& S) override;
  void Sort() override;
  std::string GetText() override;
  std::vector<std::string> ToVector() override { return strings_; }

 private:
  std::size_t Checked(int32_t Index) const;
  std::vector<std::string> strings_;
};

// ---- proxy class registry ----

using TROProxyFactory = TROProxy* (*)(const ComPtr<IROMessage>& aMessage, const ComPtr<IROChannel>& aChannel);

struct TROProxyClass {
  const TClass* ClassRef = nullptr;
  TROProxyFactory Create = nullptr;
  explicit operator bool() const { return ClassRef != nullptr && Create != nullptr; }
};

// Registers aProxyClass for IID unless IID is registered already.
void AddProxyClass(const TGUID& IID, const TClass* aProxyClass, TROProxyFactory aFactory);
// The same for a proxy class T constructed from (message, channel).
template <class T>
void AddProxyClass(const TGUID& IID) {
  AddProxyClass(IID, &T::StaticClass(),
                [](const ComPtr<IROMessage>& m, const ComPtr<IROChannel>& c) -> TROProxy* { return new T(m, c); });
}
void RemoveProxyClass(const TGUID& IID);
// The class registered for IID; empty when there is none.
TROProxyClass FindProxyClass(const TGUID& IID);
void ClearProxyClasses();

// ---- the component ----

class TRORemoteService : public TROComponent {
  VOR_CLASS(TRORemoteService, TROComponent)
  explicit TRORemoteService(TComponent* aOwner = nullptr);
  ~TRORemoteService() override;

  // The component's own interfaces, then a new proxy for a registered IID (see the top).
  HResult QueryInterface(const TGUID& iid, void** obj) override;
  // A proxy of interface I (or the component itself when it implements I); never empty. Raises
  // EROException naming I (its InterfaceName() when it has one, and its GUID) when no proxy class
  // is registered for I, and what QueryInterface raises when the channel or message is missing.
  template <class I>
  ComPtr<I> CreateProxy() {
    void* p = nullptr;
    if (QueryInterface(I::IID, &p) != hr::Ok || !p) {
      if constexpr (requires { I::InterfaceName(); }) {
        RaiseNoProxyClass(I::InterfaceName(), I::IID);
      } else {
        RaiseNoProxyClass({}, I::IID);
      }
    }
    return ComPtr<I>::Adopt(static_cast<I*>(p));
  }

  void CheckProperties(bool aNeedServiceName = false);
  [[noreturn]] static void RaiseNoProxyClass(std::string_view interfaceName, const TGUID& iid);
  // See the top: owned by the service; null only when the channel yields no parsed description.
  virtual TRODLLibrary* GetRODLLibrary();
  virtual void GetServiceMethods(ComPtr<IROStrings>& aList);
  // Copies CacheRODL, Channel, Message and ServiceName from another TRORemoteService.
  void Assign(const TPersistent* Source) override;

  TROMessage* Message() const { return message_; }
  void SetMessage(TROMessage* aValue);
  TROTransportChannel* Channel() const { return channel_; }
  void SetChannel(TROTransportChannel* aValue);
  const std::string& ServiceName() const { return serviceName_; }
  // Stored trimmed of surrounding blanks.
  void SetServiceName(const std::string& aValue);
  bool CacheRODL() const { return cacheRODL_; }
  // False frees a cached description.
  void SetCacheRODL(bool aValue);
  // The cached description, if any (no fetch).
  TRODLLibrary* CachedRODL() const { return rodl_.get(); }

  VOR_PUBLISHED(VOR_PROPERTY(Message, Message, SetMessage), VOR_PROPERTY(Channel, Channel, SetChannel),
                VOR_PROPERTY(ServiceName, ServiceName, SetServiceName),
                VOR_PROPERTY(CacheRODL, CacheRODL, SetCacheRODL, false))

 protected:
  void Notification(TComponent* aComponent, TOperation Operation) override;

 private:
  TROMessage* message_ = nullptr;
  TROTransportChannel* channel_ = nullptr;
  std::unique_ptr<TRODLLibrary> rodl_;
  std::string serviceName_;
  bool cacheRODL_ = false;
};

}  // namespace vor
