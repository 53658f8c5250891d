/*
 * Implements the locator's setters, display text, name path and copying, and the collection's ring
 * search for the next usable locator. The setters normalise what they store: text is trimmed and a
 * negative port is ignored. SetEnabled reports only changes of the effective value, which needs
 * both the flag and a host. FindNextServer serves both failover and load balancing, and it writes
 * the caller's current and stop indexes in place.
 */
#include "vor/channels/server_locator.h"

#include "vor/core/strings.h"

namespace vor {

TROServerLocator::TROServerLocator(TCollection* aCollection) : TCollectionItem(aCollection) {}

void TROServerLocator::SetEnabled(bool aValue) {
  // The flag is always stored, also while Host is empty: settings may switch a locator off before
  // they give it a host. Only a change of what Enabled reads is reported.
  const bool before = Enabled();
  enabled_.store(aValue, std::memory_order_relaxed);
  if (Enabled() != before && OnEnabledChanged) OnEnabledChanged(this);
}

void TROServerLocator::SetHost(const std::string& aValue) {
  host_ = Trim(aValue);
}

void TROServerLocator::SetPort(int32_t aValue) {
  // A negative value keeps the previous port; 0 is stored and means no ":port" in DisplayText.
  if (aValue >= 0) port_ = aValue;
}

void TROServerLocator::SetHTTPDispatcher(const std::string& aValue) {
  httpDispatcher_ = Trim(aValue);
}

std::string TROServerLocator::DisplayText() const {
  // A blank host shows as the placeholder; otherwise the stored host, which the setter has already
  // trimmed.
  std::string text = TrimView(host_).empty() ? std::string("!!Empty!!") : host_;
  if (port_ > 0) text += ":" + std::to_string(port_);
  if (!Enabled()) text = "(Disabled) " + text;
  text += LoadBalancingServer ? " LBS" : " non-LBS";
  text += DisableOnFailure ? ", Disable On Failure" : ",";
  text += ", ";
  // Option names come from the enum's type info in declaration order, so {poProbeWhenDisabled,
  // poDisableIfProbeFailed} yields "poProbeWhenDisabled,poDisableIfProbeFailed".
  const TEnumInfo* names = TypeInfoOf<TROProbingOption>()->Enum;
  bool first = true;
  for (int i = 0; i < static_cast<int>(names->Names.size()); ++i) {
    if (!ProbingOptions.Contains(static_cast<TROProbingOption>(i))) continue;
    if (!first) text += ",";
    text += names->Names[static_cast<std::size_t>(i)];
    first = false;
  }
  return text;
}

std::string TROServerLocator::GetNamePath() const {
  // Without a collection or an owner the path is just "." and the name, e.g. ".Primary".
  const TPersistent* owner = Collection() ? Collection()->GetOwner() : nullptr;
  const std::string ownerPath = owner ? owner->GetNamePath() : std::string();
  return ownerPath + "." + name_;
}

void TROServerLocator::Assign(const TPersistent* Source) {
  const auto* src = Source ? Source->As<TROServerLocator>() : nullptr;
  if (!src) {
    TCollectionItem::Assign(Source);
    return;
  }
  // Storing the source's effective value, not its raw flag, keeps a source without a host disabled
  // here. This SetEnabled may fire this locator's previous OnEnabledChanged, because the handler
  // is replaced only further down.
  const bool sourceEnabled = src->Enabled();
  DisableOnFailure = src->DisableOnFailure;
  SetEnabled(sourceEnabled);
  SetHTTPDispatcher(src->httpDispatcher_);
  SetHost(src->host_);
  LoadBalancingServer = src->LoadBalancingServer;
  name_ = src->name_;
  OnEnabledChanged = src->OnEnabledChanged;
  SetPort(src->port_);
  ProbingOptions = src->ProbingOptions;
}

TROServerLocatorCollection::TROServerLocatorCollection(TPersistent* aOwner)
    : TOwnedCollection(aOwner, &TROServerLocator::StaticClass()) {}

TROServerLocator* TROServerLocatorCollection::Add(const std::string& aHost, int32_t aPort, const std::string& aName) {
  // The item is created inside the collection first; the setters then trim the host and drop a
  // negative port.
  TROServerLocator* loc = Add();
  loc->SetHost(aHost);
  loc->SetPort(aPort);
  loc->SetName(aName);
  return loc;
}

void TROServerLocatorCollection::Update(TCollectionItem*) {
  if (OnItemsChanged) OnItemsChanged();
}

bool TROServerLocatorCollection::FindNextServer(TROServerLocator*& aLocator, int& aCurrentIndex, int& aStopIndex,
                                                bool aBalancedOnly) const {
  aLocator = nullptr;
  const int count = Count();
  if (count == 0) return false;
  int i = aCurrentIndex;
  // count + 1 steps reach every index and then the stop index, wherever the search starts; the
  // bound matters only when locators were deleted and an index points past the end.
  for (int step = 0; step <= count; ++step) {
    // -1 and 0..count-2 step forward; count-1, any index past the end and anything below -1 wrap
    // to 0. With 4 items, 3 gives 0 and 7 gives 0.
    i = (i >= -1 && i < count - 1) ? i + 1 : 0;
    bool found = false;
    bool stop = false;
    // The stop index is tested before the item, so the locator at the stop index is never chosen.
    if (i == aStopIndex) {
      stop = true;
    } else {
      TROServerLocator* item = Items(i);
      if (item->Enabled() && (!aBalancedOnly || item->LoadBalancingServer)) {
        aLocator = item;
        aCurrentIndex = i;
        found = true;
      }
    }
    // From -1 with stop -1, the first step looks at 0 and the stop becomes 0. Steps then cover
    // 1..count-1, and coming back to 0 ends the search.
    if (aStopIndex == -1) aStopIndex = 0;
    if (stop) return false;
    if (found) return true;
  }
  // Reached only when the stop index is never met, e.g. stop 5 in a one-item list: count + 1
  // steps, then it gives up.
  return false;
}

}  // namespace vor
