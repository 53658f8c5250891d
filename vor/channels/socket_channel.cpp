#include "vor/channels/socket_channel.h"

#include <algorithm>

#include "vor/core/exceptions.h"
#include "vor/net/socket_handle.h"
#include "vor/platform/socket.h"

namespace vor {

TROCustomSocketChannel::TROCustomSocketChannel(TComponent* aOwner) : TROTransportChannel(aOwner) {}

TROCustomSocketChannel::~TROCustomSocketChannel() {
  StopProbing();
}

HResult TROCustomSocketChannel::QueryInterface(const TGUID& iid, void** obj) {
  if (!obj) return hr::InvalidPointer;
  if (iid == IROHostPortTransport::IID) {
    *obj = static_cast<IROHostPortTransport*>(this);
    return hr::Ok;
  }
  if (iid == IROSocketTransport::IID) {
    *obj = static_cast<IROSocketTransport*>(static_cast<IROHostPortTransport*>(this));
    return hr::Ok;
  }
  return TROTransportChannel::QueryInterface(iid, obj);
}

void TROCustomSocketChannel::SetupClient() {
  netClient_ = CreateClient();
  netClient_->SetName("InternalNetClient");
  netClient_->SetSubComponent(true);
}

TIdTCPClient* TROCustomSocketChannel::CreateClient() {
  auto* client = new TIdTCPClient(this);
  client->SetPort(8090);
  client->SetHost("127.0.0.1");
  return client;
}

std::string TROCustomSocketChannel::PeerAddress() {
  if (!netClient_->IOHandler()) return std::string();
  const TIdSocketHandle* binding = netClient_->Binding();
  return binding ? binding->PeerIP : std::string();
}

void TROCustomSocketChannel::DisableNagleOnSocket() {
  if (TIdSocketHandle* binding = netClient_->Binding()) {
    binding->SetSockOpt(platform::kIpProtoTcp, platform::kTcpNoDelay, 1);
  }
}

void TROCustomSocketChannel::CloseQuietly() {
  try {
    netClient_->Disconnect();
  } catch (...) {
    // The exchange's own failure is what the caller gets to see.
  }
}

void TROCustomSocketChannel::SendAndReceive(TStream& aRequest, TStream& aResponse) {
  TIdTCPClient& client = *netClient_;
  try {
    if (client.Connected()) {
      bool reuse = client.Host() == connectedHost_ && client.Port() == connectedPort_;
      if (reuse) {
        // A server that closed the kept connection has left its end of stream queued by now. Bytes
        // that arrived without a request are no reply to the next one: the connection is out of
        // step and is not used again.
        try {
          client.FillInputBuffer(false, 0, false);
          reuse = client.Connected() && client.InputBuffer().Count() == 0;
        } catch (const Exception&) {
          reuse = false;
        }
      }
      if (!reuse) CloseQuietly();
    }
    if (!client.Connected()) {
      client.Connect();
      connectedHost_ = client.Host();
      connectedPort_ = client.Port();
      if (DisableNagle) DisableNagleOnSocket();
    }
    aRequest.SetPosition(0);
    client.WriteStreamData(aRequest, true, true);
    client.ReadStreamData(aResponse, -1);
  } catch (...) {
    CloseQuietly();
    throw;
  }
  if (!KeepAlive) client.Disconnect();
}

void TROCustomSocketChannel::Assign(const TPersistent* Source) {
  TROTransportChannel::Assign(Source);
  if (const auto* src = Source ? Source->As<TROCustomSocketChannel>() : nullptr) {
    DisableNagle = src->DisableNagle;
    KeepAlive = src->KeepAlive;
  }
}

void TROCustomSocketChannel::PrepareProbeChannel(TROTransportChannel& aTwin) {
  auto* twin = aTwin.As<TROCustomSocketChannel>();
  if (!twin) return;
  const int32_t timeout = netClient_->ReadTimeout > 0 ? netClient_->ReadTimeout : kProbeTimeoutMs;
  twin->netClient_->ReadTimeout = timeout;
  // A probe never waits without limit, nor longer than the channel's own connect limit.
  twin->netClient_->ConnectTimeout =
      netClient_->ConnectTimeout > 0 ? std::min(netClient_->ConnectTimeout, timeout) : timeout;
}

}  // namespace vor
