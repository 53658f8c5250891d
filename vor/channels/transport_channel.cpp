/*
 * Carries out the abstract channel's work over state that the calls share: the Busy flag, the
 * current locator and its index, and the load-balancing index. Message dispatch turns a message
 * into request bytes once and passes them to stream dispatch. Stream dispatch takes the Busy flag,
 * lets ChooseServer apply a locator, and repeats SendAndReceive through TryNextServer until an
 * attempt succeeds or no locator is left. A locator reaches the transport only through
 * AssignServerLocator and ApplyServerLocator, which write the target into whichever transport
 * interface the concrete channel answers. Probing runs ProbeAllServers from a TROThreadTimer and
 * sends each probe through a twin channel, so the channel's own target and Busy flag stay
 * untouched.
 */
#include "vor/channels/transport_channel.h"

#include <algorithm>
#include <climits>

#include "vor/channels/thread_timer.h"
#include "vor/core/strings.h"
#include "vor/remoting/bin_message.h"
#include "vor/remoting/binary_stream.h"
#include "vor/remoting/ro_exceptions.h"
#include "vor/remoting/rodl_library.h"
#include "vor/text/ip_address.h"

namespace vor {

// ---------------------------------------------------------------------------------------------
// TROBaseConnection

TROBaseConnection::TROBaseConnection(TComponent* aOwner)
    : TROComponent(aOwner), encryption_(std::make_unique<TROEncryption>()) {}

TROBaseConnection::~TROBaseConnection() = default;

// A null value, or the owned object itself, is ignored, so Assign never copies the settings onto
// themselves and the pointer Encryption() returns never changes.
void TROBaseConnection::SetEncryption(TROEncryption* aValue) {
  if (aValue && aValue != encryption_.get()) encryption_->Assign(aValue);
}

void TROBaseConnection::EncryptStream(TStream& aSource, TStream& aDest) {
  aSource.SetPosition(0);
  encryption_->EncodeStream(aSource, aDest);
  aDest.SetPosition(0);
}

// aDest is not rewound here; Dispatch sets the reply to position 0 after decrypting it.
void TROBaseConnection::DecryptStream(TStream& aSource, TStream& aDest) {
  aSource.SetPosition(0);
  encryption_->DecodeStream(aSource, aDest);
}

// ---------------------------------------------------------------------------------------------
// TROTransportChannel

namespace {

// Only clears the flag and never sets it: Dispatch sets it with exchange() before building the
// guard, so a call rejected as busy leaves alone the flag that another dispatch holds.
class BusyGuard {
 public:
  explicit BusyGuard(std::atomic<bool>& flag) : flag_(flag) {}
  ~BusyGuard() { flag_.store(false); }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  std::atomic<bool>& flag_;
};

// Writes the message's request bytes; a binary message hands its body over rather than copying it,
// since the body is not used again.
void WriteRequest(IROMessage& aMessage, TMemoryStream& aRequest) {
  if (auto* binary = dynamic_cast<TROBinMessage*>(&aMessage)) {
    binary->WriteToStreamReleasingBody(aRequest);
  } else {
    aMessage.WriteToStream(aRequest);
  }
}

// Clamps the unsigned frequency so the conversion can never turn negative, e.g. 4294967295 becomes
// 2147483647; the timer itself raises values below 100.
int32_t TimerInterval(uint32_t aFrequency) {
  return static_cast<int32_t>(std::min<uint32_t>(aFrequency, INT32_MAX));
}

}  // namespace

TROTransportChannel::TROTransportChannel(TComponent* aOwner)
    : TROBaseConnection(aOwner), serverLocators_(std::make_unique<TROServerLocatorCollection>(this)) {
  // Deleting or clearing locators calls LocatorsChanged, so currentLocator_ never points at a
  // freed item.
  serverLocators_->OnItemsChanged = [this] { LocatorsChanged(); };
}

TROTransportChannel::~TROTransportChannel() {
  // Probing stops first so no pass runs while members go away; the hook is then detached so a
  // later change the collection reports does not call into a channel being destroyed.
  StopProbing();
  serverLocators_->OnItemsChanged = nullptr;
}

HResult TROTransportChannel::QueryInterface(const TGUID& iid, void** obj) {
  // A null out-pointer is refused before anything is written. IROTransport is reached through
  // IROChannel, and IIDs not listed here go to the base class.
  if (!obj) return hr::InvalidPointer;
  *obj = nullptr;
  if (iid == IROChannel::IID) {
    *obj = static_cast<IROChannel*>(this);
  } else if (iid == IROTransport::IID) {
    *obj = static_cast<IROTransport*>(static_cast<IROChannel*>(this));
  } else if (iid == IROMetadataReader::IID) {
    *obj = static_cast<IROMetadataReader*>(this);
  } else if (iid == IROAsyncExceptionSink::IID) {
    *obj = static_cast<IROAsyncExceptionSink*>(this);
  } else {
    return TROBaseConnection::QueryInterface(iid, obj);
  }
  return hr::Ok;
}

void TROTransportChannel::Notification(TComponent* aComponent, TOperation Operation) {
  TROBaseConnection::Notification(aComponent, Operation);
  // probeChannel_ is a raw pointer to a component this channel owns; once it is removed,
  // ProbeServer builds a new twin instead of using the freed one.
  if (Operation == opRemove && aComponent == probeChannel_) probeChannel_ = nullptr;
}

void TROTransportChannel::LocatorsChanged() {
  if (!currentLocator_) return;
  // A linear search. The current locator is kept only while it is still in the collection, and
  // currentIndex_ is left as it is.
  for (int i = 0; i < serverLocators_->Count(); ++i) {
    if (serverLocators_->Items(i) == currentLocator_) return;
  }
  currentLocator_ = nullptr;
}

void TROTransportChannel::SetServerLocators(TROServerLocatorCollection* aValue) {
  // Copies the items into the owned collection; null or the owned collection itself is ignored.
  if (aValue && aValue != serverLocators_.get()) serverLocators_->Assign(aValue);
}

// ---- dispatch ----

void TROTransportChannel::Dispatch(TStream* aRequest, TStream* aResponse) {
  // exchange returns the previous value, so true means another dispatch holds the channel; the
  // throw comes before the guard, so this call does not clear that dispatch's flag.
  if (busy_.exchange(true)) throw EROChannelBusy("Channel is busy. Try again later.");
  BusyGuard busy(busy_);
  // Handed to TryNextServer on every failure as the start index for its search of the next
  // locator.
  int startIndex = ChooseServer();
  // Runs outside the try, so its exception ends the dispatch without failover.
  if (OnSendStream) OnSendStream(*aRequest);
  // The reply may already hold bytes before this dispatch. For example, if it starts at position
  // 10 and a failed attempt writes 7 bytes, the repeat sets both size and position back to 10.
  const int64_t replyStart = aResponse->Position();
  for (bool repeated = false;; repeated = true) {
    if (repeated) {
      // A failed attempt may have left part of a reply behind.
      aResponse->SetSize(replyStart);
      aResponse->SetPosition(replyStart);
    }
    try {
      // Every attempt sends the whole request, whatever an earlier attempt or OnSendStream left as
      // the position.
      aRequest->SetPosition(0);
      if (Encryption()->EncryptionMethod != tetNone) {
        TMemoryStream encrypted;
        TMemoryStream received;
        EncryptStream(*aRequest, encrypted);
        SendAndReceive(encrypted, received);
        encrypted.Clear();  // sent; a repeated attempt enciphers the request again
        // The decrypted bytes go into aResponse at its current position, which is replyStart on a
        // repeated attempt.
        DecryptStream(received, *aResponse);
      } else {
        SendAndReceive(*aRequest, *aResponse);
      }
      aResponse->SetPosition(0);
      // This is inside the try, so a handler that throws makes the attempt fail and can lead to
      // failover. The reply is rewound again because the handler may have read it.
      if (OnReceiveStream) {
        OnReceiveStream(*aResponse);
        aResponse->SetPosition(0);
      }
      return;
    } catch (Exception& e) {
      // retry stays false unless doFaultTolerant is set and a next locator is found; a bare throw
      // re-raises the attempt's own exception object. Exceptions that are not Exception pass
      // through untouched.
      bool retry = false;
      TryNextServer(startIndex, retry, &e);
      if (!retry) throw;
    }
  }
}

void TROTransportChannel::Dispatch(IROMessage* aMessage) {
  // Keeps the message referenced for the whole call, including the handler calls.
  ComPtr<IROMessage> hold(aMessage);
  bool retry = false;
  try {
    BeforeMessageDispatch(aMessage);
  } catch (Exception& e) {
    // When this handler asks for a retry, the loop runs because retry is true and calls
    // BeforeMessageDispatch again before the first send.
    if (OnException) OnException(this, e, retry);
    if (!retry) throw;
  }
  // The request bytes are made once and every retry sends them again, so the message's body is
  // not needed after this.
  auto request = std::make_unique<TMemoryStream>();
  WriteRequest(*aMessage, *request);
  do {
    try {
      // A fresh reply stream on every pass, so a retry never parses leftovers of the last reply.
      auto reply = std::make_unique<TMemoryStream>();
      if (retry) BeforeMessageDispatch(aMessage);
      // Cleared before the exchange so that only a handler's answer can start another pass; the
      // test checks that handlers see false.
      retry = false;
      Dispatch(request.get(), reply.get());
      // Only a handler can ask for the request again once it is answered; without one its memory
      // goes before the reply is parsed.
      if (!OnLoginNeeded && !OnException) request.reset();
      aMessage->ReplyReceived(this);
      bool freeStream = true;
      // ReadFromStream may set freeStream to false when it keeps the reply stream.
      aMessage->ReadFromStream(reply.get(), freeStream);
      if (!freeStream) static_cast<void>(reply.release());  // the message owns it now
    } catch (EROSessionNotFound& e) {
      if (!OnLoginNeeded || !request) throw;
      OnLoginNeeded(this, e, retry);
      if (!retry) throw;
    } catch (Exception& e) {
      if (!OnException || !request) throw;
      OnException(this, e, retry);
      if (!retry) throw;
    }
  } while (retry);
}

// ---- load balancing and fault tolerance ----

int TROTransportChannel::ChooseServer() {
  // Without load balancing, or when no locator is found, the dispatch starts from currentIndex_,
  // which is -1 before any locator has been applied.
  int result = currentIndex_;
  TROServerLocator* locator = nullptr;
  if (DispatchOptions.Contains(doLoadBalanced) &&
      serverLocators_->FindNextServer(locator, balanceIndex_, balanceIndex_, true)) {
    // A null exception tells the OnServerLocatorAssignment handler that load balancing chose the
    // locator, not a failure.
    AssignServerLocator(locator, nullptr);
    currentLocator_ = locator;
    currentIndex_ = balanceIndex_;
    result = balanceIndex_;
  }
  return result;
}

void TROTransportChannel::TryNextServer(int& aStartIndex, bool& aRetry, Exception* anException) {
  // Without fault tolerance aRetry keeps the value the caller gave it, so the failure is final.
  if (!DispatchOptions.Contains(doFaultTolerant)) return;
  // The failed locator is disabled before the search starts, so it can be skipped.
  if (currentLocator_ && currentLocator_->DisableOnFailure) currentLocator_->SetEnabled(false);
  TROServerLocator* locator = nullptr;
  // The search starts after currentIndex_ and is bounded by aStartIndex. In the test's trace, with
  // no current locator and locators A and B, the first failure applies A and the second applies B.
  if (serverLocators_->FindNextServer(locator, currentIndex_, aStartIndex, false)) {
    aRetry = true;
    AssignServerLocator(locator, anException);
    currentLocator_ = locator;
  }
}

void TROTransportChannel::AssignServerLocator(TROServerLocator* aLocator, Exception* anException) {
  // The handler runs before the locator's target is written into the transport.
  if (OnServerLocatorAssignment) OnServerLocatorAssignment(this, aLocator, anException);
  ApplyServerLocator(aLocator);
}

void TROTransportChannel::ApplyServerLocator(TROServerLocator* aLocator) {
  if (!aLocator) return;
  if (auto web = ComPtr<IROWebTransport>::QueryFrom(this)) {
    const std::string& host = aLocator->Host();
    if (StartsText("http://", host) || StartsText("https://", host)) {
      web->SetTargetURL(host);
    } else {
      web->SetTargetURL(Format("http://%s:%d/%s", UrlHost(host), aLocator->Port(), aLocator->HTTPDispatcher()));
    }
  } else if (auto hostPort = ComPtr<IROHostPortTransport>::QueryFrom(this)) {
    hostPort->SetPort(aLocator->Port());
    hostPort->SetHost(aLocator->Host());
  }
}

void TROTransportChannel::CheckProperties() {
  auto web = ComPtr<IROWebTransport>::QueryFrom(this);
  // The host-port interface is checked only on channels that are not web channels.
  auto hostPort = web ? ComPtr<IROHostPortTransport>() : ComPtr<IROHostPortTransport>::QueryFrom(this);
  if (!web && !hostPort) return;
  // -2 can never be a locator index. The first failure runs load balancing and checks again, and
  // each later failure asks TryNextServer for the next locator. Example: an empty host,
  // doFaultTolerant only and one locator A: ChooseServer applies nothing, the check fails again,
  // and TryNextServer applies A so the third check passes.
  int startIndex = -2;  // load balancing not tried yet
  for (;;) {
    try {
      if (web) {
        if (web->GetTargetURL().empty()) throw EROException::CreateFmt("%s.TargetURL must be set.", Name());
      } else if (hostPort->GetHost().empty()) {
        throw EROException::CreateFmt("%s.Host must be set.", Name());
      }
      return;
    } catch (Exception& e) {
      bool retry;
      if (startIndex == -2) {
        retry = true;
        startIndex = ChooseServer();
      } else {
        retry = false;
        TryNextServer(startIndex, retry, &e);
      }
      if (!retry) throw;
    }
  }
}

// ---- service description ----

void TROTransportChannel::ReadServiceDescription(std::unique_ptr<TROBinaryMemoryStream>& aStream) {
  // The hook runs with no message, since a service description is not a message call.
  BeforeMessageDispatch(nullptr);
  TROBinaryMemoryStream request(kServiceDescriptionRequest);
  // A new stream replaces whatever the caller held, and it is reset on failure, so an exception
  // always leaves aStream null.
  aStream = std::make_unique<TROBinaryMemoryStream>();
  try {
    Dispatch(&request, aStream.get());
  } catch (...) {
    aStream.reset();
    throw;
  }
}

void TROTransportChannel::ReadServiceLibrary(std::unique_ptr<TRODLLibrary>& aLibrary) {
  // Reset first, so a failed dispatch, whose exception passes through unchanged, also leaves the
  // caller without a library.
  aLibrary.reset();
  std::unique_ptr<TROBinaryMemoryStream> stream;
  ReadServiceDescription(stream);
  try {
    aLibrary = ReadRODLLibrary(*stream);
  } catch (const std::exception&) {
    aLibrary.reset();  // a description that cannot be parsed yields none
  }
}

void TROTransportChannel::TriggerAsyncException(IROAsyncInterface* Async, Exception& anException) {
  // Keeps Async referenced while the handler runs; a null Async is passed on as it is.
  ComPtr<IROAsyncInterface> hold(Async);
  if (OnAsyncException) OnAsyncException(this, Async, anException);
}

// ---- assignment and loading ----

void TROTransportChannel::Assign(const TPersistent* Source) {
  if (!Source) {
    // The base class decides what a null source means; for the concrete channels in the tests it
    // raises EConvertError.
    TROBaseConnection::Assign(Source);
    return;
  }
  // The source must be of this object's class or a descendant of it, so a sibling class such as a
  // TCP channel is refused by an HTTP channel.
  if (!Source->InheritsFrom(*ClassType())) {
    throw EROException::CreateFmt("Cannot Assign a %s t a %s", ClassName(), Source->ClassName());
  }
  auto* src = const_cast<TROTransportChannel*>(static_cast<const TROTransportChannel*>(Source));
  // Handlers are copied as function objects, so the copy calls the same code and shares its
  // captured state, as the sends counter in the tests shows.
  OnAfterProbingServer = src->OnAfterProbingServer;
  OnAfterProbingServers = src->OnAfterProbingServers;
  OnAsyncException = src->OnAsyncException;
  OnBeforeProbingServer = src->OnBeforeProbingServer;
  OnBeforeProbingServers = src->OnBeforeProbingServers;
  OnException = src->OnException;
  OnLoginNeeded = src->OnLoginNeeded;
  OnReceiveStream = src->OnReceiveStream;
  OnSendStream = src->OnSendStream;
  OnServerLocatorAssignment = src->OnServerLocatorAssignment;
  DispatchOptions = src->DispatchOptions;
  // Copied into the object this channel already owns; the Encryption() pointer stays the same.
  Encryption()->Assign(src->Encryption());
  // The setters are used so that a running timer gets the new frequency and mode, and so that
  // SetProbeServers starts or stops this channel's own timer.
  SetProbeFrequency(src->ProbeFrequency());
  SetProbeServers(src->ProbeServers());
  serverLocators_->Assign(src->ServerLocators());
  SetSynchronizedProbing(src->SynchronizedProbing());

  auto myWeb = ComPtr<IROWebTransport>::QueryFrom(this);
  auto srcWeb = ComPtr<IROWebTransport>::QueryFrom(src);
  // Only like transports copy their target. A web channel takes nothing from a host-port source,
  // because myHostPort stays empty for it.
  if (myWeb && srcWeb) {
    myWeb->SetTargetURL(srcWeb->GetTargetURL());
    return;
  }
  auto myHostPort = myWeb ? ComPtr<IROHostPortTransport>() : ComPtr<IROHostPortTransport>::QueryFrom(this);
  auto srcHostPort = srcWeb ? ComPtr<IROHostPortTransport>() : ComPtr<IROHostPortTransport>::QueryFrom(src);
  if (myHostPort && srcHostPort) {
    myHostPort->SetPort(srcHostPort->GetPort());
    myHostPort->SetHost(srcHostPort->GetHost());
  }
}

void TROTransportChannel::Loaded() {
  TROBaseConnection::Loaded();
  // Applies the value that SetProbeServers stored while the component was loading.
  SetProbeServers(loadedProbeServers_);
}

// ---- probing ----

void TROTransportChannel::SetProbeServers(bool aValue) {
  if (ComponentState().Contains(csLoading)) {
    loadedProbeServers_ = aValue;
    return;
  }
  // Setting the value it already has does nothing, so a second true never starts a second timer.
  if (aValue == probeServers_) return;
  probeServers_ = aValue;
  // In a designer the flag is kept but no thread is started.
  if (ComponentState().Contains(csDesigning)) return;
  if (aValue) {
    // Retired timers whose thread is no longer inside its own tick are destroyed here; those still
    // in a tick are kept.
    std::erase_if(retiredTimers_, [](const std::unique_ptr<TROThreadTimer>& t) { return !t->InOwnTick(); });
    // Stored before its thread starts: a pass may look at the timer (and switch probing off).
    probeTimer_ = std::make_unique<TROThreadTimer>(
        TimerInterval(probeFrequency_), [this](uint32_t) { ProbeAllServers(); }, synchronizedProbing_, true);
    probeTimer_->Start();
  } else {
    ReleaseProbeTimer();
  }
}

void TROTransportChannel::ReleaseProbeTimer() {
  // Moved out first, so ProbeTimer() answers null while the timer is stopped or released.
  std::unique_ptr<TROThreadTimer> timer = std::move(probeTimer_);
  if (!timer) return;
  // Running inside its own pass, StopAndWait only requests termination. The object is parked in
  // retiredTimers_ until a later SetProbeServers(true) or StopProbing destroys it.
  if (timer->InOwnTick()) {
    // Switched off by a handler of its own pass: the thread cannot be waited for from here.
    timer->StopAndWait();
    retiredTimers_.push_back(std::move(timer));
    return;
  }
  // ReleaseTimer destroys the timer or lets its thread end on its own, depending on how the
  // library runs.
  TROThreadTimer::ReleaseTimer(timer.release());
}

void TROTransportChannel::StopProbing() {
  // Written directly, so the loading and designer rules of SetProbeServers do not apply.
  probeServers_ = false;
  ReleaseProbeTimer();
  retiredTimers_.clear();
}

void TROTransportChannel::SetProbeFrequency(uint32_t aValue) {
  // The value is always stored; a running timer is updated as well. For example, 50 makes the
  // timer wait 100 ms while ProbeFrequency() still answers 50.
  probeFrequency_ = aValue;
  if (probeTimer_) probeTimer_->SetInterval(TimerInterval(aValue));
}

void TROTransportChannel::SetSynchronizedProbing(bool aValue) {
  synchronizedProbing_ = aValue;
  if (probeTimer_) probeTimer_->SetSynchronized(aValue);
}

void TROTransportChannel::ProbeAllServers() {
  // With no locators there is no pass at all, and neither of the bracketing events fires.
  if (serverLocators_->Count() == 0) return;
  if (OnBeforeProbingServers) OnBeforeProbingServers(this);
  int probedCount = 0;
  int enabledCount = 0;
  int disabledCount = 0;
  for (int i = 0; i < serverLocators_->Count(); ++i) {
    TROServerLocator* locator = serverLocators_->Items(i);
    // Locators with no probing options are neither probed nor counted.
    if (locator->ProbingOptions.Empty()) continue;
    // The count covers every locator with any option, even one whose state matches none of them,
    // such as an enabled locator that has only poProbeWhenDisabled.
    ++probedCount;
    const bool enabled = locator->Enabled();
    if (enabled && locator->ProbingOptions.Contains(poProbeWhenEnabled)) {
      if (!ProbeServer(locator)) ++disabledCount;
    } else if (!enabled && locator->ProbingOptions.Contains(poProbeWhenDisabled)) {
      // This counts successful probes of disabled locators, whether or not
      // poEnableIfProbeSucceeded actually enabled them; the disabled count likewise counts failed
      // probes.
      if (ProbeServer(locator)) ++enabledCount;
    }
  }
  if (OnAfterProbingServers) OnAfterProbingServers(this, probedCount, enabledCount, disabledCount);
}

bool TROTransportChannel::ProbeServer(TROServerLocator* aLocator) {
  if (!probeChannel_) {
    // Created on first use, of this channel's own class, with this channel as its owner, so it is
    // destroyed with the channel and Notification clears the pointer.
    auto* twin = static_cast<TROTransportChannel*>(ClassType()->NewInstance(TCreateArgs{this, nullptr}));
    // Not part of the channel's saved settings.
    twin->SetSubComponent(true);
    twin->Encryption()->Assign(Encryption());
    probeChannel_ = twin;
  }
  TROTransportChannel& twin = *probeChannel_;
  // The locator is applied to the twin, so this channel's own target, current locator and
  // OnServerLocatorAssignment handler are not touched.
  PrepareProbeChannel(twin);
  twin.AssignServerLocator(aLocator, nullptr);
  TROBinaryMemoryStream request(kProbeRequest);
  TMemoryStream reply;
  bool success = false;
  try {
    if (OnBeforeProbingServer) OnBeforeProbingServer(this, aLocator);
    try {
      twin.BeforeMessageDispatch(nullptr);
      // The twin's Busy flag is used, so a probe never makes the channel's own dispatch fail as
      // busy.
      twin.Dispatch(&request, &reply);
      // Only a reply whose bytes equal kProbeReply exactly counts; any other reply is a failed
      // probe.
      success = reply.View() == kProbeReply;
      if (success && aLocator->ProbingOptions.Contains(poEnableIfProbeSucceeded)) aLocator->SetEnabled(true);
    } catch (...) {
      success = false;  // any failure is a failed probe
    }
    if (!success && aLocator->ProbingOptions.Contains(poDisableIfProbeFailed)) aLocator->SetEnabled(false);
  } catch (...) {
    if (OnAfterProbingServer) OnAfterProbingServer(this, aLocator, true);
    throw;
  }
  if (OnAfterProbingServer) OnAfterProbingServer(this, aLocator, !success);
  return success;
}

}  // namespace vor
