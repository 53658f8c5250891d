// The abstract transport channel: TROBaseConnection (payload encryption) and TROTransportChannel
// (dispatch, retry events, server locators, load balancing, fault tolerance, probing).
//
// A channel moves a request's bytes to a server and brings the reply's bytes back; concrete
// channels (TROHTTPChannel, TROTCPChannel) supply the exchange (SendAndReceive) and the target.
//
// Stream dispatch, Dispatch(aRequest, aResponse):
//   busy guard (one indivisible test-and-set; a concurrent dispatch fails at once with
//   EROChannelBusy "Channel is busy. Try again later.") -> ChooseServer (load balancing) ->
//   OnSendStream (once per dispatch; its failure ends the dispatch without failover) -> attempt:
//   [EncryptStream] SendAndReceive [DecryptStream], OnReceiveStream (once, after the attempt that
//   succeeded). A failing attempt goes to TryNextServer (fault tolerance), which may apply the next
//   enabled locator and repeat the attempt with the same request bytes; the reply stream is cut
//   back to where it was before a repeated attempt. Otherwise the attempt's own exception object
//   is re-raised. Busy is cleared however the dispatch ends; the reply is left at position 0.
// Message dispatch, Dispatch(aMessage): writes the message into a request once, then loops over
//   stream dispatch, ReplyReceived and ReadFromStream; a failure is offered to OnLoginNeeded
//   (EROSessionNotFound and descendants) or OnException, whose aRetry decides whether the same
//   request bytes go out again. Without a handler, or without a retry, the exception object that
//   was raised reaches the caller unchanged. Exceptions carried in a reply never cause a failover.
// Load balancing (doLoadBalanced): every dispatch moves on to the next enabled locator marked
//   LoadBalancingServer, in collection order, wrapping around. Fault tolerance (doFaultTolerant):
//   a failed attempt disables the current locator when it is DisableOnFailure and retries on the
//   next enabled locator, each at most once per dispatch.
// Probing (ProbeServers): a TROThreadTimer runs ProbeAllServers every ProbeFrequency ms, in the
//   host's main thread while SynchronizedProbing is set. Probes travel through ProbeChannel, a
//   twin of the channel's class created on first use, so they never touch the channel's Busy
//   flag; they do switch locators' Enabled flags. A value of ProbeServers read while the channel
//   is loaded from the component text form takes effect in Loaded(); in a designer no thread runs.
//
// Threads: a channel serves one dispatch at a time and takes no lock. Probing passes without
// SynchronizedProbing run in the timer thread, concurrently with the channel's calls.
// Lifetime: the channel owns its Encryption settings, locators, network client, probing twin and
// timer. A destructor of a concrete channel class calls StopProbing() first, so that no probing
// pass can run while the object is taken apart.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "vor/channels/server_locator.h"
#include "vor/crypto/encryption.h"
#include "vor/remoting/interfaces.h"
#include "vor/remoting/ro_component.h"

namespace vor {

class TROTransportChannel;
class TROThreadTimer;

VOR_ENUM(TRODispatchOption, uint8_t, doFaultTolerant, doLoadBalanced)
using TRODispatchOptions = TSet<TRODispatchOption>;

using TStreamDispatch = std::function<void(TStream& aStream)>;
using TROExceptionEvent = std::function<void(TROTransportChannel* Sender, Exception& anException, bool& aRetry)>;
// aException is null when load balancing (not a failure) applies the locator.
using TServerLocatorAssignment =
    std::function<void(TROTransportChannel* Sender, TROServerLocator* aLocator, Exception* aException)>;
using TROAsyncExceptionEvent =
    std::function<void(TROTransportChannel* Sender, IROAsyncInterface* Async, Exception& anException)>;
using TROBeginProbeServersEvent = std::function<void(TROTransportChannel* Sender)>;
using TROEndProbeServersEvent =
    std::function<void(TROTransportChannel* Sender, int ProbedCount, int EnabledCount, int DisabledCount)>;
using TROBeginProbeServerEvent = std::function<void(TROTransportChannel* Sender, TROServerLocator* aServerLocator)>;
using TROEndProbeServerEvent =
    std::function<void(TROTransportChannel* Sender, TROServerLocator* aServerLocator, bool Failed)>;

// The probe request and the one reply that counts as success.
inline constexpr std::string_view kProbeRequest = "PROBE";
inline constexpr std::string_view kProbeReply = "PROBEDOK";
// The service-description request.
inline constexpr std::string_view kServiceDescriptionRequest = "RODL";

class TROBaseConnection : public TROComponent {
  VOR_CLASS(TROBaseConnection, TROComponent)
  explicit TROBaseConnection(TComponent* aOwner = nullptr);
  ~TROBaseConnection() override;

  // Never null. Setting it copies the given settings into the owned object.
  TROEncryption* Encryption() const { return encryption_.get(); }
  void SetEncryption(TROEncryption* aValue);

  VOR_PUBLISHED(VOR_PROPERTY(Encryption, Encryption, SetEncryption))

  // aSource from its start through Encryption.EncodeStream into aDest, which is left at 0.
  virtual void EncryptStream(TStream& aSource, TStream& aDest);
  // aSource from its start through Encryption.DecodeStream, appended to aDest.
  virtual void DecryptStream(TStream& aSource, TStream& aDest);

