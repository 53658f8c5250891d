// TROComponent: the base component of the remote-call classes (messages, channels, envelopes,
// remote services, description readers).
//
// Besides what TComponent offers it keeps a list of linked components: a link is a reference
// that one component holds to another component it does not own (a message's description reader,
// a remote service's message and channel). Links between two TROComponents are mutual, and a
// component that is destroyed sends every component still linked to it Notification(this,
// opRemove), after which that component must drop its reference.
//
// Contract:
// - Link/Unlink are thread-safe (one lock per component guards the list and nothing else).
// - Linking to or from a component that is being destroyed raises EAssertionFailed
//   "Component already destroyed: <Name>" (the name of the component asked to link).
// - Every linked component receives exactly one removal notice when this one is destroyed, also
//   components that are not TROComponents (they are taken off the list before they are told).
#pragma once

#include <memory>
#include <vector>

#include "vor/core/component.h"
#include "vor/platform/sync.h"

namespace vor {

class TROComponent : public TComponent {
  VOR_CLASS(TROComponent, TComponent)
  explicit TROComponent(TComponent* aOwner = nullptr);
  ~TROComponent() override;

  void Link(TComponent* aComponent);
  void Unlink(TComponent* aComponent);
  bool IsLinked(const TComponent* aComponent) const;
  int LinkedCount() const;

 protected:
  // Tells every linked component that this one goes away, last linked first.
  void NotifyLinked();
  void Notification(TComponent* aComponent, TOperation Operation) override;

 private:
  void RemoveLinkLocked(TComponent* aComponent);
  std::unique_ptr<platform::CriticalSection> lock_;
  std::unique_ptr<std::vector<TComponent*>> linked_;  // created on first link, freed when empty
};

}  // namespace vor
