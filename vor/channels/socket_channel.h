// TROCustomSocketChannel: the base of the HTTP and TCP channels.
//
// It owns the network client (NetClient, a sub-component named "InternalNetClient" whose published
// settings are saved and loaded with the channel under "NetClient."), publishes the channel
// settings (DispatchOptions, ProbeFrequency, ProbeServers, ServerLocators, SynchronizedProbing,
// and Encryption from the base), answers IROSocketTransport and IROHostPortTransport (host and
// port are the client's own) and carries the length-prefixed TCP exchange that TROTCPChannel uses:
//
//   request and reply frame = 4-byte signed length, most significant byte first, then the bytes.
//
// Exchange rules (SendAndReceive):
// - A connection is opened when there is none; DisableNagle sets TCP_NODELAY on every new one.
// - Without KeepAlive the connection is closed after every call, successful or not. With KeepAlive
//   it stays open for the next call, which reuses it when it still stands; a connection that the
//   server has closed meanwhile, or on which bytes arrived that no request asked for, is noticed
//   before the request goes out and replaced.
// - A failed exchange always closes the connection: a reply may be half read or still on its way,
//   and the next call must not take its bytes for its own reply.
// - A connection is only reused for the host and port it was opened to: after load balancing or
//   failover applied another server, the next call connects there.
//
// Waits: the client's published NetClient.ConnectTimeout and NetClient.ReadTimeout (stored with the
// channel's settings) bound each connect attempt and each wait for reply bytes; see tcp_client.h.
// Host may be a name (every address of it is tried in turn), an IPv4 address or an IPv6 address,
// bare or in brackets ("::1", "[::1]").
//
// Probing twins: a probe waits at most the client's ReadTimeout, or kProbeTimeoutMs when that is
// 0 (no limit), also for its connect, so a server that stalls cannot hold the probing thread and
// whoever stops it.
//
// Construction: C++ constructors do not dispatch to descendants, so the client is made by the
// concrete class: its constructor calls SetupClient(), which runs the virtual CreateClient.
#pragma once

#include <string>

#include "vor/channels/transport_channel.h"
#include "vor/net/tcp_client.h"

namespace vor {

class TROCustomSocketChannel : public TROTransportChannel, public IROHostPortTransport {
  VOR_CLASS(TROCustomSocketChannel, TROTransportChannel)
  static constexpr int32_t kProbeTimeoutMs = 10000;

  ~TROCustomSocketChannel() override;

  // ---- IInterface ----
  HResult QueryInterface(const TGUID& iid, void** obj) override;
  int32_t _AddRef() override { return -1; }
  int32_t _Release() override { return -1; }

  // ---- IROTransport / IROSocketTransport / IROHostPortTransport ----
  TObject* TransportObject() override { return this; }
  // The connected peer's address as the client's socket binding records it, else empty text.
  std::string PeerAddress() override;
  std::string GetHost() override { return netClient_->Host(); }
  int32_t GetPort() override { return netClient_->Port(); }
  void SetHost(const std::string& aValue) override { netClient_->SetHost(aValue); }
  void SetPort(int32_t aValue) override { netClient_->SetPort(aValue); }

  // The framed TCP exchange (see the top of this file).
  void SendAndReceive(TStream& aRequest, TStream& aResponse) override;
  // The channel assignment, then DisableNagle and KeepAlive from another socket channel. The
  // network client's own settings are not copied.
  void Assign(const TPersistent* Source) override;

  TIdTCPClient* NetClient() const { return netClient_; }
  bool KeepAlive = false;
  bool DisableNagle = false;

  VOR_PUBLISHED(VOR_FIELD(DispatchOptions, TRODispatchOptions{}),
                VOR_PROPERTY(ProbeFrequency, ProbeFrequency, SetProbeFrequency, kDefaultProbeFrequency),
                VOR_PROPERTY(ProbeServers, ProbeServers, SetProbeServers, false),
                VOR_PROPERTY(ServerLocators, ServerLocators, SetServerLocators),
                VOR_PROPERTY(SynchronizedProbing, SynchronizedProbing, SetSynchronizedProbing, true),
                VOR_EVENT(OnAfterProbingServer), VOR_EVENT(OnAfterProbingServers), VOR_EVENT(OnBeforeProbingServer),
                VOR_EVENT(OnBeforeProbingServers), VOR_EVENT(OnLoginNeeded), VOR_EVENT(OnReceiveStream),
                VOR_EVENT(OnSendStream), VOR_EVENT(OnServerLocatorAssignment))

 protected:
  // No network client yet: the concrete constructor calls SetupClient().
  explicit TROCustomSocketChannel(TComponent* aOwner);
  // Makes the client with CreateClient, names it "InternalNetClient", marks it a sub-component.
  void SetupClient();
  // A TIdTCPClient owned by the channel, for 127.0.0.1:8090.
  virtual TIdTCPClient* CreateClient();
  // Sets TCP_NODELAY on the client's socket (protocol level 6, option 1, value 1).
  void DisableNagleOnSocket();
  void PrepareProbeChannel(TROTransportChannel& aTwin) override;

 private:
  void CloseQuietly();

  TIdTCPClient* netClient_ = nullptr;  // owned as a component
  std::string connectedHost_;
  int32_t connectedPort_ = 0;
};

}  // namespace vor