 private:
  std::unique_ptr<TROEncryption> encryption_;
};

class TROTransportChannel : public TROBaseConnection,
                            public IROChannel,
                            public IROMetadataReader,
                            public IROAsyncExceptionSink {
  VOR_CLASS(TROTransportChannel, TROBaseConnection)
  static constexpr uint32_t kDefaultProbeFrequency = 60000;

  explicit TROTransportChannel(TComponent* aOwner = nullptr);
  ~TROTransportChannel() override;

  // ---- IInterface: the component's lifetime, no reference counting ----
  HResult QueryInterface(const TGUID& iid, void** obj) override;
  int32_t _AddRef() override { return -1; }
  int32_t _Release() override { return -1; }

  // ---- IROChannel ----
  void AssignServerLocator(TROServerLocator* aLocator, Exception* anException) override;
  bool ProbeServer(TROServerLocator* aLocator) override;
  void ProbeAllServers() override;
  void Dispatch(TStream* aRequest, TStream* aResponse) override;
  void Dispatch(IROMessage* aMessage) override;
  // Does nothing in the channels of this library; a hook for descendants.
  void BeforeMessageDispatch(IROMessage* aMessage) override { (void)aMessage; }

  // ---- IROMetadataReader ----
  // Sends "RODL" through the stream dispatch; on failure aStream is empty when the exception leaves.
  void ReadServiceDescription(std::unique_ptr<TROBinaryMemoryStream>& aStream) override;
  // Parses the description; a document that cannot be parsed yields none without an exception.
  void ReadServiceLibrary(std::unique_ptr<TRODLLibrary>& aLibrary) override;

  // ---- IROAsyncExceptionSink ----
  void TriggerAsyncException(IROAsyncInterface* Async, Exception& anException) override;

  // ---- channel operations ----
  // Applies the next load-balancing locator when doLoadBalanced is set; answers the index the
  // dispatch started from.
  virtual int ChooseServer();
  virtual void TryNextServer(int& aStartIndex, bool& aRetry, Exception* anException);
  virtual void SendAndReceive(TStream& aRequest, TStream& aResponse) = 0;
  // Sets TargetURL (channels with IROWebTransport) or port and host (IROHostPortTransport).
  virtual void ApplyServerLocator(TROServerLocator* aLocator);
  // Raises "<Name>.TargetURL must be set." / "<Name>.Host must be set." when the target is empty
  // and no locator can fill it.
  virtual void CheckProperties();

  // Copies a channel's configuration from a channel of this class or a descendant; other classes
  // raise EROException "Cannot Assign a %s t a %s".
  void Assign(const TPersistent* Source) override;
  void Loaded() override;

  // ---- properties ----
  TROServerLocatorCollection* ServerLocators() const { return serverLocators_.get(); }
  void SetServerLocators(TROServerLocatorCollection* aValue);
  TRODispatchOptions DispatchOptions;
  bool ProbeServers() const { return probeServers_; }
  void SetProbeServers(bool aValue);
  uint32_t ProbeFrequency() const { return probeFrequency_; }
  void SetProbeFrequency(uint32_t aValue);
  bool SynchronizedProbing() const { return synchronizedProbing_; }
  void SetSynchronizedProbing(bool aValue);

  bool Busy() const { return busy_.load(); }
  TROServerLocator* CurrentLocator() const { return currentLocator_; }
  int CurrentIndex() const { return currentIndex_; }
  int BalanceIndex() const { return balanceIndex_; }
  TROTransportChannel* ProbeChannel() const { return probeChannel_; }
  TROThreadTimer* ProbeTimer() const { return probeTimer_.get(); }
  bool LoadedProbeServers() const { return loadedProbeServers_; }

  // ---- events ----
  TStreamDispatch OnSendStream;
  TStreamDispatch OnReceiveStream;
  // OnException and OnFailure are two names of one handler slot.
  TROExceptionEvent OnException;
  TROExceptionEvent& OnFailure = OnException;
  TROExceptionEvent OnLoginNeeded;
  TServerLocatorAssignment OnServerLocatorAssignment;
  TROAsyncExceptionEvent OnAsyncException;
  TROBeginProbeServersEvent OnBeforeProbingServers;
  TROEndProbeServersEvent OnAfterProbingServers;
  TROBeginProbeServerEvent OnBeforeProbingServer;
  TROEndProbeServerEvent OnAfterProbingServer;

  // OnFailure is the name stored; OnException, the same slot, is read but not written.
  VOR_PUBLISHED(VOR_EVENT(OnAsyncException), VOR_NOT_STORED(VOR_EVENT(OnException)),
                VOR_EVENT_AS(OnFailure, OnException))

 protected:
  void Notification(TComponent* aComponent, TOperation Operation) override;
  // Stops the probing thread (without the loading and designing rules of the setter) and waits
  // for it; every destructor of a concrete channel class calls it first.
  void StopProbing();
  // Lets a concrete channel adjust its probing twin before every probe.
  virtual void PrepareProbeChannel(TROTransportChannel& aTwin) { (void)aTwin; }

 private:
  // The locator list changed: forget a current locator that is no longer in it.
  void LocatorsChanged();
  void ReleaseProbeTimer();

  std::unique_ptr<TROServerLocatorCollection> serverLocators_;
  std::atomic<bool> busy_{false};
  TROServerLocator* currentLocator_ = nullptr;
  int currentIndex_ = -1;
  int balanceIndex_ = -1;
  bool probeServers_ = false;
  bool loadedProbeServers_ = false;
  uint32_t probeFrequency_ = kDefaultProbeFrequency;
  bool synchronizedProbing_ = true;
  TROTransportChannel* probeChannel_ = nullptr;  // owned as a component
  std::unique_ptr<TROThreadTimer> probeTimer_;
  // Timers stopped from inside their own tick: they end on their own and are joined later.
  std::vector<std::unique_ptr<TROThreadTimer>> retiredTimers_;
};

}  // namespace vor
