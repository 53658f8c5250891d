// TROInProcessChannel: a channel that serves requests inside the process.
//
// Each request's bytes are handed to OnRequest, which writes the reply bytes (typically by
// parsing the request with a server-side message and answering with another); the reply is then
// parsed into the calling message as a network channel would do it (ReplyReceived, then
// ReadFromStream handing the reply stream over). It lets services, proxies and message formats be
// exercised without any network, in tests, demos and benchmarks.
//
// No busy guard, retries, locators or encryption: those belong to the transport channels.
#pragma once

#include <functional>

#include "vor/core/stream.h"
#include "vor/remoting/interfaces.h"
#include "vor/remoting/ro_component.h"

namespace vor {

class TROInProcessChannel : public TROComponent, public IROChannel {
  VOR_CLASS(TROInProcessChannel, TROComponent)
  using TRequestHandler = std::function<void(TStream& aRequest, TStream& aReply)>;

  explicit TROInProcessChannel(TComponent* aOwner = nullptr) : TROComponent(aOwner) {}

  HResult QueryInterface(const TGUID& iid, void** obj) override;
  int32_t _AddRef() override { return -1; }
  int32_t _Release() override { return -1; }

  TObject* TransportObject() override { return this; }
  void AssignServerLocator(TROServerLocator*, Exception*) override {}
  bool ProbeServer(TROServerLocator*) override { return true; }
  void ProbeAllServers() override {}
  void Dispatch(TStream* aRequest, TStream* aResponse) override;
  void Dispatch(IROMessage* aMessage) override;
  void BeforeMessageDispatch(IROMessage*) override {}

  TRequestHandler OnRequest;
  int DispatchCount() const { return dispatchCount_; }

 private:
  int dispatchCount_ = 0;
};

}  // namespace vor
