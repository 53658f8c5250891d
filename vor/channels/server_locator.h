// Server locators: the alternative servers of one channel, in the order in which failover and load
// balancing visit them.
//
// TROServerLocator is one server (a host, or a whole "http://"/"https://" URL in Host, a port and an
// HTTP path) with the switches that decide how the channel uses it. TROServerLocatorCollection is
// the channel's ordered list of them, owned by the channel.
//
// Contract:
// - Enabled reads True only while the stored flag is set and Host is not empty; setting it always
//   stores the flag (so a locator switched off before it has a host stays off) and fires
//   OnEnabledChanged when what Enabled reads has changed. The stored flag is
//   atomic: a probing thread may switch it while a dispatch reads it (nothing else in a locator is
//   meant to be changed from two threads at once).
// - Host and HTTPDispatcher are stored trimmed of surrounding blanks; a negative Port is ignored.
// - Assign from another locator copies DisableOnFailure, Enabled (the source's effective value),
//   HTTPDispatcher, Host, LoadBalancingServer, Name, OnEnabledChanged, Port and ProbingOptions; a
//   disabled source always arrives disabled, whatever order the fields are copied in.
// - FindNextServer is the one search both failover and load balancing use; see its comment.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "vor/core/component.h"

namespace vor {

class TROServerLocator;
class TROServerLocatorCollection;

VOR_ENUM(TROProbingOption, uint8_t, poProbeWhenEnabled, poProbeWhenDisabled, poEnableIfProbeSucceeded,
         poDisableIfProbeFailed)
using TROProbingOptions = TSet<TROProbingOption>;
inline constexpr TROProbingOptions kAllProbingOptions{poProbeWhenEnabled, poProbeWhenDisabled, poEnableIfProbeSucceeded,
                                                      poDisableIfProbeFailed};

using TROServerLocatorNotifyEvent = std::function<void(TROServerLocator* Sender)>;

class TROServerLocator : public TCollectionItem {
  VOR_CLASS(TROServerLocator, TCollectionItem)
  explicit TROServerLocator(TCollection* aCollection = nullptr);

  const std::string& Name() const { return name_; }
  void SetName(const std::string& aValue) { name_ = aValue; }
  bool Enabled() const { return enabled_.load(std::memory_order_relaxed) && !host_.empty(); }
  void SetEnabled(bool aValue);
  const std::string& Host() const { return host_; }
  void SetHost(const std::string& aValue);
  int32_t Port() const { return port_; }
  void SetPort(int32_t aValue);
  const std::string& HTTPDispatcher() const { return httpDispatcher_; }
  void SetHTTPDispatcher(const std::string& aValue);

  bool DisableOnFailure = true;
  bool LoadBalancingServer = true;
  TROProbingOptions ProbingOptions = kAllProbingOptions;
  TROServerLocatorNotifyEvent OnEnabledChanged;

  // Saved with Host and Port before Enabled; loading accepts either order.
  VOR_PUBLISHED(VOR_PROPERTY(Name, Name, SetName), VOR_PROPERTY(Host, Host, SetHost),
                VOR_PROPERTY(Port, Port, SetPort, 0), VOR_PROPERTY(HTTPDispatcher, HTTPDispatcher, SetHTTPDispatcher),
                VOR_PROPERTY(Enabled, Enabled, SetEnabled, true), VOR_FIELD(DisableOnFailure, true),
                VOR_FIELD(LoadBalancingServer, true), VOR_FIELD(ProbingOptions, kAllProbingOptions),
                VOR_EVENT(OnEnabledChanged))

  // "host[:port]" with "(Disabled) " in front when disabled, then " LBS" or " non-LBS",
  // ", Disable On Failure" or ",", then ", " and the set probing options joined by ",".
  std::string DisplayText() const;
  std::string DisplayName() const override { return DisplayText(); }
  // The owning channel's name, ".", Name.
  std::string GetNamePath() const override;
  void Assign(const TPersistent* Source) override;

 private:
  std::string name_;
  std::atomic<bool> enabled_{true};
  std::string host_;
  int32_t port_ = 0;
  std::string httpDispatcher_;
};

class TROServerLocatorCollection : public TOwnedCollection {
  VOR_CLASS(TROServerLocatorCollection, TOwnedCollection)
  explicit TROServerLocatorCollection(TPersistent* aOwner);

  TROServerLocator* Items(int aIndex) const { return ItemAs<TROServerLocator>(aIndex); }
  TROServerLocator* Add() { return static_cast<TROServerLocator*>(TCollection::Add()); }
  // A new locator for host:port (the other fields at their defaults).
  TROServerLocator* Add(const std::string& aHost, int32_t aPort, const std::string& aName = std::string());

  // Steps from aCurrentIndex to the next index (after count - 1 comes 0, after -1 comes 0) until it
  // finds an enabled locator (with aBalancedOnly, one marked LoadBalancingServer too) or reaches
  // aStopIndex. On success aLocator and aCurrentIndex name the locator found. A stop index of -1
  // becomes 0 after the first step, so a search from -1 with stop -1 examines every index once;
  // a search from k with stop k examines every index but k. Callers may pass the same variable as
  // both indexes (load balancing does).
  bool FindNextServer(TROServerLocator*& aLocator, int& aCurrentIndex, int& aStopIndex, bool aBalancedOnly) const;

  // Told after items were added, deleted or replaced (the owning channel forgets a current
  // locator that is gone).
  std::function<void()> OnItemsChanged;

 protected:
  void Update(TCollectionItem* aItem) override;
};

}  // namespace vor
